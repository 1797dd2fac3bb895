// Area-average reduction: every framebuffer layout against the exact
// average, plain colours kept exactly, and a band of changed lines updating
// exactly the rows a full reduction would change.
#include "gfx/downscale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/gfx/area_average.h"

namespace gfx {
namespace {

// A framebuffer in memory with its display image's colours.
struct Page {
  // Width is in pixels and lines counts stored framebuffer lines. Each stored line is shown as
  // repeat display lines, so the display image is lines * repeat lines tall.
  int32_t width, lines, depth, repeat;
  std::vector<uint8_t> bytes;
  uint32_t palette[256];
  // Depth 24 and 32 take 4 bytes per pixel, depth 15 and 16 take 2, and anything lower (4 and 8
  // here) takes one byte. The pitch has no padding.
  int32_t bytes_per_pixel() const { return depth >= 24 ? 4 : depth >= 15 ? 2 : 1; }
  int32_t pitch() const { return width * bytes_per_pixel(); }

  Page(int32_t w, int32_t h, int32_t d, int32_t r, uint32_t seed)
      : width(w), lines(h), depth(d), repeat(r) {
    bytes.resize(static_cast<size_t>(pitch()) * static_cast<size_t>(h));
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (uint32_t& p : palette) p = random() & 0xFFFFFF;  // red bits 0-7
  }
  // The initializer follows the field order of DownscaleSource, and the palette is passed as the
  // page's own array.
  DownscaleSource source() const {
    return {bytes.data(), pitch(), width, lines, repeat, depth, palette};
  }
  // 0x00RRGGBB of display pixel (x, y), as the window would show it at full
  // size.
  uint32_t colour(int32_t x, int32_t y) const {
    const uint8_t* p = &bytes[static_cast<size_t>(y / repeat) * static_cast<size_t>(pitch()) +
                              static_cast<size_t>(x) * static_cast<size_t>(bytes_per_pixel())];
    // Four-byte pixels keep blue in byte 0 and red in byte 2; the fourth byte is ignored.
    if (depth >= 24) return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    if (depth >= 15) {
      const uint32_t w = static_cast<uint32_t>(p[0] | p[1] << 8);
      // Depth 15 and depth 16 both decode here as 5-6-5, and each channel is widened only by
      // shifting, with no bit replication: 0xFFFF becomes 0xF8FCF8.
      return ((w >> 11) << 19) | (((w >> 5) & 63) << 10) | ((w & 31) << 3);
    }
    const uint32_t e = palette[*p];
    // Palette entries keep red in the low byte, so 0x00BBGGRR is swapped into 0x00RRGGBB.
    return ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF);
  }
  // The same line and seed always give the same new bytes, and only that one stored line is
  // overwritten.
  void change_line(int32_t line, uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t i = 0; i < pitch(); ++i)
      bytes[static_cast<size_t>(line) * static_cast<size_t>(pitch()) + static_cast<size_t>(i)] =
          static_cast<uint8_t>(random());
  }
};

struct Case {
  int32_t width, lines, depth, repeat;  // the framebuffer
  int32_t target_width, target_height;
};

std::string name_of(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.lines) + "x" + std::to_string(c.depth) +
         " repeat " + std::to_string(c.repeat) + " to " + std::to_string(c.target_width) + "x" +
         std::to_string(c.target_height);
}

// Sizes that divide and do not, one axis left alone, single pixels and
// lines, a large ratio, and every layout.
const Case CASES[] = {
    {2, 2, 32, 1, 1, 1},     {7, 5, 32, 1, 3, 2},     {640, 480, 32, 1, 213, 160},
    {100, 1, 32, 1, 37, 1},  {1, 100, 32, 1, 1, 7},   {9, 9, 32, 1, 9, 4},
    {333, 10, 24, 1, 7, 10}, {500, 40, 32, 1, 3, 1},  {64, 48, 16, 1, 41, 31},
    {61, 9, 15, 1, 60, 8},   {65, 47, 8, 1, 20, 14},  {33, 12, 4, 1, 10, 5},
    {64, 24, 32, 2, 47, 35}, {30, 16, 16, 3, 29, 47},
};

Downscale reduced(const Page& page, const Case& c) {
  Downscale scale;
  EXPECT_TRUE(make_downscale(scale, c.width, c.lines * c.repeat, c.target_width, c.target_height));
  downscale_lines(scale, page.source(), 0, c.lines * c.repeat - 1);
  return scale;
}

TEST(Downscale, EveryLayoutIsWithinOneLevelOfTheExactAverage) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(name_of(c));
    const Page page(c.width, c.lines, c.depth, c.repeat, 7);
    Downscale scale = reduced(page, c);
    const auto expected =
        area_average::reference(c.width, c.lines * c.repeat, c.target_width, c.target_height,
                                [&](int32_t x, int32_t y) { return page.colour(x, y); });
    const auto error = area_average::error_of(
        expected, c.target_width, c.target_height, [&](int32_t x, int32_t y) {
          return scale.pixels[static_cast<size_t>(y) * static_cast<size_t>(c.target_width) +
                              static_cast<size_t>(x)];
        });
    EXPECT_TRUE(error.within(0.5, 1.0)) << error.text();
    free_downscale(scale);
  }
}

TEST(Downscale, APlainColourStaysExactlyThatColour) {
  for (const uint32_t colour : {0x000000u, 0xFFFFFFu, 0x7F0180u, 0x123456u}) {
    // The sizes do not divide evenly, so a pixel's footprint covers fractional source pixels. Even
    // so, rounding must not let a plain colour drift.
    for (const Case& c : {Case{641, 479, 32, 1, 97, 71}, Case{1000, 3, 32, 1, 999, 2}}) {
      Page page(c.width, c.lines, 32, 1, 1);
      // Every 4-byte pixel gets the colour's bytes in memory order, so a 32-bit read gives back
      // the colour itself.
      for (size_t i = 0; i < page.bytes.size(); i += 4) std::memcpy(&page.bytes[i], &colour, 4);
      Downscale scale = reduced(page, c);
      for (int32_t i = 0; i < c.target_width * c.target_height; ++i)
        ASSERT_EQ(scale.pixels[i], colour) << name_of(c) << " pixel " << i;
      free_downscale(scale);
    }
  }
}

TEST(Downscale, ChangedLinesUpdateExactlyTheRowsTheyTouch) {
  // Bands of framebuffer lines at the edges of the image and of target
  // rows, one line and many.
  struct Band {
    int32_t first, last;
  };
  for (const Case& c :
       {Case{640, 480, 32, 1, 213, 160}, Case{64, 24, 16, 2, 47, 35}, Case{7, 50, 8, 1, 3, 7}}) {
    for (const Band band : {Band{0, 0}, Band{c.lines - 1, c.lines - 1}, Band{2, 2}, Band{3, 4},
                            Band{c.lines / 3, c.lines / 2}, Band{0, c.lines - 1}}) {
      SCOPED_TRACE(name_of(c) + ", lines " + std::to_string(band.first) + " to " +
                   std::to_string(band.last));
      const int32_t display_lines = c.lines * c.repeat;
      const int32_t first = band.first * c.repeat, last = (band.last + 1) * c.repeat - 1;
      Page page(c.width, c.lines, c.depth, c.repeat, 3);
      Downscale scale = reduced(page, c);
      for (int32_t line = band.first; line <= band.last; ++line)
        page.change_line(line, 100 + static_cast<uint32_t>(line));
      // The snapshot is taken after the page changes but before the partial update, so it still
      // holds the reduction of the old page.
      const std::vector<uint32_t> before(scale.pixels,
                                         scale.pixels + c.target_width * c.target_height);
      const DownscaleRows rows = downscale_lines(scale, page.source(), first, last);

      // What a full reduction of the changed page gives.
      Downscale whole = reduced(page, c);
      // The rows whose footprint meets the band, from the exact footprints.
      const double ratio = static_cast<double>(display_lines) / c.target_height;
      for (int32_t j = 0; j < c.target_height; ++j) {
        // The inequalities are strict, so a row whose footprint only touches an edge of the band
        // does not count as meeting it.
        const bool meets = (j + 1) * ratio > first && j * ratio < last + 1;
        EXPECT_EQ(j >= rows.first && j <= rows.last, meets) << "row " << j;
        const uint32_t* now = scale.pixels + static_cast<size_t>(j) * c.target_width;
        // A row that meets the band must match a full reduction of the changed page. Every other
        // row must keep its earlier value exactly.
        const uint32_t* want = meets ? whole.pixels + static_cast<size_t>(j) * c.target_width
                                     : before.data() + static_cast<size_t>(j) * c.target_width;
        EXPECT_EQ(std::vector<uint32_t>(now, now + c.target_width),
                  std::vector<uint32_t>(want, want + c.target_width))
            << "row " << j;
      }
      free_downscale(scale);
      free_downscale(whole);
    }
  }
}

// A target wider or taller than the source is refused, and so is a target width or height of zero
// or less.
TEST(Downscale, RefusesSizesItCannotReduceTo) {
  struct Refused {
    int32_t source_width, source_height, width, height;
  } const cases[] = {
      {10, 10, 11, 5}, {10, 10, 5, 11}, {10, 10, 0, 5}, {10, 10, 5, 0}, {10, 10, -1, 5}};
  for (const Refused& r : cases) {
    Downscale scale;
    EXPECT_FALSE(make_downscale(scale, r.source_width, r.source_height, r.width, r.height));
    // After a refusal no pixel buffer exists. An update on the refused scale reports an empty
    // range of rows and writes nothing, even when given an empty source.
    EXPECT_EQ(scale.pixels, nullptr);
    // Nothing to update, and nothing written.
    EXPECT_TRUE(downscale_lines(scale, DownscaleSource{}, 0, 9).empty());
  }
}

}  // namespace
}  // namespace gfx
