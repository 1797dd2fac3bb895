// What every display driver on the window core must show, the same cases
// for each (GDI, DirectX, Direct2D): modes are opened through the normal
// set-up with the driver named first, drawn into, and what the window shows
// is read back and compared exactly with what the framebuffer says it must
// show. Each driver's own cases are in its own file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/win32/ddraw.h"
#include "gfx/win32/direct2d.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "tests/gfx/area_average.h"
#include "tests/gfx/test_drivers.h"
#include "tests/gfx/win32/gdi_support.h"

namespace {

using gdi_support::builtin_colour;
using gdi_support::draw;
using gdi_support::expected_image;
using gdi_support::index8;
using gdi_support::pattern32;
using gdi_support::wait_until;
using gdi_support::word565;
using gfx::screen_mode;
using gfx::win32::window_state;

// How a driver conforms where drivers may differ.
struct WindowDriver {
  const char* name;  // as VIRIZ names it
  const gfx::DisplayDriver* driver;
  // Where its pictures are seen: on the screen (DirectDraw presents there,
  // not into the window's own bitmap), else in the window's client area.
  bool on_screen;
  DWORD limit_ms;  // how long a picture may take to show
  // Its own part is up: the window and what it presents with.
  bool (*presenting)();
  // 1 when it converts through a blitter (into its buffer, where it has
  // one), 0 when it shows the page as it is, -1 for half of each.
  int32_t (*conversion)();
  // Whether a mode of this depth, width and line repeat is converted.
  bool (*converts)(int32_t depth, int32_t width, int32_t line_repeat);
  // What a 5-6-5 pixel looks like in the window.
  uint32_t (*shown565)(int32_t x, int32_t y);
  // A pass shows the band from the first to the last changed line, unchanged
  // lines between them included (else only the changed lines).
  bool copies_band;
  // Waits until the window draws only what changes.
  bool (*settled)();
};

// A 16-bit bitmap of GDI is 5-5-5: green keeps its top five bits, and every
// five-bit channel is widened to eight by repeating its top bits.
uint32_t shown555(int32_t x, int32_t y) {
  const uint32_t word = word565(x, y);
  const uint32_t red = word >> 11, green = (word >> 6) & 31, blue = word & 31;
  auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return (widen(red) << 16) | (widen(green) << 8) | widen(blue);
}

// Elsewhere every channel is widened by shifting alone (white is f8fcf8).
uint32_t shown565(int32_t x, int32_t y) {
  const uint32_t word = word565(x, y);
  return ((word >> 11) << 19) | (((word >> 5) & 63) << 10) | ((word & 31) << 3);
}

bool open_with(const gfx::DisplayDriver& driver) {
  return screen_mode && screen_mode->driver == &driver && window_state.hwnd;
}

gfx::win32::D2dState* d2d_state() { return gfx::win32::d2d_state(window_state.hwnd); }

// Direct2D's first picture is followed by a redraw of every line.
bool d2d_first_frame_redrawn() {
  gfx::win32::lock();
  const gfx::win32::D2dState* state = d2d_state();
  const bool done = state && state->page_copied && state->redraw_at == 0;
  gfx::win32::unlock();
  return done;
}

const WindowDriver GDI = {
    .name = "GDI",
    .driver = &gfx::win32::gdi_driver,
    .on_screen = false,
    .limit_ms = 5000,
    .presenting = [] { return open_with(gfx::win32::gdi_driver); },
    .conversion = [] { return window_state.blitter ? 1 : 0; },
    // Shown as they are when the page has the bitmap's layout; a 16-bit
    // bitmap is 5-5-5.
    .converts =
        [](int32_t depth, int32_t width, int32_t line_repeat) {
          return depth == 16 || width % 4 != 0 || line_repeat > 1;
        },
    .shown565 = shown555,
    .copies_band = true,
    .settled = gdi_support::settled,
};

const WindowDriver DIRECTX = {
    .name = "DirectX",
    .driver = &gfx::win32::ddraw_driver,
    .on_screen = true,
    .limit_ms = 5000,
    .presenting =
        [] {
          const gfx::win32::DdrawState& dd = gfx::win32::ddraw_state;
          return open_with(gfx::win32::ddraw_driver) && dd.ddraw && dd.primary && dd.back &&
                 dd.keyboard;
        },
    .conversion = [] { return window_state.blitter ? 1 : 0; },
    // Always into a surface of the display's format.
    .converts = [](int32_t, int32_t, int32_t) { return true; },
    .shown565 = shown565,
    // Its blitter converts the changed lines only.
    .copies_band = false,
    .settled = gdi_support::settled,
};

const WindowDriver DIRECT2D = {
    .name = "Direct2D",
    .driver = &gfx::win32::direct2d_driver,
    .on_screen = false,
    // The first frames of a process build Direct2D's shaders under Wine:
    // seconds on a busy machine.
    .limit_ms = 30000,
    .presenting = [] { return open_with(gfx::win32::direct2d_driver) && d2d_state(); },
    .conversion =
        [] {
          const gfx::win32::D2dState* state = d2d_state();
          if (!state->blitter && !state->buffer) return 0;
          return state->blitter && state->buffer ? 1 : -1;
        },
    // A 32-bit page is a B8G8R8A8 bitmap, line for line.
    .converts = [](int32_t depth, int32_t,
                   int32_t line_repeat) { return depth != 32 || line_repeat != 1; },
    .shown565 = shown565,
    .copies_band = true,
    .settled = [] { return wait_until(d2d_first_frame_redrawn, 30000) && gdi_support::settled(); },
};

class WindowDrivers : public ::testing::TestWithParam<const WindowDriver*> {
 protected:
  void SetUp() override { test_drivers::set_viriz(driver().name); }
  void TearDown() override {
    gfx::close_screen();
    test_drivers::set_viriz(nullptr);
  }
  static const WindowDriver& driver() { return *GetParam(); }

  // Waits until the window shows `expected`, width x height.
  static ::testing::AssertionResult shows(const std::vector<uint32_t>& expected, int32_t width,
                                          int32_t height) {
    if (driver().on_screen) return gdi_support::screen_shows(expected, width, height);
    return gdi_support::shows(expected, width, height, driver().limit_ms);
  }
  static int32_t converted(int32_t depth, int32_t width, int32_t line_repeat) {
    return driver().converts(depth, width, line_repeat) ? 1 : 0;
  }
  static RECT client() {
    RECT area = {};
    GetClientRect(window_state.hwnd, &area);
    return area;
  }
};

struct Size {
  int32_t width, height;
};

uint32_t shown32(int32_t x, int32_t y) { return pattern32(x, y) & 0xFFFFFF; }

TEST_P(WindowDrivers, ShowTheFramebufferExactly) {
  // Widths that are and are not multiples of 4, single pixels and lines.
  for (const Size size : {Size{640, 480}, Size{641, 480}, Size{1, 1}, Size{3, 5}, Size{8, 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    ASSERT_EQ(gfx::set_mode_by_size(size.width, size.height, 32, 1, 0, 0), 0);
    ASSERT_TRUE(driver().presenting());
    EXPECT_EQ(driver().conversion(), converted(32, size.width, 1));
    EXPECT_EQ(client().right, size.width);
    EXPECT_EQ(client().bottom, size.height);
    draw(pattern32);
    EXPECT_TRUE(shows(expected_image(size.width, size.height, shown32), size.width, size.height));
    gfx::close_screen();
  }
}

TEST_P(WindowDrivers, ShowSixteenBitModes) {
  for (const Size size : {Size{64, 48}, Size{61, 9}}) {
    SCOPED_TRACE(size.width);
    ASSERT_EQ(gfx::set_mode_by_size(size.width, size.height, 16, 1, 0, 0), 0);
    ASSERT_TRUE(driver().presenting());
    EXPECT_EQ(driver().conversion(), 1);
    draw(word565);
    EXPECT_TRUE(
        shows(expected_image(size.width, size.height, driver().shown565), size.width, size.height));
    gfx::close_screen();
  }
}

TEST_P(WindowDrivers, ShowThePaletteAndFollowItsChanges) {
  for (const Size size : {Size{64, 48}, Size{65, 47}, Size{1, 1}, Size{65, 7}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    ASSERT_EQ(gfx::set_mode_by_size(size.width, size.height, 8, 1, 0, 0), 0);
    ASSERT_TRUE(driver().presenting());
    EXPECT_EQ(window_state.depth, 8);
    EXPECT_EQ(driver().conversion(), converted(8, size.width, 1));
    // The built-in palette, then one colour of it changed.
    draw(index8);
    EXPECT_TRUE(
        shows(expected_image(size.width, size.height,
                             [](int32_t x, int32_t y) { return builtin_colour(index8(x, y)); }),
              size.width, size.height));
    gfx::change_palette(8, 0x12, 0x34, 0x56);
    EXPECT_TRUE(shows(expected_image(size.width, size.height,
                                     [](int32_t x, int32_t y) {
                                       const uint32_t index = index8(x, y);
                                       return index == 8 ? 0x123456u : builtin_colour(index);
                                     }),
                      size.width, size.height));
    // Index 8 on every line; nothing is drawn after the change.
    draw([](int32_t x, int32_t) { return static_cast<uint32_t>(x % 3) + 7; });
    gfx::change_palette(8, 0x56, 0x34, 0x12);
    EXPECT_TRUE(shows(expected_image(size.width, size.height,
                                     [](int32_t x, int32_t) {
                                       const uint32_t index = static_cast<uint32_t>(x % 3) + 7;
                                       return index == 8 ? 0x563412u : builtin_colour(index);
                                     }),
                      size.width, size.height));
    gfx::close_screen();
  }
}

TEST_P(WindowDrivers, RepeatedLinesFillTheirDisplayLines) {
  // 24 framebuffer lines shown twice, and 16 shown three times: 48 display
  // lines each.
  for (const int32_t repeat : {2, 3}) {
    SCOPED_TRACE(repeat);
    const int32_t height = 48 / repeat;
    ASSERT_EQ(gfx::set_screen_mode(-1, 64, height, 32, repeat, 1, 0, 3, 0, 0, 8, height / 8), 0);
    ASSERT_TRUE(driver().presenting());
    EXPECT_EQ(window_state.height, 48);
    EXPECT_EQ(client().bottom, 48);
    EXPECT_EQ(driver().conversion(), converted(32, 64, repeat));
    draw(pattern32);
    EXPECT_TRUE(shows(
        expected_image(64, 48, [repeat](int32_t x, int32_t y) { return shown32(x, y / repeat); }),
        64, 48));
    gfx::close_screen();
  }
}

TEST_P(WindowDrivers, ShowTheChangedLinesAndNothingOutsideTheirBand) {
  ASSERT_EQ(gfx::set_mode_by_size(640, 480, 32, 1, 0, 0), 0);
  ASSERT_TRUE(driver().presenting());
  ASSERT_EQ(driver().conversion(), converted(32, 640, 1));
  // Lines 10 and 450 change and are marked; 5, 150 and 470 change in memory
  // only. Where the band 10-450 is copied whole (it reaches Direct2D's
  // bitmap in more than one slice), 150 shows; 5 and 470 never do, and the
  // lines outside the band keep what they showed. Anything that redraws the
  // whole window meanwhile (a late activation on a busy machine) shows 5 and
  // 470 as well: then the round is tried again with other colours, and a
  // driver that shows more than the band fails every round.
  ::testing::AssertionResult shown = ::testing::AssertionFailure();
  for (uint32_t round = 0; round < 3 && !shown; ++round) {
    const uint32_t old_colour = 0x00102030u + round * 0x10101, new_colour = 0x00FFEE00u - round;
    auto before = [&](int32_t, int32_t y) { return old_colour + static_cast<uint32_t>(y); };
    draw(before);
    ASSERT_TRUE(shows(expected_image(640, 480, before), 640, 480));
    if (round == 0) {
      ASSERT_TRUE(driver().settled());
    }
    gfx::lock_screen();
    for (int32_t y : {5, 10, 150, 450, 470}) {
      auto* line =
          reinterpret_cast<uint32_t*>(screen_mode->visible_buffer + y * screen_mode->pitch);
      for (int32_t x = 0; x < 640; ++x) line[x] = new_colour + static_cast<uint32_t>(x & 0xFF);
    }
    screen_mode->dirty[450] = 1;
    gfx::unlock_screen(10, 10);
    const bool band = driver().copies_band;
    shown = shows(expected_image(640, 480,
                                 [&](int32_t x, int32_t y) {
                                   if (y == 10 || y == 450 || (band && y == 150))
                                     return new_colour + static_cast<uint32_t>(x & 0xFF);
                                   return before(x, y);
                                 }),
                  640, 480);
  }
  EXPECT_TRUE(shown);
}

// A mode wider than the screen is shown reduced into a window that fits:
// every window pixel the average of the framebuffer pixels it covers, within
// one level. The reduction follows changed lines, and a paletted mode's
// palette; a 16-bit mode's pixels are widened as elsewhere.
TEST_P(WindowDrivers, ReducedWindowsFollowTheirLinesAndPalette) {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  if (bits < 24) GTEST_SKIP() << "a " << bits << "-bit screen cannot show one level";
  const int32_t width = 2 * GetSystemMetrics(SM_CXSCREEN) + 10, height = 64;
  // Waits until the window shows the reduction of `pixel` within one level.
  auto shows_reduced = [&](auto pixel) -> ::testing::AssertionResult {
    const RECT area = client();
    const int32_t w = area.right, h = area.bottom;
    if (w >= width || h >= height || w < 1 || h < 1)
      return ::testing::AssertionFailure() << "client area " << w << " x " << h;
    const std::vector<double> expected = area_average::reference(width, height, w, h, pixel);
    area_average::Error error;
    const bool matched = wait_until(
        [&] {
          std::vector<uint32_t> shown;
          if (driver().on_screen) {
            POINT origin = {0, 0};
            ClientToScreen(window_state.hwnd, &origin);
            shown = gdi_support::read_screen(origin.x, origin.y, w, h);
          } else {
            shown = gdi_support::read_client(w, h);
          }
          error = area_average::error_of(expected, w, h, [&](int32_t x, int32_t y) {
            return shown[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
          });
          return error.within(1.0, 1.0);
        },
        driver().limit_ms);
    if (matched) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error.text();
  };

  ASSERT_EQ(gfx::set_mode_by_size(width, height, 32, 1, 0, 0), 0);
  ASSERT_TRUE(driver().presenting());
  draw(pattern32);
  EXPECT_TRUE(shows_reduced(shown32));
  ASSERT_TRUE(driver().settled());
  // Lines 20 to 23 change: the window rows they reach follow.
  gfx::lock_screen();
  for (int32_t y = 20; y < 24; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(screen_mode->visible_buffer + y * screen_mode->pitch);
    for (int32_t x = 0; x < width; ++x) line[x] = 0x00FFFFFFu - static_cast<uint32_t>(x & 0xFF);
  }
  gfx::unlock_screen(20, 23);
  EXPECT_TRUE(shows_reduced([](int32_t x, int32_t y) {
    return y >= 20 && y < 24 ? 0x00FFFFFFu - static_cast<uint32_t>(x & 0xFF) : shown32(x, y);
  }));
  gfx::close_screen();

  ASSERT_EQ(gfx::set_mode_by_size(width, height, 8, 1, 0, 0), 0);
  ASSERT_TRUE(driver().presenting());
  draw(index8);
  EXPECT_TRUE(shows_reduced([](int32_t x, int32_t y) { return builtin_colour(index8(x, y)); }));
  gfx::change_palette(8, 0xFF, 0xFF, 0xFF);
  EXPECT_TRUE(shows_reduced([](int32_t x, int32_t y) {
    const uint32_t index = index8(x, y);
    return index == 8 ? 0xFFFFFFu : builtin_colour(index);
  }));
  gfx::close_screen();

  ASSERT_EQ(gfx::set_mode_by_size(width, height, 16, 1, 0, 0), 0);
  ASSERT_TRUE(driver().presenting());
  draw(word565);
  EXPECT_TRUE(shows_reduced(shown565));
}

INSTANTIATE_TEST_SUITE_P(Drivers, WindowDrivers, ::testing::Values(&GDI, &DIRECTX, &DIRECT2D),
                         [](const ::testing::TestParamInfo<const WindowDriver*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
