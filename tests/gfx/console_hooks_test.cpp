// The console hook table: filled while a mode is open, emptied by the close,
// and the console operations redirected through it.
#include "gfx/console_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "gfx/context.h"
#include "gfx/ports.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/console.h"
#include "runtime/console_hooks.h"
#include "tests/gfx/graphics_mode.h"

namespace {

using namespace graphics_mode;

using Slot = void (*)();
// The table must be exactly CONSOLE_HOOK_SLOTS pointer-sized slots with no padding, so slots() can
// copy it byte for byte into an array of plain function pointers whatever the real member types
// are.
static_assert(sizeof(rt::ConsoleHooks) == rt::CONSOLE_HOOK_SLOTS * sizeof(Slot));

// Returns a copy of the whole hook table, so a test can keep a snapshot from before a close and
// compare it with the table afterwards.
std::array<Slot, rt::CONSOLE_HOOK_SLOTS> slots() {
  std::array<Slot, rt::CONSOLE_HOOK_SLOTS> all;
  std::memcpy(all.data(), &rt::console_hooks, sizeof rt::console_hooks);
  return all;
}

using ConsoleHooks = GraphicsMode;

TEST_F(ConsoleHooks, FilledWhileAModeIsOpenAndEmptiedByTheClose) {
  for (Slot slot : slots()) EXPECT_EQ(slot, nullptr);
  open(16, 16, 32);
  const auto filled = slots();
  // Slots are numbered from 1 in the messages: slots 1 to 27 (indices 0 to 26) must be set once a
  // mode is open.
  for (int i = 0; i < 27; ++i) EXPECT_NE(filled[i], nullptr) << "slot " << i + 1;
  EXPECT_EQ(filled[27], nullptr) << "slot 28 stays empty";
  // The close then runs through gfx::null_driver rather than the driver the mode was opened with.
  gfx::screen_mode->driver = &gfx::null_driver;
  gfx::close_screen();
  for (Slot slot : slots()) EXPECT_EQ(slot, nullptr);
}

TEST_F(ConsoleHooks, PrintGoesToTheWindowNotToStandardOutput) {
  open(64, 32, 32);
  testing::internal::CaptureStdout();
  EXPECT_EQ(rt::print(0, rt::literal("Hi"), rt::PRINT_NEWLINE), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Positions are 1-based: "Hi" sits at row 1, columns 1 and 2, and the newline leaves the cursor
  // at row 2, column 1.
  EXPECT_EQ(rt::screen_char(1, 1, 0), 'H');
  EXPECT_EQ(rt::screen_char(1, 2, 0), 'i');
  EXPECT_EQ(rt::text_row(), 2);
  EXPECT_EQ(rt::text_column(), 1);

  // The glyph's pixels, foreground where its bits are set.
  const gfx::ScreenMode& mode = *gfx::screen_mode;
  // A font stores cell_height bytes per character code, one byte per row, and bit 7 of each byte
  // is the leftmost pixel.
  const uint8_t* glyph = mode.font->glyphs + 'H' * mode.font->cell_height;
  const uint32_t fg = gfx::get_draw_context()->fg_colour, bg = gfx::get_draw_context()->bg_colour;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, mode.pages[0] + y * mode.pitch + x * 4, 4);
      ASSERT_EQ(pixel, (glyph[y] & (0x80 >> x)) ? fg : bg) << x << "," << y;
    }
  for (int y = 0; y < 8; ++y) EXPECT_EQ(mode.dirty[y], 1) << y;
  EXPECT_EQ(mode.dirty[8], 0);
}

TEST_F(ConsoleHooks, WithoutAModeTheConsoleTakesOverAgain) {
  open(64, 32, 32);
  gfx::screen_mode->driver = &gfx::null_driver;
  gfx::close_screen();
  testing::internal::CaptureStdout();
  rt::print(0, rt::literal("back"), rt::PRINT_NEWLINE);
  std::string out = testing::internal::GetCapturedStdout();
  std::erase(out, '\r');  // the capture reads back in text mode on Windows
  EXPECT_EQ(out, "back\n");
  int32_t x = 0, y = 0;
  // With no mode open the mouse query still returns 1, but it reports x as -1.
  EXPECT_EQ(rt::get_mouse(&x, &y, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(rt::read_port(gfx::PORT_INPUT_STATUS), -1);
}

}  // namespace
