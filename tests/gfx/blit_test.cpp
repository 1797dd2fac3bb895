// Pixel-format blitters: every member of every set against a
// per-pixel reference, the MMX and SSE2 sets against the plain one, the
// selection rules and known conversions of single pixels.
#include "gfx/blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gfx/blit_internal.h"
#include "gfx/screen.h"
#include "runtime/error.h"

namespace gfx {
namespace {

using blit_detail::BlitterTable;
using blit_detail::copy_lines;
using blit_detail::mmx_blitters;
using blit_detail::plain_blitters;
using blit_detail::sse2_blitters;

constexpr int32_t MODE_DEPTHS[] = {1, 2, 4, 8, 15, 16, 24, 32};
constexpr int32_t DISPLAY_DEPTHS[] = {8, 15, 16, 24, 32};
constexpr int32_t WIDTHS[] = {1, 3, 4, 100, 641};
constexpr int32_t HEIGHT = 9;

int source_index(int32_t depth) { return depth <= 8 ? 0 : depth <= 16 ? 1 : 2; }
int display_index(int32_t display_depth) {
  switch (display_depth) {
    case 8:
      return 0;
    case 15:
      return 1;
    case 16:
      return 2;
    case 24:
      return 3;
    default:
      return 4;
  }
}
int32_t display_bytes(int32_t display_depth) {
  return display_depth == 8 ? 1 : (display_depth + 1) / 8;
}

// A hand-made mode, installed as gfx::screen_mode (with its own color16_lut)
// for its lifetime. The page is a 16-byte aligned allocation of exactly
// height x pitch bytes, so that the sanitizer sees any read past its end.
class TestMode {
 public:
  TestMode(int32_t width, int32_t height, int32_t depth, int32_t line_repeat, uint32_t flags)
      : palette_(256), device_palette_(256), lut_(512, 0xdeadbeef) {
    const int32_t bytes = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    page_bytes_ = static_cast<size_t>(width) * bytes * height;
    page_ =
        static_cast<uint8_t*>(::operator new(page_bytes_ ? page_bytes_ : 1, std::align_val_t(16)));
    pages_[0] = page_;
    dirty_.assign(static_cast<size_t>(height) * (line_repeat > 0 ? line_repeat : 1), 1);
    mode_ = ScreenMode{};
    mode_.id = 1;
    mode_.mode_number = -1;
    mode_.pages = pages_;
    mode_.page_count = 1;
    mode_.visible_buffer = page_;
    mode_.width = width;
    mode_.height = height;
    mode_.depth = depth;
    mode_.bytes_per_pixel = bytes;
    mode_.pitch = width * bytes;
    mode_.device_palette = device_palette_.data();
    mode_.palette = palette_.data();
    mode_.dirty = dirty_.data();
    mode_.colour_mask = depth == 32 ? 0xffffffffu : depth == 16 ? 0xffffu : (1u << depth) - 1;
    mode_.line_repeat = line_repeat;
    mode_.flags = flags;
    saved_mode_ = screen_mode;
    saved_lut_ = color16_lut;
    screen_mode = &mode_;
    color16_lut = lut_.data();
  }
  ~TestMode() {
    screen_mode = saved_mode_;
    color16_lut = saved_lut_;
    ::operator delete(page_, std::align_val_t(16));
  }
  TestMode(const TestMode&) = delete;
  TestMode& operator=(const TestMode&) = delete;

  ScreenMode& mode() { return mode_; }
  uint8_t* page() { return page_; }
  size_t page_bytes() const { return page_bytes_; }
  std::vector<uint32_t>& palette() { return palette_; }
  std::vector<uint8_t>& dirty() { return dirty_; }
  const std::vector<uint32_t>& lut() const { return lut_; }

  // Random pixels, a random palette (bits 24-31 zero, as a mode keeps it)
  // and random dirty bytes with the first line changed and the second not.
  void randomise(std::mt19937& random) {
    for (size_t i = 0; i < page_bytes_; ++i) page_[i] = static_cast<uint8_t>(random());
    for (uint32_t& entry : palette_) entry = random() & 0x00ffffff;
    for (uint8_t& flag : dirty_) flag = random() % 3 ? static_cast<uint8_t>(1 + random() % 255) : 0;
    dirty_[0] = 1;
    if (dirty_.size() > 1) dirty_[1] = 0;
  }

 private:
  ScreenMode mode_;
  uint8_t* page_ = nullptr;
  size_t page_bytes_ = 0;
  uint8_t* pages_[1] = {};
  std::vector<uint32_t> palette_, device_palette_, lut_;
  std::vector<uint8_t> dirty_;
  ScreenMode* saved_mode_ = nullptr;
  uint32_t* saved_lut_ = nullptr;
};

// ---- The reference: one pixel at a time, from the channel definitions --------

// The display bytes of pixel x of framebuffer line `line`.
std::vector<uint8_t> reference_pixel(const ScreenMode& mode, int32_t line, int32_t x,
                                     int32_t display_depth, bool red_low) {
  const uint8_t* s = mode.visible_buffer + static_cast<size_t>(line) * mode.pitch +
                     static_cast<size_t>(x) * mode.bytes_per_pixel;
  if (display_depth == 8) return {s[0]};  // paletted mode: the index itself

  // 8-bit channels and the 32-bit display's fourth byte.
  uint32_t red, green, blue, fourth = 0;
  if (mode.depth <= 8) {
    const uint32_t entry = mode.palette[s[0]];
    red = entry & 0xff;
    green = (entry >> 8) & 0xff;
    blue = (entry >> 16) & 0xff;
  } else if (mode.depth <= 16) {
    const uint32_t p = s[0] | (s[1] << 8);
    red = (p >> 11) << 3;  // widened by shifting alone
    green = ((p >> 5) & 0x3f) << 2;
    blue = (p & 0x1f) << 3;
  } else {
    blue = s[0];
    green = s[1];
    red = s[2];
    fourth = red_low ? green : s[3];
  }
  const uint32_t high = red_low ? blue : red, low = red_low ? red : blue;
  switch (display_depth) {
    case 15: {
      const uint32_t w = ((high >> 3) << 10) | ((green >> 3) << 5) | (low >> 3);
      return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
    }
    case 16: {
      const uint32_t w = ((high >> 3) << 11) | ((green >> 2) << 5) | (low >> 3);
      return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
    }
    case 24:
      return {static_cast<uint8_t>(low), static_cast<uint8_t>(green), static_cast<uint8_t>(high)};
    default:
      return {static_cast<uint8_t>(low), static_cast<uint8_t>(green), static_cast<uint8_t>(high),
              static_cast<uint8_t>(fourth)};
  }
}

// A display of height x line_repeat lines, `padding` bytes beyond each line's
// pixels and a guard area after the last line, filled with a canary pattern.
struct Display {
  int32_t pitch;
  std::vector<uint8_t> bytes;
  Display(const ScreenMode& mode, int32_t display_depth, int32_t padding) {
    pitch = mode.width * display_bytes(display_depth) + padding;
    bytes.resize(static_cast<size_t>(pitch) * mode.height * mode.line_repeat + 32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xa5 ^ (i * 37));
  }
};

// What the blitter must leave: converted pixels in the display lines of
// changed framebuffer lines, the canary everywhere else.
Display reference_blit(const ScreenMode& mode, int32_t display_depth, bool red_low,
                       int32_t padding) {
  Display display(mode, display_depth, padding);
  const int32_t bytes = display_bytes(display_depth);
  for (int32_t d = 0; d < mode.height * mode.line_repeat; ++d) {
    const int32_t line = d / mode.line_repeat;
    if (!mode.dirty[line]) continue;
    for (int32_t x = 0; x < mode.width; ++x) {
      const auto pixel = reference_pixel(mode, line, x, display_depth, red_low);
      std::memcpy(&display.bytes[static_cast<size_t>(d) * display.pitch + x * bytes], pixel.data(),
                  pixel.size());
    }
  }
  return display;
}

Display run_blit(Blitter blitter, const ScreenMode& mode, int32_t display_depth, int32_t padding) {
  Display display(mode, display_depth, padding);
  blitter(display.bytes.data(), display.pitch);
  return display;
}

// Index of the first differing byte as "display line L, byte B", or "".
std::string first_difference(const Display& expected, const Display& actual) {
  for (size_t i = 0; i < expected.bytes.size(); ++i)
    if (expected.bytes[i] != actual.bytes[i])
      return "display line " + std::to_string(i / expected.pitch) + ", byte " +
             std::to_string(i % expected.pitch) + ": expected " +
             std::to_string(expected.bytes[i]) + ", got " + std::to_string(actual.bytes[i]);
  return "";
}

bool have_mmx_set() { return mmx_blitters[0][0][1] != nullptr; }

// The SSE2 set can only run where the processor has SSE2 (CPUID leaf 1, EDX
// bit 26), which select_blitter also asks.
bool can_run_sse2_set() {
  return sse2_blitters[1][2][4] != nullptr && (rt::processor_features() & 0x04000000) != 0;
}

// What select_blitter must pick for the mode: the SSE2 member when the mode
// has the MMX flag and the processor SSE2, else the MMX member where the
// geometry allows it, else the plain one.
Blitter expected_member(const ScreenMode& mode, int order, int source, int display) {
  const bool mmx_flag = (mode.flags & MODE_MMX) != 0;
  if (mmx_flag && can_run_sse2_set() && sse2_blitters[order][source][display])
    return sse2_blitters[order][source][display];
  if (mmx_flag && mode.line_repeat == 1 && mode.width % 4 == 0 &&
      mmx_blitters[order][source][display])
    return mmx_blitters[order][source][display];
  return plain_blitters[order][source][display];
}

std::string describe(int32_t depth, int32_t display_depth, bool red_low, int32_t width,
                     int32_t repeat, bool mmx) {
  return "mode depth " + std::to_string(depth) + " -> display " + std::to_string(display_depth) +
         (red_low ? " red-low" : " native") + ", width " + std::to_string(width) +
         ", line_repeat " + std::to_string(repeat) + (mmx ? ", MMX flag" : ", no MMX flag");
}

// ---- Every member against the reference ------------------------------------------

TEST(Blit, EveryMemberMatchesTheReference) {
  std::mt19937 random(20240611);
  for (int32_t depth : MODE_DEPTHS)
    for (int32_t display_depth : DISPLAY_DEPTHS) {
      if (display_depth == 8 && depth > 8) continue;
      for (bool red_low : {false, true})
        for (int32_t width : WIDTHS)
          for (int32_t repeat : {1, 2})
            for (bool mmx : {false, true}) {
              SCOPED_TRACE(describe(depth, display_depth, red_low, width, repeat, mmx));
              TestMode test(width, HEIGHT, depth, repeat, mmx ? MODE_MMX : 0);
              test.randomise(random);
              const Blitter blitter = select_blitter(display_depth, red_low);
              ASSERT_NE(blitter, nullptr);
              for (int32_t padding : {0, 3}) {
                const Display expected =
                    reference_blit(test.mode(), display_depth, red_low, padding);
                const Display actual = run_blit(blitter, test.mode(), display_depth, padding);
                ASSERT_EQ(first_difference(expected, actual), "") << "padding " << padding;
              }
            }
    }
}

// Each table entry called directly (the MMX ones where their geometry holds,
// the SSE2 ones where the processor has SSE2), so that no member escapes
// through the selection.
TEST(Blit, EveryTableEntryMatchesTheReference) {
  std::mt19937 random(77);
  const int32_t depth_of_source[] = {8, 16, 32};
  const BlitterTable* sets[] = {&plain_blitters, &mmx_blitters, &sse2_blitters};
  for (int set = 0; set < 3; ++set)
    for (int order = 0; order < 2; ++order)
      for (int source = 0; source < 3; ++source)
        for (int32_t display_depth : DISPLAY_DEPTHS) {
          const Blitter blitter = (*sets[set])[order][source][display_index(display_depth)];
          if (!blitter || (set == 2 && !can_run_sse2_set())) continue;
          for (int32_t width : WIDTHS)
            for (int32_t repeat : {1, 2}) {
              if (set == 1 && (repeat != 1 || width % 4 != 0)) continue;
              SCOPED_TRACE(
                  describe(depth_of_source[source], display_depth, order, width, repeat, set));
              TestMode test(width, HEIGHT, depth_of_source[source], repeat, set ? MODE_MMX : 0);
              test.randomise(random);
              select_blitter(display_depth, order);  // fills the table in this order
              const Display expected = reference_blit(test.mode(), display_depth, order, 1);
              const Display actual = run_blit(blitter, test.mode(), display_depth, 1);
              ASSERT_EQ(first_difference(expected, actual), "");
            }
        }
}

// The MMX and SSE2 sets against the plain one, byte for byte. The MMX set
// only where its geometry holds; the SSE2 set serves every geometry: widths
// that end in each of its steps (32 or 16 bytes, then single pixels),
// repeated lines, padded displays.
TEST(Blit, EverySetGivesThePlainSetsBytes) {
  std::vector<int32_t> every_width;
  for (int32_t width = 1; width <= 37; ++width) every_width.push_back(width);
  const struct {
    const char* name;
    const BlitterTable& table;
    bool runs_here;
    std::vector<int32_t> widths, repeats;
    int32_t padding;
  } sets[] = {
      {"MMX", mmx_blitters, have_mmx_set(), {4, 8, 12, 100, 640}, {1}, 0},
      {"SSE2", sse2_blitters, can_run_sse2_set(), every_width, {1, 2}, 5},
  };
  std::mt19937 random(4242);
  const int32_t depth_of_source[] = {8, 16, 32};
  for (const auto& set : sets) {
    if (!set.runs_here) continue;  // not in this build, or not on this processor
    for (int order = 0; order < 2; ++order)
      for (int source = 0; source < 3; ++source)
        for (int32_t display_depth : DISPLAY_DEPTHS) {
          const int di = display_index(display_depth);
          const Blitter plain = plain_blitters[order][source][di];
          const Blitter other = set.table[order][source][di];
          if (!plain || !other) continue;
          for (int32_t width : set.widths)
            for (int32_t repeat : set.repeats) {
              SCOPED_TRACE(
                  std::string(set.name) + ": " +
                  describe(depth_of_source[source], display_depth, order, width, repeat, true));
              TestMode test(width, HEIGHT, depth_of_source[source], repeat, MODE_MMX);
              test.randomise(random);
              select_blitter(display_depth, order);
              const Display a = run_blit(plain, test.mode(), display_depth, set.padding);
              const Display b = run_blit(other, test.mode(), display_depth, set.padding);
              ASSERT_EQ(first_difference(a, b), "");
            }
        }
  }
}

// Every 5-6-5 value and every 32-bit channel value through both sets.
TEST(Blit, AllSixteenBitValuesAgree) {
  for (int32_t display_depth : {15, 16, 24, 32})
    for (bool red_low : {false, true})
      for (uint32_t flags : {0u, MODE_MMX}) {
        SCOPED_TRACE(describe(16, display_depth, red_low, 256, 1, flags));
        TestMode test(256, 256, 16, 1, flags);
        for (uint32_t p = 0; p < 65536; ++p) {
          test.page()[2 * p] = static_cast<uint8_t>(p);
          test.page()[2 * p + 1] = static_cast<uint8_t>(p >> 8);
        }
        const Blitter blitter = select_blitter(display_depth, red_low);
        ASSERT_NE(blitter, nullptr);
        const Display expected = reference_blit(test.mode(), display_depth, red_low, 0);
        ASSERT_EQ(first_difference(expected, run_blit(blitter, test.mode(), display_depth, 0)), "");
      }
}

// ---- Lines, widths, repeats --------------------------------------------------------

TEST(Blit, CleanLinesAreLeftUntouchedAndLaterLinesStillConverted) {
  for (uint32_t flags : {0u, MODE_MMX})
    for (int32_t repeat : {1, 2}) {
      TestMode test(100, 6, 32, repeat, flags);
      std::memset(test.page(), 0x77, test.page_bytes());
      test.dirty() = {0, 1, 0, 0, 1, 0};
      if (repeat == 2) test.dirty().resize(12, 0);
      const Blitter blitter = select_blitter(16, 0);
      Display display(test.mode(), 16, 2);
      const Display canary = display;
      blitter(display.bytes.data(), display.pitch);
      for (int32_t d = 0; d < 6 * repeat; ++d) {
        const bool changed = test.dirty()[d / repeat] != 0;
        const size_t start = static_cast<size_t>(d) * display.pitch;
        for (int32_t i = 0; i < display.pitch; ++i) {
          const uint8_t got = display.bytes[start + i];
          if (changed && i < 200)
            ASSERT_EQ(got, i % 2 ? 0x73 : 0xae)
                << "line " << d << " byte " << i;  // 0x77777777 -> 0x73ae
          else
            ASSERT_EQ(got, canary.bytes[start + i]) << "line " << d << " byte " << i;
        }
      }
      // The guard after the last display line.
      for (size_t i = static_cast<size_t>(display.pitch) * 6 * repeat; i < display.bytes.size();
           ++i)
        ASSERT_EQ(display.bytes[i], canary.bytes[i]);
      // No dirty byte is set or cleared.
      EXPECT_EQ(test.dirty()[0], 0);
      EXPECT_EQ(test.dirty()[1], 1);
      EXPECT_EQ(test.dirty()[4], 1);
    }
}

TEST(Blit, LineRepeatTwoFillsTwoDisplayLinesPerChangedLine) {
  TestMode test(3, 2, 8, 2, MODE_MMX);
  test.page()[0] = 1, test.page()[1] = 2, test.page()[2] = 3;
  test.page()[3] = 4, test.page()[4] = 5, test.page()[5] = 6;
  test.palette()[1] = 0x0000ff;  // red
  test.palette()[2] = 0x00ff00;
  test.palette()[3] = 0xff0000;
  test.dirty() = {1, 0, 0, 0};
  const Blitter blitter = select_blitter(32, 0);
  ASSERT_EQ(blitter, plain_blitters[0][0][4]);
  std::vector<uint32_t> display(3 * 4, 0xcccccccc);
  blitter(reinterpret_cast<uint8_t*>(display.data()), 12);
  const std::vector<uint32_t> expected = {0xff0000,   0x00ff00,   0x0000ff,   0xff0000,
                                          0x00ff00,   0x0000ff,   0xcccccccc, 0xcccccccc,
                                          0xcccccccc, 0xcccccccc, 0xcccccccc, 0xcccccccc};
  EXPECT_EQ(display, expected);
}

TEST(Blit, WidthOneConvertsTheSinglePixelOfEachChangedLine) {
  for (int32_t display_depth : {15, 16, 24, 32}) {
    TestMode test(1, 3, 32, 1, MODE_MMX);
    const uint32_t pixels[3] = {0x00ff8040, 0x00123456, 0x00ffffff};
    std::memcpy(test.page(), pixels, 12);
    test.dirty() = {1, 0, 1};
    const Blitter blitter = select_blitter(display_depth, 0);
    ASSERT_EQ(blitter, expected_member(test.mode(), 0, 2, display_index(display_depth)));
    const Display expected = reference_blit(test.mode(), display_depth, false, 0);
    EXPECT_EQ(first_difference(expected, run_blit(blitter, test.mode(), display_depth, 0)), "");
  }
}

TEST(Blit, NegativeDisplayPitchWalksUpwards) {
  for (uint32_t flags : {0u, MODE_MMX}) {
    TestMode test(4, 3, 32, 1, flags);
    const uint32_t pixels[12] = {1, 1, 1, 1, 0x00ff8040, 0, 0, 0, 0x000000ff, 0, 0, 0};
    std::memcpy(test.page(), pixels, sizeof pixels);
    test.dirty() = {0, 1, 1};
    const Blitter blitter = select_blitter(16, 0);
    std::vector<uint16_t> display(12, 0x5555);
    blitter(reinterpret_cast<uint8_t*>(&display[8]), -8);
    EXPECT_EQ(display[8], 0x5555);  // line 0 clean, at the bottom
    EXPECT_EQ(display[4], 0xfc08);  // line 1
    EXPECT_EQ(display[0], 0x001f);  // line 2, at the top
  }
}

// ---- Selection -----------------------------------------------------------------------

// (On a processor with SSE2 the SSE2 members come first, whatever the geometry.)
TEST(BlitSelection, MmxSetOnlyWithFlagRepeatOneAndWidthMultipleOfFour) {
  if (!have_mmx_set()) GTEST_SKIP() << "no MMX set in this build";
  struct Case {
    uint32_t flags;
    int32_t repeat, width;
    bool mmx;
  };
  const Case cases[] = {{MODE_MMX, 1, 4, true},    {MODE_MMX, 1, 100, true},
                        {MODE_MMX, 1, 640, true},  {0, 1, 100, false},
                        {MODE_MMX, 2, 100, false}, {MODE_MMX, 0, 100, false},
                        {MODE_MMX, 1, 1, false},   {MODE_MMX, 1, 3, false},
                        {MODE_MMX, 1, 641, false}, {MODE_MMX | MODE_ALPHA_PIXELS, 1, 8, true}};
  for (const Case& c : cases)
    for (int32_t depth : MODE_DEPTHS)
      for (int32_t display_depth : DISPLAY_DEPTHS)
        for (int order = 0; order < 2; ++order) {
          if (display_depth == 8 && depth > 8) continue;
          SCOPED_TRACE(describe(depth, display_depth, order, c.width, c.repeat, c.flags));
          TestMode test(c.width, 2, depth, c.repeat, c.flags);
          const int s = source_index(depth), d = display_index(display_depth);
          const Blitter mmx = mmx_blitters[order][s][d];
          const Blitter sse2 = can_run_sse2_set() ? sse2_blitters[order][s][d] : nullptr;
          const Blitter expected = (c.flags & MODE_MMX) && sse2 ? sse2
                                   : c.mmx && mmx               ? mmx
                                                                : plain_blitters[order][s][d];
          EXPECT_EQ(select_blitter(display_depth, order), expected);
          // Only the line copier and the 5-6-5 to 24-bit member (a table
          // lookup either way) are shared between the sets.
          if (!mmx && !(s == gfx::blit_detail::SOURCE_565 && d == gfx::blit_detail::DISPLAY_24)) {
            EXPECT_EQ(plain_blitters[order][s][d], copy_lines);
          }
        }
}

// The line copier, or the SSE2 set's copy on a processor with SSE2, serves a
// paletted mode on an 8-bit display in both orders, and the native order of
// 16 and 32 bits; the red-low orders convert.
TEST(BlitSelection, LineCopierMembers) {
  using blit_detail::DISPLAY_16;
  using blit_detail::DISPLAY_32;
  using blit_detail::DISPLAY_8;
  using blit_detail::SOURCE_565;
  using blit_detail::SOURCE_PALETTE;
  using blit_detail::SOURCE_RGB32;
  for (uint32_t flags : {0u, MODE_MMX})
    for (int32_t width : {3, 4}) {
      const bool sse2 = (flags & MODE_MMX) && can_run_sse2_set();
      const auto copier = [&](int source, int display) {
        return sse2 ? sse2_blitters[0][source][display] : copy_lines;
      };
      for (int32_t depth : {1, 2, 4, 8})
        for (int32_t red_low : {0, 1, 7}) {
          TestMode test(width, 2, depth, 1, flags);
          EXPECT_EQ(select_blitter(8, red_low), copier(SOURCE_PALETTE, DISPLAY_8))
              << depth << " " << red_low;
        }
      for (int32_t depth : {15, 16}) {
        TestMode test(width, 2, depth, 1, flags);
        EXPECT_EQ(select_blitter(16, 0), copier(SOURCE_565, DISPLAY_16));
        EXPECT_NE(select_blitter(16, 1), copier(SOURCE_565, DISPLAY_16));
      }
      for (int32_t depth : {24, 32}) {
        TestMode test(width, 2, depth, 1, flags);
        EXPECT_EQ(select_blitter(32, 0), copier(SOURCE_RGB32, DISPLAY_32));
        EXPECT_NE(select_blitter(32, 1), copier(SOURCE_RGB32, DISPLAY_32));
      }
    }
}

TEST(BlitSelection, UnsupportedCombinationsGiveNone) {
  for (uint32_t flags : {0u, MODE_MMX})
    for (int32_t red_low : {0, 1}) {
      for (int32_t depth : {15, 16, 24, 32}) {
        TestMode test(8, 2, depth, 1, flags);
        EXPECT_EQ(select_blitter(8, red_low), nullptr) << "8-bit display, mode depth " << depth;
      }
      {
        TestMode test(8, 2, 32, 1, flags);
        for (int32_t display_depth : {0, 1, 4, 12, 48, 64, -16})
          EXPECT_EQ(select_blitter(display_depth, red_low), nullptr) << display_depth;
      }
      {
        TestMode test(8, 2, 8, 1, flags);
        EXPECT_EQ(select_blitter(12, red_low), nullptr);
      }
      for (int32_t depth : {64, 0, 3, 12, 33, 48, -8}) {
        TestMode test(8, 2, 32, 1, flags);
        test.mode().depth = depth;
        for (int32_t display_depth : DISPLAY_DEPTHS)
          EXPECT_EQ(select_blitter(display_depth, red_low), nullptr) << "mode depth " << depth;
      }
    }
}

TEST(BlitSelection, NoTableOrNoModeGivesNone) {
  {
    TestMode test(8, 2, 32, 1, 0);
    color16_lut = nullptr;  // restored by the TestMode
    for (int32_t display_depth : DISPLAY_DEPTHS)
      EXPECT_EQ(select_blitter(display_depth, 0), nullptr);
  }
  {
    TestMode test(8, 2, 16, 1, 0);
    screen_mode = nullptr;  // restored by the TestMode
    EXPECT_EQ(select_blitter(32, 0), nullptr);
    // The table is filled all the same.
    EXPECT_EQ(test.lut()[0x1f], 0xf8u);
  }
}

// ---- The 16-bit colour table ------------------------------------------------------

TEST(BlitSelection, TableFollowsTheLatestSelection) {
  TestMode test(8, 2, 16, 1, 0);
  for (int32_t red_low : {1, 0, 1, 0}) {
    select_blitter(12, red_low);  // refilled even when there is no member
    const auto& lut = test.lut();
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t blue = red_low ? (i << 19) & 0xf80000 : (i << 3) & 0xff;
      const uint32_t red = red_low ? i & 0xf8 : (i << 16) & 0xf80000;
      ASSERT_EQ(lut[i], ((i << 5) & 0x1c00) | blue) << i;
      ASSERT_EQ(lut[256 + i], ((i << 13) & 0xffff) | red) << i;
    }
    for (uint32_t p = 0; p < 65536; ++p) {
      const uint32_t r = (p >> 11) << 3, g = ((p >> 5) & 0x3f) << 2, b = (p & 0x1f) << 3;
      const uint32_t colour = red_low ? (b << 16) | (g << 8) | r : (r << 16) | (g << 8) | b;
      ASSERT_EQ(lut[p & 0xff] | lut[256 + (p >> 8)], colour) << p;
    }
  }
}

// ---- Known single-pixel conversions --------------------------------------------

uint32_t blit_one_32bit_pixel(uint32_t pixel, int32_t display_depth, int32_t red_low,
                              uint32_t flags) {
  TestMode test(4, 1, 32, 1, flags);
  for (int i = 0; i < 4; ++i) std::memcpy(test.page() + 4 * i, &pixel, 4);
  const Blitter blitter = select_blitter(display_depth, red_low);
  uint8_t display[16] = {};
  blitter(display, 16);
  uint32_t value = 0;
  std::memcpy(&value, display, display_bytes(display_depth));
  return value;
}

TEST(BlitExamples, ThirtyTwoBitPixelToFifteenAndSixteenBits) {
  for (uint32_t flags : {0u, MODE_MMX})
    for (uint32_t top : {0x00u, 0xffu, 0x5au, 0x80u}) {
      const uint32_t pixel = (top << 24) | 0xff8040;
      EXPECT_EQ(blit_one_32bit_pixel(pixel, 16, 0, flags), 0xfc08u);
      EXPECT_EQ(blit_one_32bit_pixel(pixel, 15, 0, flags), 0x7e08u);
      EXPECT_EQ(blit_one_32bit_pixel(pixel, 16, 1, flags), 0x441fu);
      EXPECT_EQ(blit_one_32bit_pixel(pixel, 15, 1, flags), 0x221fu);
    }
}

TEST(BlitExamples, RedLowThirtyTwoBits) {
  for (uint32_t flags : {0u, MODE_MMX}) {
    EXPECT_EQ(blit_one_32bit_pixel(0xff123456, 32, 1, flags), 0x34563412u);
    EXPECT_EQ(blit_one_32bit_pixel(0xff123456, 32, 0, flags), 0xff123456u);
  }
}

TEST(BlitExamples, PaletteEntryToEveryDisplay) {
  for (uint32_t flags : {0u, MODE_MMX}) {
    TestMode test(4, 1, 8, 1, flags);
    std::memset(test.page(), 9, 4);
    test.palette()[9] = 0x4080ff;  // red 0xff, green 0x80, blue 0x40
    const struct {
      int32_t display_depth, red_low;
      std::vector<uint8_t> bytes;
    } cases[] = {
        {16, 0, {0x08, 0xfc}},          {15, 0, {0x08, 0x7e}},          {16, 1, {0x1f, 0x44}},
        {15, 1, {0x1f, 0x22}},          {24, 0, {0x40, 0x80, 0xff}},    {24, 1, {0xff, 0x80, 0x40}},
        {32, 0, {0x40, 0x80, 0xff, 0}}, {32, 1, {0xff, 0x80, 0x40, 0}}, {8, 0, {9}}};
    for (const auto& c : cases) {
      const Blitter blitter = select_blitter(c.display_depth, c.red_low);
      std::vector<uint8_t> display(4 * c.bytes.size());
      blitter(display.data(), static_cast<int32_t>(display.size()));
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(std::vector<uint8_t>(display.begin() + x * c.bytes.size(),
                                       display.begin() + (x + 1) * c.bytes.size()),
                  c.bytes)
            << c.display_depth << " " << c.red_low << " pixel " << x;
    }
  }
}

TEST(BlitExamples, WhiteFiveSixFivePixelOnThirtyTwoBits) {
  for (uint32_t flags : {0u, MODE_MMX})
    for (int32_t red_low : {0, 1})
      for (int32_t width : {3, 4}) {
        TestMode test(width, 1, 16, 1, flags);
        std::memset(test.page(), 0xff, test.page_bytes());
        const Blitter blitter = select_blitter(32, red_low);
        std::vector<uint32_t> display(width, 0x12345678);
        blitter(reinterpret_cast<uint8_t*>(display.data()), width * 4);
        for (uint32_t value : display) EXPECT_EQ(value, 0x00f8fcf8u) << red_low << " " << width;
        std::vector<uint8_t> bytes(width * 3);
        select_blitter(24, red_low)(bytes.data(), width * 3);
        for (uint8_t b : {bytes[0], bytes[2]}) EXPECT_EQ(b, 0xf8);
        EXPECT_EQ(bytes[1], 0xfc);
      }
}

// Palette entries keep bits 24-31 zero; should one not, the
// fourth byte of a 32-bit display still comes out zero in both sets.
TEST(BlitExamples, PaletteHighBitsNeverReachTheDisplay) {
  for (uint32_t flags : {0u, MODE_MMX})
    for (int32_t red_low : {0, 1}) {
      TestMode test(4, 1, 8, 1, flags);
      std::memset(test.page(), 5, 4);
      test.palette()[5] = 0xab4080ff;
      uint32_t display[4] = {};
      select_blitter(32, red_low)(reinterpret_cast<uint8_t*>(display), 16);
      for (uint32_t value : display) EXPECT_EQ(value, red_low ? 0x004080ffu : 0x00ff8040u);
      uint16_t words[4] = {};
      select_blitter(16, red_low)(reinterpret_cast<uint8_t*>(words), 8);
      for (uint16_t value : words) EXPECT_EQ(value, red_low ? 0x441f : 0xfc08);
    }
}

#if defined(__i386__) || defined(__x86_64__)
TEST(BlitSelection, MmxSetExistsOnX86Builds) { EXPECT_TRUE(have_mmx_set()); }
// The SSE2 file is compiled for SSE2 on x86 builds; without it the set would
// silently be empty and every processor would take the slower sets.
TEST(BlitSelection, Sse2SetExistsOnX86Builds) {
  EXPECT_NE(sse2_blitters[1][blit_detail::SOURCE_RGB32][blit_detail::DISPLAY_32], nullptr);
}
#endif

// The MMX registers alias the x87 stack: a member that left out EMMS would
// break the next x87 arithmetic (the i686 build's doubles).
TEST(Blit, MmxMembersLeaveTheFloatingPointUnitUsable) {
  const int32_t depth_of_source[] = {8, 16, 32};
  for (int order = 0; order < 2; ++order)
    for (int source = 0; source < 3; ++source)
      for (int32_t display_depth : DISPLAY_DEPTHS) {
        const Blitter mmx = mmx_blitters[order][source][display_index(display_depth)];
        if (!mmx) continue;
        TestMode test(8, 2, depth_of_source[source], 1, MODE_MMX);
        std::memset(test.page(), 0x3c, test.page_bytes());
        select_blitter(display_depth, order);
        std::vector<uint8_t> display(8 * 4 * 2);
        mmx(display.data(), 8 * 4);
        volatile double a = 1.5, b = 2.25;
        volatile long double c = static_cast<long double>(a) * b;
        EXPECT_EQ(static_cast<double>(c), 3.375) << order << " " << source << " " << display_depth;
      }
}

}  // namespace
}  // namespace gfx
