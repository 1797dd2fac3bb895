// The emulated VGA palette and status registers.
#include "gfx/ports.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/console.h"
#include "tests/gfx/graphics_mode.h"

namespace {

using namespace graphics_mode;

using PalettePorts = GraphicsMode;

TEST_F(PalettePorts, WritesAndReadsSixBitChannelsOfTheFullPalette) {
  open(8, 8, 8);
  // 0x105 selects entry 5. Each three data writes fill one entry's red, green and blue before the
  // index moves on: 63, 0, 63 becomes 0xFF00FF, and 1, 2, 3 becomes 4, 8, 12.
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, 0x105), 0);  // index 5
  for (int32_t channel : {63, 0, 63, 1, 2, 3})
    EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_DATA, channel), 0);
  EXPECT_EQ(gfx::screen_mode->palette[5], 0xFF00FFu);
  EXPECT_EQ(gfx::screen_mode->palette[6], 0x0C0804u) << "the index moved on: 1, 2, 3 scaled";

  // Reading back through the read index returns the stored 6-bit channels. Ports other than the
  // palette ones give -1.
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_READ_INDEX, 5), 0);
  std::vector<int32_t> read;
  for (int i = 0; i < 6; ++i) read.push_back(rt::read_port(gfx::PORT_PALETTE_DATA));
  EXPECT_EQ(read, (std::vector<int32_t>{63, 0, 63, 1, 2, 3}));
  EXPECT_EQ(rt::write_port(0x3C6, 0), -1);
  EXPECT_EQ(rt::read_port(0x3C8), -1);
}

TEST_F(PalettePorts, ASmallerPaletteGoesThroughTheColourMap) {
  open(8, 8, 4);
  gfx::ScreenMode& mode = *gfx::screen_mode;
  mode.default_palette = &gfx::builtin_palettes[2];  // 64 entries
  for (int p = 0; p < 16; ++p) mode.colour_map[p] = static_cast<uint8_t>(p);
  mode.colour_map[3] = 41;
  mode.colour_map[7] = 41;
  std::memset(mode.dirty, 0, 8);

  // In a 4-bit mode with a 64-entry default, the index keeps its low six bits. The colour lands in
  // device_palette[41] and in every palette entry mapped to 41, here 3 and 7. Each of those goes
  // to the driver, every line is marked dirty, and the lock is released.
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, 0xE9), 0);  // 233 AND 63 = 41
  for (int32_t channel : {10, 20, 0x7F}) rt::write_port(gfx::PORT_PALETTE_DATA, channel);
  const uint32_t colour = 40 | 80 << 8 | 252 << 16;
  EXPECT_EQ(mode.device_palette[41], colour);
  EXPECT_EQ(mode.palette[3], colour);
  EXPECT_EQ(mode.palette[7], colour);
  EXPECT_NE(mode.palette[4], colour);
  EXPECT_EQ(log_->palette,
            (std::vector<std::array<int32_t, 4>>{{3, 40, 80, 252}, {7, 40, 80, 252}}));
  for (int y = 0; y < 8; ++y) EXPECT_EQ(mode.dirty[y], 1);
  EXPECT_EQ(mode.lock_count, 0);
}

// A freshly opened mode with a small default palette maps every pixel value
// below 16 to the device entry of the same number: a colour written to an
// entry through the port shows on that pixel value alone.
TEST_F(PalettePorts, AFreshModeMapsPixelValuesToTheirOwnEntries) {
  const struct {
    int32_t palette_index, depth, entry;
  } cases[] = {{0, 1, 1}, {1, 4, 9}, {2, 4, 13}, {2, 8, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.palette_index);
    // The mode is opened here directly with each default palette. The logging driver is attached
    // only afterwards, so that it records the port write alone.
    ASSERT_EQ(gfx::set_screen_mode(-1, 8, 8, c.depth, 1, 1, 0, c.palette_index, 0, -1, 1, 1), 0);
    gfx::screen_mode->driver = &LOGGING_DRIVER;
    log_->palette.clear();
    std::vector<uint32_t> before(gfx::screen_mode->palette, gfx::screen_mode->palette + 16);

    EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, c.entry), 0);
    for (int32_t channel : {1, 2, 3}) rt::write_port(gfx::PORT_PALETTE_DATA, channel);
    const uint32_t colour = 4 | 8 << 8 | 12 << 16;
    before[static_cast<size_t>(c.entry)] = colour;
    EXPECT_EQ(std::vector<uint32_t>(gfx::screen_mode->palette, gfx::screen_mode->palette + 16),
              before);
    EXPECT_EQ(log_->palette, (std::vector<std::array<int32_t, 4>>{{c.entry, 4, 8, 12}}));
    gfx::screen_mode->driver = &gfx::null_driver;
  }
}

// At both depths, the status port reads 8 and calls wait_vsync once when the driver has that slot.
// Without the slot, the read still gives 8.
TEST_F(PalettePorts, StatusPortWaitsForTheRetraceAtAnyDepth) {
  for (int32_t depth : {8, 32}) {
    open(8, 8, depth);
    log_->vsyncs = 0;
    EXPECT_EQ(rt::read_port(gfx::PORT_INPUT_STATUS), 8);
    EXPECT_EQ(log_->vsyncs, 1);
    gfx::screen_mode->driver = &gfx::null_driver;  // no wait_vsync slot
    EXPECT_EQ(rt::read_port(gfx::PORT_INPUT_STATUS), 8);
  }
}

// In a 32-bit mode, every palette port read or write returns -1 and nothing reaches the driver.
TEST_F(PalettePorts, TrueColourModesHaveNoPalettePorts) {
  open(8, 8, 32);
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, 1), -1);
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_DATA, 1), -1);
  EXPECT_EQ(rt::read_port(gfx::PORT_PALETTE_DATA), -1);
  EXPECT_TRUE(log_->palette.empty());
}

}  // namespace
