// The mode record's sizes.
#include "gfx/screen.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Sizes at and past the largest block of a mode (2^31 - 1 bytes), the same
// in both builds; a 32-bit product would wrap for several of them (65536 x
// 16385 x 4 is 2^32 + 2^18, which once allocated 256 KB for a 4 GB page).
TEST(ModeRecord, SizesThatDoNotFitAreRefusedInEveryBuild) {
  constexpr int32_t MAX = 0x7FFFFFFF;
  struct Case {
    int32_t width, height, bytes_per_pixel, line_repeat, columns, rows;
    bool fits;
    int64_t page_bytes;
  } const cases[] = {
      {65536, 16385, 4, 1, 8192, 2048, false, 0},  // the wrapping 32-bit product
      {65536, 8191, 4, 1, 8192, 1023, true, 65536LL * 8191 * 4},
      {65536, 8192, 4, 1, 8192, 1024, false, 0},       // exactly 2^31
      {MAX - 18, 1, 1, 1, 0, 0, true, MAX - 18},       // the last page that fits
      {MAX - 17, 1, 1, 1, 0, 0, false, 0},             // its extra bytes do not
      {536870911, 1, 4, 1, 0, 0, false, 0},            // pitch fits, the page does not
      {536870912, 1, 4, 1, 0, 0, false, 0},            // the pitch itself is 2^31
      {1, MAX - 18, 1, 1, 0, 0, true, MAX - 18},       // one byte per line
      {1, 1 << 30, 1, 2, 0, 0, false, 0},              // dirty flags for 2^31 lines
      {64, 64, 4, 1, 65536, 65536, false, 0},          // 2^32 text cells
      {64, 64, 4, 1, MAX / 12, 1, true, 64 * 64 * 4},  // the largest grid that fits
      {64, 64, 4, 1, MAX / 12 + 1, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << " x " << c.bytes_per_pixel << ", repeat "
                 << c.line_repeat << ", text " << c.columns << " x " << c.rows);
    gfx::ModeSizes sizes{};
    ASSERT_EQ(gfx::mode_sizes(c.width, c.height, c.bytes_per_pixel, c.line_repeat, c.columns,
                              c.rows, sizes),
              c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(sizes.pitch, c.width * c.bytes_per_pixel);
    EXPECT_EQ(static_cast<int64_t>(sizes.page_bytes), c.page_bytes);
    EXPECT_EQ(static_cast<int64_t>(sizes.dirty_bytes), int64_t{c.height} * c.line_repeat);
    EXPECT_EQ(static_cast<int64_t>(sizes.text_cells), int64_t{c.columns} * c.rows);
  }
}

}  // namespace
