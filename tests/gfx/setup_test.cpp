// The mode set-up and close: geometry, memory, the driver choice, the
// hooks and the exit hook.
#include "gfx/setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/console_hooks.h"
#include "runtime/error.h"
#include "tests/gfx/test_drivers.h"

namespace {

using namespace test_drivers;

const gfx::DisplayDriver D2D = recording_driver<1>("Direct2D");
const gfx::DisplayDriver DX = recording_driver<2>("DirectX");
const gfx::DisplayDriver GDI = recording_driver<3>("GDI");
const gfx::DisplayDriver* const TEST_LIST[] = {&D2D, &DX, &GDI, nullptr};

// Each test runs against the three recording drivers instead of the real list, with the recorded
// calls and accepting names cleared and VIRIZ unset; TearDown closes the mode first, so every test
// starts with no mode open, and then puts the real list back.
class ModeSetUp : public testing::Test {
 protected:
  void SetUp() override {
    saved_list_ = gfx::driver_list;
    gfx::driver_list = TEST_LIST;
    reset();
    set_viriz(nullptr);
  }
  void TearDown() override {
    gfx::close_screen();
    gfx::driver_list = saved_list_;
    set_viriz(nullptr);
  }
  const gfx::DisplayDriver* const* saved_list_;
};

// The text grid is counted in whole cells of 8 pixels: 100 / 8 gives 12 columns and 30 / 8 gives 3
// rows, with the remainder dropped. Depth 15 is stored as 16 and depth 24 as 32, and the colour
// mask covers the whole stored pixel.
TEST_F(ModeSetUp, ModeGeometryByDepth) {
  struct Case {
    int32_t depth;
    int32_t stored_depth, bytes_per_pixel;
    uint32_t mask;
  } const cases[] = {
      {1, 1, 1, 1},        {2, 2, 1, 3},        {4, 4, 1, 15},           {8, 8, 1, 255},
      {15, 16, 2, 0xFFFF}, {16, 16, 2, 0xFFFF}, {24, 32, 4, 0xFFFFFFFF}, {32, 32, 4, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(gfx::set_mode_by_size(100, 30, c.depth, 0, -1, 0), 0) << c.depth;
    const gfx::ScreenMode* mode = gfx::screen_mode;
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->depth, c.stored_depth) << c.depth;
    EXPECT_EQ(mode->bytes_per_pixel, c.bytes_per_pixel) << c.depth;
    EXPECT_EQ(mode->colour_mask, c.mask) << c.depth;
    EXPECT_EQ(mode->pitch, 100 * c.bytes_per_pixel);
    EXPECT_EQ(mode->page_count, 1);
    EXPECT_EQ(mode->text_columns, 12);
    EXPECT_EQ(mode->text_rows, 3);
    EXPECT_EQ(mode->mode_number, -1);
    EXPECT_EQ(mode->line_repeat, 1);
    EXPECT_EQ(mode->driver, &gfx::null_driver);
    EXPECT_EQ(mode->visible_buffer, mode->pages[0]);
  }
}

// Each page starts on a 16-byte boundary. The pointer-sized slot just before a page holds the
// start of its allocated block, and the page lies 4 to 18 bytes past that start.
TEST_F(ModeSetUp, PagesAreAlignedClearedAndKeepTheirAllocation) {
  ASSERT_EQ(gfx::set_mode_by_size(33, 17, 32, 3, -1, 0), 0);
  const gfx::ScreenMode* mode = gfx::screen_mode;
  ASSERT_EQ(mode->page_count, 3);
  for (int32_t p = 0; p < 3; ++p) {
    const uint8_t* page = mode->pages[p];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 16, 0u);
    const uint8_t* block;
    std::memcpy(&block, page - sizeof(void*), sizeof(void*));
    EXPECT_GE(page - block, 4);
    EXPECT_LE(page - block, 18);
    // Cleared to the background: opaque black in a 32-bit mode.
    const auto* pixels = reinterpret_cast<const uint32_t*>(page);
    // All 33 * 17 = 561 pixels of every page are checked, not just the first.
    for (int32_t i = 0; i < 33 * 17; ++i) ASSERT_EQ(pixels[i], 0xFF000000u);
  }
  // Only page 0's text grid is filled with spaces (32); page 1's first cell still reads 0.
  EXPECT_EQ(mode->text_cells[0][0].character, 32u);
  EXPECT_EQ(mode->text_cells[1][0].character, 0u);
}

// At 1 x 1 no whole cell fits, so the grid is 0 x 0, and the mode opens all the same.
TEST_F(ModeSetUp, SmallestModeHasNoTextGridAndStillOpens) {
  ASSERT_EQ(gfx::set_mode_by_size(1, 1, 32, 1, -1, 0), 0);
  EXPECT_EQ(gfx::screen_mode->text_columns, 0);
  EXPECT_EQ(gfx::screen_mode->text_rows, 0);
}

TEST_F(ModeSetUp, BadRequestsLeaveAnOpenModeUntouched) {
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
  const gfx::ScreenMode* open = gfx::screen_mode;
  const struct {
    int32_t width, height, depth;
  } bad[] = {{10, 10, 3}, {10, 10, 0}, {10, 10, 64}, {0, 10, 32}, {10, -1, 32}};
  for (const auto& b : bad) {
    EXPECT_EQ(gfx::set_mode_by_size(b.width, b.height, b.depth, 1, -1, 0), 1);
    EXPECT_EQ(rt::error_context.error, 1);
    EXPECT_EQ(gfx::screen_mode, open);
  }
}

// Depths whose pixels would be 3 bytes, or that are no depth at all, have
// no pixel routines: a direct set-up refuses them as set_mode_by_size does,
// leaving the open mode as it was, and never writes past a page.
TEST_F(ModeSetUp, DirectSetUpRefusesDepthsWithoutPixelRoutines) {
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
  const gfx::ScreenMode* open = gfx::screen_mode;
  for (int32_t depth : {17, 20, 23, 0, -1, 33, 64}) {
    EXPECT_EQ(gfx::set_screen_mode(-1, 16, 4, depth, 1, 1, 0, 3, 0, -1, 2, 1), 1) << depth;
    EXPECT_EQ(rt::error_context.error, 1);
    EXPECT_EQ(gfx::screen_mode, open);
  }
  // Their neighbours open (the set-up clears every page to the background).
  for (int32_t depth : {16, 24})
    EXPECT_EQ(gfx::set_screen_mode(-1, 16, 4, depth, 1, 1, 0, 3, 0, -1, 2, 1), 0) << depth;
}

// Each set-up raises the mode id by one. The next get_draw_context builds a context for the new
// id, with the new size and default colours.
TEST_F(ModeSetUp, EachModeGetsANewIdAndContextsRebuild) {
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
  const int32_t first = gfx::screen_mode->id;
  gfx::DrawContext* context = gfx::get_draw_context();
  EXPECT_EQ(context->mode_id, first);
  ASSERT_EQ(gfx::set_mode_by_size(20, 5, 16, 1, -1, 0), 0);
  EXPECT_EQ(gfx::screen_mode->id, first + 1);
  context = gfx::get_draw_context();
  EXPECT_EQ(context->mode_id, first + 1);
  EXPECT_EQ(context->view_w, 20);
  EXPECT_EQ(context->view_h, 5);
  // 0xFFFF is the foreground that 16-bit pixels hold here.
  EXPECT_EQ(context->fg_colour, 0xFFFFu);
  EXPECT_EQ(context->bg_colour, 0u);
  EXPECT_EQ(context->lines[4], gfx::screen_mode->pages[0] + 4 * 40);

  // Another thread has a context of its own.
  gfx::DrawContext* other = nullptr;
  // Draw contexts are per thread: another thread gets a context of its own, not the one above.
  std::thread([&] { other = gfx::get_draw_context(); }).join();
  EXPECT_NE(other, context);
}

// Set-up fills the console sleep hook and registers close_screen as the exit hook; close clears
// the mode, the hook and color16_lut.
TEST_F(ModeSetUp, HooksFilledBySetUpAndClearedByClose) {
  ASSERT_EQ(gfx::set_mode_by_size(8, 8, 32, 1, -1, 0), 0);
  EXPECT_NE(rt::console_hooks.sleep, nullptr);
  EXPECT_EQ(rt::exit_hook(), gfx::close_screen);
  gfx::close_screen();
  EXPECT_EQ(gfx::screen_mode, nullptr);
  EXPECT_EQ(rt::console_hooks.sleep, nullptr);
  EXPECT_EQ(gfx::color16_lut, nullptr);
}

TEST_F(ModeSetUp, MemoryThatCannotBeHadFailsCleanly) {
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
  // Far more than any address space holds at 4 bytes per pixel.
  EXPECT_EQ(gfx::set_mode_by_size(0x7FFFFFF0, 0x7FFFFFF0, 32, 1, -1, 0), 1);
  EXPECT_EQ(gfx::screen_mode, nullptr);
  EXPECT_EQ(gfx::color16_lut, nullptr);
  EXPECT_EQ(rt::console_hooks.sleep, nullptr);
  // And the next set-up works.
  EXPECT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
}

// Each case overflows 2^31 - 1 somewhere. 65536 * 8192 * 4 is exactly 2^31. 536870911 * 4 is a
// pitch that fits, but two lines of it do not. 65535 * 65535 * 2 is about 8.6e9 bytes.
TEST_F(ModeSetUp, SetUpRefusesSizesThatDoNotFitAndReleasesEverything) {
  struct Case {
    int32_t width, height, depth;
  } const cases[] = {{65536, 16385, 32},           {65536, 8192, 32},
                     {536870912, 1, 32},           {536870911, 2, 32},
                     {0x7FFFFFF0, 0x7FFFFFF0, 32}, {65535, 65535, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
    ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
    EXPECT_EQ(gfx::set_mode_by_size(c.width, c.height, c.depth, 1, -1, 0), 1);
    EXPECT_EQ(rt::error_context.error, 1);
    EXPECT_EQ(gfx::screen_mode, nullptr);
    EXPECT_EQ(gfx::color16_lut, nullptr);
    EXPECT_EQ(rt::console_hooks.sleep, nullptr);
  }
  EXPECT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, -1, 0), 0);
}

// Flattens the recorded calls into "driver operation" strings; opens also show the refresh rate
// and the flags, so a whole sequence can be compared at once.
std::vector<std::string> trace() {
  std::vector<std::string> lines;
  for (const Call& c : calls) {
    std::string line = c.driver;
    line.append(" ").append(c.operation);
    if (c.operation == "open")
      line.append(" ")
          .append(std::to_string(c.refresh_rate))
          .append(" ")
          .append(std::to_string(c.flags));
    lines.push_back(line);
  }
  return lines;
}

// No driver accepts. Each one is opened at the requested rate of 60 and then at 0, and closed
// after each refusal. The whole pass then repeats with the toggled flag, and only after that does
// set-up report failure.
TEST_F(ModeSetUp, WithoutViriZEveryDriverTwiceThenFullScreenToggled) {
  EXPECT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, 0, 60), 1);
  const std::vector<std::string> pass1 = {
      "Direct2D open 60 0", "Direct2D close", "Direct2D open 0 0", "Direct2D close",
      "DirectX open 60 0",  "DirectX close",  "DirectX open 0 0",  "DirectX close",
      "GDI open 60 0",      "GDI close",      "GDI open 0 0",      "GDI close"};
  std::vector<std::string> expected = pass1;
  for (std::string line : pass1) {
    // The second pass is the first with the flags of each open changed: "GDI open 60 0" becomes
    // "GDI open 60 1". A close line has no trailing " 0", so it is left alone.
    if (line.ends_with(" 0") && line.find("open") != std::string::npos) line.back() = '1';
    expected.push_back(line);
  }
  EXPECT_EQ(trace(), expected);
  EXPECT_EQ(gfx::screen_mode, nullptr);
  EXPECT_EQ(rt::error_context.error, 1);
}

// The driver named by VIRIZ ("gdi" matches "GDI") is tried first with both rates. The others
// follow in list order without it, and the trace ends at DirectX's first accepted open.
TEST_F(ModeSetUp, NamedDriverFirstInAnyCase) {
  accepting = {"DirectX"};
  set_viriz("gdi");
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, 0, 75), 0);
  const std::vector<std::string> expected = {
      "GDI open 75 0",     "GDI close",          "GDI open 0 0",
      "GDI close",         "Direct2D open 75 0", "Direct2D close",
      "Direct2D open 0 0", "Direct2D close",     "DirectX open 75 0"};
  EXPECT_EQ(trace(), expected);
  EXPECT_EQ(std::string(gfx::screen_mode->driver->name), "DirectX");
}

// "Nothing" names no driver, so the list order is used. The first pass makes two refused opens,
// and the first open of the toggled pass succeeds, so opens is 3.
TEST_F(ModeSetUp, AcceptedAfterTheToggleKeepsTheToggledFlags) {
  set_viriz("Nothing");
  // GDI accepts only once full screen has been toggled on.
  static int opens = 0;
  opens = 0;
  static const gfx::DisplayDriver late = {
      .name = "Late",
      .open = [](const char*, int32_t, int32_t, int32_t, int32_t, int32_t flags) -> int32_t {
        ++opens;
        return (flags & gfx::REQUEST_FULL_SCREEN) ? 0 : -1;
      },
      .close = [] {},
      .lock = [] {},
      .unlock = [] {},
  };
  static const gfx::DisplayDriver* const list[] = {&late, nullptr};
  gfx::driver_list = list;
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, 0, 0), 0);
  EXPECT_EQ(opens, 3);
}

// "NULL" in any case skips every driver. Drawing goes to page 0 in memory: with 10 pixels per
// line, (3, 4) is pixel 4 * 10 + 3 = 43.
TEST_F(ModeSetUp, NullInAnyCaseOpensNoDriver) {
  set_viriz("NULL");
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, 0, 0), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(gfx::screen_mode->driver, &gfx::null_driver);
  // Drawing still works in memory.
  gfx::put_point(nullptr, 3, 4, 0xFF123456, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(gfx::screen_mode->pages[0])[4 * 10 + 3], 0xFF123456u);
}

// The driver sees 0x5C: the requested 0x50 plus 0x0C added by the set-up. The mode's own flags
// also come from the request.
TEST_F(ModeSetUp, FlagsAreInterpretedByTheSetUp) {
  accepting = {"GDI"};
  ASSERT_EQ(gfx::set_mode_by_size(10, 10, 32, 1, 0x10 | 0x40, 0), 0);
  EXPECT_EQ(calls.front().flags, 0x5C);
  EXPECT_TRUE(gfx::screen_mode->flags & gfx::MODE_ALPHA_PIXELS);
  EXPECT_FALSE(gfx::screen_mode->flags & gfx::MODE_OPENGL);
}

}  // namespace
