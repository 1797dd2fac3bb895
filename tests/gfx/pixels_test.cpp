// The byte copy primitive, plain and MMX: every length around its 32-byte
// steps, at every alignment, and over itself in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "gfx/context.h"
#include "gfx/screen.h"
#include "runtime/error.h"

namespace {

struct Copier {
  const char* name;
  gfx::CopyBytes copy;
};

std::vector<Copier> copiers() {
  std::vector<Copier> list;
  gfx::select_pixel_routines(4);  // without a mode: only chooses the primitives
  list.push_back({"selected", gfx::copy_bytes});
#if defined(__i386__) || defined(__x86_64__)
  if ((rt::processor_features() & rt::CPU_FEATURE_MMX) && gfx::copy_bytes != gfx::mmx_copy_bytes)
    list.push_back({"mmx", gfx::mmx_copy_bytes});
#endif
  return list;
}

// A block of distinct bytes, so that a byte copied from the wrong place shows.
std::vector<uint8_t> numbered(size_t size) {
  std::vector<uint8_t> block(size);
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  return block;
}

TEST(CopyBytes, EveryLengthAtEveryAlignmentAndNothingBeyond) {
  constexpr size_t SLACK = 8;
  for (const Copier& c : copiers()) {
    for (size_t count : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 1027})
      for (size_t from = 0; from < 8; ++from)
        for (size_t to = 0; to < 8; ++to) {
          const std::vector<uint8_t> source = numbered(count + 2 * SLACK);
          std::vector<uint8_t> destination(count + 2 * SLACK, 0xEE);
          c.copy(destination.data() + to, source.data() + from, count);
          std::vector<uint8_t> expected(count + 2 * SLACK, 0xEE);
          std::copy_n(source.begin() + from, count, expected.begin() + to);
          ASSERT_EQ(destination, expected)
              << c.name << ": " << count << " bytes from +" << from << " to +" << to;
        }
  }
}

// Scrolling a line moves bytes a short distance within the same buffer.
TEST(CopyBytes, OverlappingCopiesMoveTheBytesAsTheyWereBefore) {
  for (const Copier& c : copiers())
    for (size_t count : {5, 31, 45, 64, 77, 200})
      for (int distance : {-33, -32, -9, -4, -1, 1, 4, 9, 32, 33}) {
        const size_t base = 40;
        std::vector<uint8_t> block = numbered(count + 2 * base);
        std::vector<uint8_t> expected = block;
        std::copy_n(block.begin() + base, count, expected.begin() + base + distance);
        c.copy(block.data() + base + distance, block.data() + base, count);
        ASSERT_EQ(block, expected) << c.name << ": " << count << " bytes moved by " << distance;
      }
}

}  // namespace
