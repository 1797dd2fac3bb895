/*
 * Tests the palette module against a driver that opens without drawing and records every
 * set_palette call, along with how often it locks and unlocks. Each test opens a mode with a
 * chosen built-in default palette and clears the calls made while the mode was set up. It then
 * drives change_palette, set_palette_packed and refresh_palette and compares the results with the
 * mode's palette, device_palette, colour_map and dirty lines. SetUp swaps in the driver list, and
 * TearDown closes the mode before putting the saved list back.
 */
#include "gfx/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/screen.h"
#include "gfx/setup.h"

namespace {

// One recorded set_palette call. The defaulted comparison lets whole vectors of calls be compared
// at once.
struct PaletteCall {
  int32_t index, red, green, blue;
  bool operator==(const PaletteCall&) const = default;
};

// A driver that opens, shows nothing and records its palette calls.
std::vector<PaletteCall> palette_calls;
int lock_calls = 0, unlock_calls = 0;

int32_t open_driver(const char*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void close_driver() {}
void lock_driver() { ++lock_calls; }
void unlock_driver() { ++unlock_calls; }
void record_palette(int32_t index, int32_t red, int32_t green, int32_t blue) {
  palette_calls.push_back({index, red, green, blue});
}

const gfx::DisplayDriver PALETTE_DRIVER = {
    .name = "palette",
    .open = open_driver,
    .close = close_driver,
    .lock = lock_driver,
    .unlock = unlock_driver,
    .set_palette = record_palette,
};
// The list that SetUp installs holds this one driver followed by nullptr.
const gfx::DisplayDriver* const PALETTE_DRIVERS[] = {&PALETTE_DRIVER, nullptr};

constexpr int32_t WIDTH = 16, HEIGHT = 12;

// Red goes in the low byte, green in the next and blue in the third, the layout of palette and
// device_palette; for example, 1, 2, 3 packs to 0x030201.
uint32_t packed(const uint8_t* rgb) { return rgb[0] | rgb[1] << 8 | rgb[2] << 16; }
uint32_t packed(int32_t r, int32_t g, int32_t b) { return r | g << 8 | b << 16; }

class Palette : public testing::Test {
 protected:
  void SetUp() override {
    saved_list_ = gfx::driver_list;
    gfx::driver_list = PALETTE_DRIVERS;
  }
  void TearDown() override {
    gfx::close_screen();
    gfx::driver_list = saved_list_;
  }

  // Opens a mode with the given built-in default palette (-1: none) and
  // forgets the calls that the set-up made.
  gfx::ScreenMode& open(int32_t depth, int32_t palette_index = 3) {
    EXPECT_EQ(gfx::set_screen_mode(-1, WIDTH, HEIGHT, depth, 1, 1, 0, palette_index, 0, 0,
                                   WIDTH / 8, HEIGHT / 8),
              0);
    EXPECT_NE(gfx::screen_mode, nullptr);
    // Drops the calls made while the default palette was loaded, so that each test checks only its
    // own.
    forget();
    return *gfx::screen_mode;
  }
  static void forget() {
    palette_calls.clear();
    lock_calls = unlock_calls = 0;
  }

  const gfx::DisplayDriver* const* saved_list_ = nullptr;
};

// At depths 1, 2, 4 and 8 the driver gets exactly 1 << depth entries (2, 4, 16 and 256).
// device_palette holds all 256 default colours, while palette keeps only the shown entries and is
// zero above them.
TEST_F(Palette, SetUpLoadsTheDefaultPaletteAsFarAsTheDepthShows) {
  const gfx::PaletteDesc& colours = gfx::builtin_palettes[3];
  for (int32_t depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    forget();
    ASSERT_EQ(gfx::set_mode_by_size(WIDTH, HEIGHT, depth, 1, 0, 0), 0);
    const gfx::ScreenMode& mode = *gfx::screen_mode;
    const int32_t shown = 1 << depth;
    ASSERT_EQ(palette_calls.size(), static_cast<size_t>(shown));
    for (int32_t i = 0; i < 256; ++i) {
      const uint8_t* rgb = colours.rgb + 3 * i;
      EXPECT_EQ(mode.device_palette[i], packed(rgb)) << i;
      EXPECT_EQ(mode.palette[i], i < shown ? packed(rgb) : 0u) << i;
      if (i < shown) {
        EXPECT_EQ(palette_calls[i], (PaletteCall{i, rgb[0], rgb[1], rgb[2]})) << i;
      }
    }
  }
}

TEST_F(Palette, ResetRestoresTheDefaultAndMarksEveryLine) {
  gfx::ScreenMode& mode = open(8);
  gfx::change_palette(9, 1, 2, 3);
  std::memset(mode.dirty, 0, HEIGHT);
  forget();

  // Index -1 puts back the whole default. Entry 9 gets the default colour at offset 27 (3 * 9),
  // all 256 entries go to the driver, and every line is marked dirty.
  gfx::change_palette(-1, 0, 0, 0);
  EXPECT_EQ(mode.palette[9], packed(gfx::builtin_palettes[3].rgb + 27));
  EXPECT_EQ(palette_calls.size(), 256u);
  for (int32_t y = 0; y < HEIGHT; ++y) EXPECT_EQ(mode.dirty[y], 1) << y;
  // Done under the screen lock, which is given back.
  EXPECT_EQ(lock_calls, 1);
  EXPECT_EQ(unlock_calls, 1);
  EXPECT_EQ(mode.lock_count, 0);
}

TEST_F(Palette, OneEntryByChannelsWithTheIndexWrapped) {
  gfx::ScreenMode& mode = open(8);
  struct Case {
    int32_t index, red, green, blue, entry;
  };
  // Index 263 wraps to entry 7 (263 & 255). Each change makes exactly one driver call and marks
  // every line dirty.
  const Case cases[] = {{5, 10, 20, 30, 5}, {255, 255, 128, 0, 255}, {256 + 7, 1, 2, 3, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    forget();
    std::memset(mode.dirty, 0, HEIGHT);
    gfx::change_palette(c.index, c.red, c.green, c.blue);
    EXPECT_EQ(mode.palette[c.entry], packed(c.red, c.green, c.blue));
    EXPECT_EQ(palette_calls, (std::vector<PaletteCall>{{c.entry, c.red, c.green, c.blue}}));
    for (int32_t y = 0; y < HEIGHT; ++y) EXPECT_EQ(mode.dirty[y], 1) << y;
  }
}

TEST_F(Palette, PackedValueOfSixBitChannelsWithTheFullDefault) {
  gfx::ScreenMode& mode = open(8);
  struct Case {
    uint32_t value;
    int32_t red, green, blue;
  };
  // When green is negative, red carries packed 6-bit channels in its three low bytes, each scaled
  // to 0..255. For 0x00201F01, red 1 becomes 4, green 31 becomes 125 and blue 32 becomes 129.
  const Case cases[] = {
      {0x003F003F, 255, 0, 255},
      {0x00201F01, 4, 125, 129},    // 1*255/63, 31*255/63, 32*255/63, truncated
      {0xFFFFFFFF, 255, 255, 255},  // bits above each channel are ignored
      {0x00000000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    forget();
    gfx::change_palette(5, static_cast<int32_t>(c.value), -1, 0);
    EXPECT_EQ(mode.palette[5], packed(c.red, c.green, c.blue));
    EXPECT_EQ(palette_calls, (std::vector<PaletteCall>{{5, c.red, c.green, c.blue}}));
  }
  // A negative blue alone also selects the packed form.
  gfx::change_palette(6, 0x003F0000, 0, -1);
  EXPECT_EQ(mode.palette[6], packed(0, 0, 255));
}

// With the 16-entry default, the packed value chooses a default colour number modulo 16, so 0x1C
// (28) chooses 12. colour_map records the choice, and palette takes that default colour. Index 18
// wraps to entry 2.
TEST_F(Palette, PackedValuePicksADeviceColourWithASmallerDefault) {
  gfx::ScreenMode& mode = open(4, 1);
  const gfx::PaletteDesc& colours = gfx::builtin_palettes[1];
  // The value is taken modulo the 16 entries, and so is the index.
  struct Case {
    int32_t index;
    uint32_t value;
    int32_t entry;
    uint8_t chosen;
  };
  const Case cases[] = {{3, 12, 3, 12}, {4, 0x1C, 4, 12}, {16 + 2, 9, 2, 9}, {15, 0, 15, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    forget();
    gfx::change_palette(c.index, static_cast<int32_t>(c.value), -1, -1);
    const uint8_t* rgb = colours.rgb + 3 * c.chosen;
    EXPECT_EQ(mode.colour_map[c.entry], c.chosen);
    EXPECT_EQ(mode.palette[c.entry], packed(rgb));
    EXPECT_EQ(palette_calls, (std::vector<PaletteCall>{{c.entry, rgb[0], rgb[1], rgb[2]}}));
  }
}

TEST_F(Palette, IndicesBeyondTheColourMapKeepItIntact) {
  // With the 64-colour default, indices reach past the 16-entry colour map.
  gfx::ScreenMode& mode = open(8, 2);
  uint8_t before[16];
  std::memcpy(before, mode.colour_map, sizeof before);
  // Index 40 lies past the 16-entry colour_map, which is left as it was, while palette[40] still
  // gets default colour 63.
  gfx::change_palette(40, 63, -1, -1);
  EXPECT_EQ(std::memcmp(before, mode.colour_map, sizeof before), 0);
  EXPECT_EQ(mode.palette[40], packed(gfx::builtin_palettes[2].rgb + 3 * 63));
}

// With no default palette, a reset sends nothing to the driver, and indices still wrap within 256
// entries (300 becomes 44).
TEST_F(Palette, WithoutADefaultPaletteIndicesStayInTheTable) {
  gfx::ScreenMode& mode = open(8, -1);
  gfx::change_palette(-1, 0, 0, 0);
  EXPECT_TRUE(palette_calls.empty());
  gfx::change_palette(300, 1, 2, 3);
  EXPECT_EQ(mode.palette[300 & 255], packed(1, 2, 3));
  gfx::change_palette(301, 0x003F0000, -1, -1);
  EXPECT_EQ(mode.palette[301 & 255], packed(0, 0, 255));
}

// At depths 16 and 32, every palette change is ignored: the table stays zero and there are no
// driver calls, no locks and no dirty lines. With no mode open, every palette call does nothing.
TEST_F(Palette, NothingChangesAboveEightBitsOrWithoutAMode) {
  for (int32_t depth : {16, 32}) {
    SCOPED_TRACE(depth);
    gfx::ScreenMode& mode = open(depth);
    std::memset(mode.dirty, 0, HEIGHT);
    gfx::change_palette(-1, 0, 0, 0);
    gfx::change_palette(5, 10, 20, 30);
    gfx::change_palette(5, 0x003F003F, -1, -1);
    for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(mode.palette[i], 0u) << i;
    EXPECT_TRUE(palette_calls.empty());
    EXPECT_EQ(lock_calls, 0);
    for (int32_t y = 0; y < HEIGHT; ++y) EXPECT_EQ(mode.dirty[y], 0) << y;
  }
  gfx::close_screen();
  ASSERT_EQ(gfx::screen_mode, nullptr);
  gfx::change_palette(-1, 0, 0, 0);
  gfx::change_palette(1, 2, 3, 4);
  gfx::set_palette_packed(1, 5);
  gfx::refresh_palette();
  EXPECT_TRUE(palette_calls.empty());
}

// Sends all 256 entries in index order, each unpacked from palette, so entry 200 goes out again
// with its changed colour.
TEST_F(Palette, RefreshHandsEveryEntryToTheDriverAgain) {
  gfx::ScreenMode& mode = open(8);
  gfx::change_palette(200, 7, 8, 9);
  forget();
  gfx::refresh_palette();
  ASSERT_EQ(palette_calls.size(), 256u);
  for (int32_t i = 0; i < 256; ++i) {
    const uint32_t c = mode.palette[i];
    EXPECT_EQ(palette_calls[i],
              (PaletteCall{i, static_cast<int32_t>(c & 0xFF), static_cast<int32_t>(c >> 8 & 0xFF),
                           static_cast<int32_t>(c >> 16 & 0xFF)}))
        << i;
  }
  EXPECT_EQ(palette_calls[200], (PaletteCall{200, 7, 8, 9}));
}

}  // namespace
