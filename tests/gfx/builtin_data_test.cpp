#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gfx/palette.h"

namespace gfx {
// The shipped compressed block (defined beside the decoder).
extern const uint8_t* const builtin_block;
extern const size_t builtin_block_size;
}  // namespace gfx

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t END = 4095;
constexpr size_t EXPANDED_SIZE = 10742;

// Packs 12-bit codes two to three bytes, the first code in byte 0 and the
// low nibble of byte 1. An odd last code takes two bytes.
Bytes pack(const std::vector<uint32_t>& codes) {
  Bytes out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    const uint32_t a = codes[i];
    const uint32_t b = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back(static_cast<uint8_t>(a));
    out.push_back(static_cast<uint8_t>(a >> 8 | (b & 0x0F) << 4));
    if (i + 1 < codes.size()) out.push_back(static_cast<uint8_t>(b >> 4));
  }
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Expansion {
  int32_t result;
  Bytes written;  // the destination up to the reported length
  Bytes whole;    // the whole destination, capacity + a guard area
};

// Expands into a destination of `capacity` bytes followed by guard bytes,
// which must stay untouched.
Expansion expand(const Bytes& stream, size_t capacity) {
  constexpr uint8_t GUARD = 0xA5;
  Bytes destination(capacity + 8, GUARD);
  size_t length = capacity;
  const int32_t result =
      gfx::expand_block(stream.data(), stream.size(), destination.data(), length);
  for (size_t i = capacity; i < destination.size(); ++i) EXPECT_EQ(destination[i], GUARD) << i;
  return {result, Bytes(destination.begin(), destination.begin() + static_cast<long>(length)),
          destination};
}

struct StreamCase {
  const char* name;
  std::vector<uint32_t> codes;
  Bytes expected;
};

TEST(ExpandBlock, DecodesLiteralsAndDictionaryStrings) {
  const StreamCase cases[] = {
      {"single literal", {'H', END}, text("H")},
      // The second code is the one being defined: previous string plus its
      // own first byte.
      {"code under definition", {65, 256, END}, text("AAA")},
      // 256 = AB, 257 = BA, then 258 is under definition: AB + A.
      {"earlier and new entries", {'A', 'B', 256, 258, END}, text("ABABABA")},
      {"zero bytes", {0, 0, 256, END}, Bytes(4, 0)},
      // 256 = TO, 257 = OB, 258 = BE, 259 = EO, 260 = OR, 261 = RN, 262 = NO,
      // 263 = OT; then TO, BE, OR again.
      {"classic phrase",
       {'T', 'O', 'B', 'E', 'O', 'R', 'N', 'O', 'T', 256, 258, 260, END},
       text("TOBEORNOTTOBEOR")},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = expand(pack(c.codes), 64);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.written, c.expected);
  }
}

TEST(ExpandBlock, RejectsBrokenStreamsKeepingWhatWasWritten) {
  const StreamCase cases[] = {
      {"empty", {}, {}},
      {"first code not a literal", {256, END}, {}},
      {"first code is the end", {END}, {}},
      {"no end code", {'A', 'B', 256}, text("ABAB")},
      {"code beyond the next free one", {'A', 'B', 300, END}, text("AB")},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = expand(pack(c.codes), 64);
    EXPECT_EQ(e.result, -1);
    EXPECT_EQ(e.written, c.expected);
  }
  // A stream cut inside a three-byte group: the code it starts is not read.
  Bytes cut = pack({'A', 'B', END, END});
  cut.resize(4);
  const Expansion e = expand(cut, 64);
  EXPECT_EQ(e.result, -1);
  EXPECT_EQ(e.written, text("AB"));
}

TEST(ExpandBlock, CapacityBoundsTheOutput) {
  const Bytes stream = pack({'A', 'B', 256, 258, END});  // ABABABA
  const Expansion exact = expand(stream, 7);
  EXPECT_EQ(exact.result, 0);
  EXPECT_EQ(exact.written, text("ABABABA"));

  // Too small in the middle of a string and at a string's start: filled up
  // to the capacity, and nothing beyond it.
  for (size_t capacity : {5u, 4u, 1u}) {
    SCOPED_TRACE(capacity);
    const Expansion e = expand(stream, capacity);
    EXPECT_EQ(e.result, -1);
    EXPECT_EQ(e.written, text(std::string("ABABABA").substr(0, capacity)));
  }
  EXPECT_EQ(expand(stream, 0).result, -1);
}

TEST(ExpandBlock, FullDictionaryStopsGrowingButStillDecodes) {
  // 3840 literal codes make entries 256..4094: entry 256 + k is literal k
  // followed by literal k + 1.
  std::vector<uint32_t> codes;
  Bytes expected;
  auto literal = [](size_t k) { return static_cast<uint8_t>((k * 7 + k / 256) & 0xFF); };
  for (size_t k = 0; k < 3840; ++k) {
    codes.push_back(literal(k));
    expected.push_back(literal(k));
  }
  // Later codes add nothing more, yet the earliest and the last entry still
  // decode, twice over.
  for (uint32_t code : {256u, 4094u, 256u, 4094u}) {
    codes.push_back(code);
    const size_t k = code - 256;
    expected.push_back(literal(k));
    expected.push_back(literal(k + 1));
  }
  codes.push_back(END);
  const Expansion e = expand(pack(codes), expected.size());
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.written, expected);
}

// ---------------------------------------------------------------------------
// The shipped block.

class BuiltinData : public testing::Test {
 protected:
  static void SetUpTestSuite() { gfx::expand_builtin_data(); }

  static const uint8_t* glyph(int font, int code) {
    const gfx::FontDesc& f = gfx::builtin_fonts[font];
    return f.glyphs + code * f.cell_height;
  }
  static bool blank(int font, int code) {
    const uint8_t* rows = glyph(font, code);
    for (int y = 0; y < gfx::builtin_fonts[font].cell_height; ++y)
      if (rows[y]) return false;
    return true;
  }
  // A colour as 0xRRGGBB.
  static uint32_t colour(int palette, int index) {
    const uint8_t* rgb = gfx::builtin_palettes[palette].rgb + 3 * index;
    return static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
  }
  // A glyph's rows (at most 16) as one comparable key.
  static std::pair<uint64_t, uint64_t> shape(int font, int code) {
    std::pair<uint64_t, uint64_t> key{0, 0};
    const uint8_t* rows = glyph(font, code);
    for (int y = 0; y < gfx::builtin_fonts[font].cell_height; ++y)
      (y < 8 ? key.first : key.second) |= static_cast<uint64_t>(rows[y]) << (8 * (y % 8));
    return key;
  }
};

TEST_F(BuiltinData, ShippedBlockExpandsWholeIntoTheLaidOutRecords) {
  Bytes destination(EXPANDED_SIZE + 100, 0);
  size_t length = destination.size();
  ASSERT_EQ(
      gfx::expand_block(gfx::builtin_block, gfx::builtin_block_size, destination.data(), length),
      0);
  ASSERT_EQ(length, EXPANDED_SIZE);

  // Fonts, then palettes, one after the other in the expanded buffer.
  struct Part {
    const uint8_t* data;
    size_t offset, size;
  };
  const Part parts[] = {
      {gfx::builtin_fonts[0].glyphs, 0, 2048},    {gfx::builtin_fonts[1].glyphs, 2048, 3584},
      {gfx::builtin_fonts[2].glyphs, 5632, 4096}, {gfx::builtin_palettes[0].rgb, 9728, 6},
      {gfx::builtin_palettes[1].rgb, 9734, 48},   {gfx::builtin_palettes[2].rgb, 9782, 192},
      {gfx::builtin_palettes[3].rgb, 9974, 768},
  };
  for (const Part& p : parts) {
    SCOPED_TRACE(p.offset);
    EXPECT_EQ(std::memcmp(p.data, destination.data() + p.offset, p.size), 0);
  }
  // A second expansion leaves the data as it is.
  gfx::expand_builtin_data();
  EXPECT_EQ(std::memcmp(gfx::builtin_fonts[0].glyphs, destination.data(), EXPANDED_SIZE), 0);
}

TEST_F(BuiltinData, FontsHaveReadableCodePage437Glyphs) {
  const int heights[3] = {8, 14, 16};
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(gfx::builtin_fonts[f].cell_width, 8);
    EXPECT_EQ(gfx::builtin_fonts[f].cell_height, heights[f]);
    for (int blank_code : {0x00, 0x20, 0xFF}) EXPECT_TRUE(blank(f, blank_code)) << blank_code;
    // Every other glyph shows something, and the printable ASCII ones, the
    // letters with accents and the symbols all differ from each other.
    std::set<std::pair<uint64_t, uint64_t>> shapes;
    for (int code = 1; code < 0xFF; ++code) {
      if (code == 0x20) continue;
      EXPECT_FALSE(blank(f, code)) << code;
      shapes.insert(shape(f, code));
    }
    EXPECT_EQ(shapes.size(), 253u);
    // The full block is solid; the left half block fills the left half.
    for (int y = 0; y < heights[f]; ++y) {
      EXPECT_EQ(glyph(f, 0xDB)[y], 0xFF) << y;
      EXPECT_EQ(glyph(f, 0xDD)[y], 0xF0) << y;
    }
  }
}

TEST_F(BuiltinData, PalettesHoldTheUsualColours) {
  const int32_t counts[4] = {2, 16, 64, 256};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(gfx::builtin_palettes[p].count, counts[p]);

  using Rgb = uint32_t;
  const Rgb black = 0x000000, white = 0xFFFFFF;
  EXPECT_EQ(colour(0, 0), black);
  EXPECT_EQ(colour(0, 1), white);
  EXPECT_EQ(colour(1, 0), black);
  EXPECT_EQ(colour(1, 15), white);
  EXPECT_EQ(colour(2, 63), white);
  EXPECT_EQ(colour(3, 15), white);

  // Each palette's colours are all different, and the 16 text colours are
  // among the 64 and begin the 256.
  for (int p = 0; p < 3; ++p) {
    std::set<Rgb> seen;
    for (int i = 0; i < counts[p]; ++i) seen.insert(colour(p, i));
    EXPECT_EQ(seen.size(), static_cast<size_t>(counts[p])) << p;
  }
  std::set<Rgb> ega;
  for (int i = 0; i < 64; ++i) ega.insert(colour(2, i));
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(ega.count(colour(1, i))) << i;
    EXPECT_EQ(colour(3, i), colour(1, i)) << i;
  }
}

}  // namespace
