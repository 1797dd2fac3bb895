// The DirectDraw driver in full screen, for real: run on a display whose
// screen has exactly the display mode that the driver will set (the
// platform here sets no other). Arguments: the framebuffer's width, height
// and depth, and the number of display lines expected above the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/win32/ddraw.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "tests/gfx/test_drivers.h"
#include "tests/gfx/win32/gdi_support.h"
#include "tests/test_support.h"

namespace {

using gdi_support::wait_until;
using gfx::screen_mode;
using gfx::win32::DDRAW_PLATFORM;
using gfx::win32::ddraw_state;
using gfx::win32::window_state;

struct Request {
  int32_t width, height, depth, offset;
};

Request request() {
  if (test_arguments.size() < 4) return {0, 0, 0, 0};
  return {std::atoi(test_arguments[0].c_str()), std::atoi(test_arguments[1].c_str()),
          std::atoi(test_arguments[2].c_str()), std::atoi(test_arguments[3].c_str())};
}

// A framebuffer pixel and what the screen shows of it, cut to the
// screen's depth: the screen of 16 bits keeps 5-6-5.
uint32_t pixel(int32_t x, int32_t y, int32_t depth) {
  const uint32_t colour =
      (((x * 37 + y * 11) & 0xFF) << 16) | (((x * 5 + y * 3) & 0xFF) << 8) | ((x ^ (y * 3)) & 0xFF);
  if (depth != 16) return colour | static_cast<uint32_t>(x + y) << 24;
  return ((colour >> 8) & 0xF800) | ((colour >> 5) & 0x07E0) | ((colour >> 3) & 0x001F);
}

uint32_t cut(uint32_t colour, int32_t bits_per_pixel) {
  return bits_per_pixel == 16 ? colour & 0xF8FCF8 : colour & 0xFFFFFF;
}

uint32_t expected(int32_t x, int32_t y, int32_t depth) {
  const uint32_t p = pixel(x, y, depth);
  if (depth != 16) return p & 0xFFFFFF;
  return ((p >> 11) << 19) | (((p >> 5) & 63) << 10) | ((p & 31) << 3);
}

// The order of the calls made while leaving full screen.
std::vector<std::string> leaving;
gfx::win32::DdrawPlatform recording() {
  gfx::win32::DdrawPlatform calls = DDRAW_PLATFORM;
  calls.clear = [](IDirectDrawSurface* primary) {
    leaving.push_back("clear");
    return DDRAW_PLATFORM.clear(primary);
  };
  calls.restore_display_mode = [](IDirectDraw2* ddraw) {
    leaving.push_back("restore display mode");
    return DDRAW_PLATFORM.restore_display_mode(ddraw);
  };
  return calls;
}

class FullScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 4u) << "usage: ddraw_full_screen WIDTH HEIGHT DEPTH OFFSET";
    test_drivers::set_viriz("DirectX");
  }
  void TearDown() override {
    gfx::close_screen();
    gfx::win32::ddraw_platform = &DDRAW_PLATFORM;
    test_drivers::set_viriz(nullptr);
  }
};

::testing::AssertionResult screen_shows(const Request& r, int32_t bits_per_pixel) {
  std::vector<uint32_t> want;
  for (int32_t y = 0; y < r.height; ++y)
    for (int32_t x = 0; x < r.width; ++x)
      want.push_back(cut(expected(x, y, r.depth), bits_per_pixel));
  std::vector<uint32_t> shown;
  const bool same = wait_until([&] {
    shown = gdi_support::read_screen(0, r.offset, r.width, r.height);
    for (uint32_t& p : shown) p = cut(p, bits_per_pixel);
    return shown == want;
  });
  if (same) return ::testing::AssertionSuccess();
  const int64_t i = gdi_support::first_difference(shown, want);
  return ::testing::AssertionFailure()
         << "pixel (" << i % r.width << ", " << i / r.width << ") shows " << std::hex
         << shown[static_cast<size_t>(i)] << ", expected " << want[static_cast<size_t>(i)];
}

TEST_F(FullScreen, ShowsTheFramebufferExactlyAndSwitchesToAWindowAndBack) {
  const Request r = request();
  HDC screen = GetDC(nullptr);
  const int32_t bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);

  ASSERT_EQ(gfx::set_mode_by_size(r.width, r.height, r.depth, 1, gfx::REQUEST_FULL_SCREEN, 0), 0);
  ASSERT_EQ(screen_mode->driver, &gfx::win32::ddraw_driver);
  ASSERT_NE(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_EQ(ddraw_state.letterbox_offset, r.offset);
  EXPECT_EQ(ddraw_state.back, ddraw_state.primary);  // converted straight into the visible surface
  EXPECT_FALSE(GetWindowLongA(window_state.hwnd, GWL_STYLE) & WS_CAPTION);

  gfx::lock_screen();
  for (int32_t y = 0; y < r.height; ++y)
    for (int32_t x = 0; x < r.width; ++x) {
      uint8_t* line = screen_mode->visible_buffer + static_cast<size_t>(y) * screen_mode->pitch;
      if (screen_mode->bytes_per_pixel == 2)
        reinterpret_cast<uint16_t*>(line)[x] = static_cast<uint16_t>(pixel(x, y, r.depth));
      else
        reinterpret_cast<uint32_t*>(line)[x] = pixel(x, y, r.depth);
    }
  gfx::unlock_screen(-1, -1);
  EXPECT_TRUE(screen_shows(r, bits));

  // Alt+Enter: a window (with its frame) in the middle of the screen.
  ASSERT_TRUE(wait_until([] { return window_state.is_active == 1; }));
  SendMessageA(window_state.hwnd, WM_SYSKEYDOWN, VK_RETURN, (1 << 29) | (0x1C << 16) | 1);
  ASSERT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  ASSERT_TRUE(ddraw_state.ddraw && ddraw_state.back && ddraw_state.back != ddraw_state.primary);
  EXPECT_EQ(ddraw_state.letterbox_offset, 0);
  EXPECT_TRUE(GetWindowLongA(window_state.hwnd, GWL_STYLE) & WS_CAPTION);

  // And back, with the picture drawn again from the framebuffer.
  ASSERT_TRUE(wait_until([] { return window_state.is_active == 1; }));
  SendMessageA(window_state.hwnd, WM_SYSKEYDOWN, VK_RETURN, (1 << 29) | (0x1C << 16) | 1);
  ASSERT_NE(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_EQ(ddraw_state.letterbox_offset, r.offset);
  EXPECT_TRUE(screen_shows(r, bits));

  // Leaving full screen clears the screen before the display mode goes back.
  static const gfx::win32::DdrawPlatform record = recording();
  gfx::win32::ddraw_platform = &record;
  gfx::close_screen();
  EXPECT_EQ(leaving, (std::vector<std::string>{"clear", "restore display mode"}));
}

}  // namespace
