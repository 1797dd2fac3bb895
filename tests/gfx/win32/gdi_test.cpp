// The GDI display driver's own cases, seen from outside (what every window
// driver must show is window_drivers_test.cpp's): its place in the list, its
// refusals, shaped windows and their blitter, and its list of modes.
#include <gtest/gtest.h>
#include <process.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "tests/gfx/test_drivers.h"
#include "tests/gfx/win32/gdi_support.h"

namespace {

using gdi_support::draw;
using gdi_support::GdiMode;
using gfx::screen_mode;
using gfx::win32::window_state;

// Names the driver through set_viriz before opening a mode with no request flags, so the mode must
// land on gdi_driver with a visible window even though other drivers precede it in the list. The
// name is reset to nullptr only after close_screen, so later tests choose their driver as usual.
TEST(GdiDriver, IsChosenWhenNamedThoughOthersComeFirst) {
  test_drivers::set_viriz("gdi");
  ASSERT_EQ(gfx::set_mode_by_size(32, 16, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_mode->driver, &gfx::win32::gdi_driver);
  EXPECT_STREQ(screen_mode->driver->name, "GDI");
  EXPECT_TRUE(IsWindowVisible(window_state.hwnd));
  gfx::close_screen();
  test_drivers::set_viriz(nullptr);
}

TEST(GdiDriver, RefusesOpenGlWindowsAndClosesCleanlyAfterwards) {
  // The OpenGL request makes open return -1 before anything is set up: no window handle, no window
  // thread, and is_running still 0.
  EXPECT_EQ(gfx::win32::gdi_driver.open("refused", 64, 48, 32, 0, gfx::REQUEST_OPENGL), -1);
  EXPECT_EQ(window_state.is_running, 0);
  EXPECT_EQ(window_state.hwnd, nullptr);
  EXPECT_EQ(gfx::win32::window_thread, nullptr);
  gfx::win32::gdi_driver.close();  // the set-up always closes a refused driver
  // Closing a driver whose open was refused must not mark it running.
  EXPECT_EQ(window_state.is_running, 0);
}

// The backing window behind a shaped window, on a thread of its own that
// serves its messages.
struct Backing {
  // Background brush of the backing class. Where the shaped window leaves holes, the screen is
  // expected to show this colour, written 0x2040C0 in read_screen's order.
  static constexpr COLORREF COLOUR = RGB(0x20, 0x40, 0xC0);
  HANDLE thread = nullptr;
  // Set by run once the window exists. The constructor waits on it so that window is filled in, or
  // is still null if creation failed, before a test reads it.
  HANDLE ready = nullptr;
  DWORD thread_id = 0;
  HWND window = nullptr;

  // Registers a class whose background is the solid colour, then creates a 400 x 400 popup centred
  // on the primary screen. It paints the popup, signals ready and serves messages until WM_QUIT.
  // Cleanup runs on this same thread because only the creating thread may destroy a window. The
  // brush is deleted only after the class that uses it is unregistered.
  static unsigned __stdcall run(void* self_pointer) {
    auto* self = static_cast<Backing*>(self_pointer);
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = CreateSolidBrush(COLOUR);
    window_class.lpszClassName = "brindle_test_backing";
    RegisterClassA(&window_class);
    const int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    self->window =
        CreateWindowExA(0, "brindle_test_backing", "backing", WS_POPUP | WS_VISIBLE, sw / 2 - 200,
                        sh / 2 - 200, 400, 400, nullptr, nullptr, window_class.hInstance, nullptr);
    UpdateWindow(self->window);
    SetEvent(self->ready);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    DestroyWindow(self->window);
    UnregisterClassA("brindle_test_backing", window_class.hInstance);
    DeleteObject(window_class.hbrBackground);
    return 0;
  }

  Backing() {
    ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The object itself is the thread's argument, so run fills in window. GetThreadId gives the id
    // the destructor posts WM_QUIT to, since the loop reads messages for the whole thread rather
    // than for one window.
    thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, this, 0, nullptr));
    unsigned id = GetThreadId(thread);
    thread_id = id;
    // Waits at most ten seconds. The constructor returns either way, and the test's check of
    // window catches a failure.
    WaitForSingleObject(ready, 10000);
  }
  ~Backing() {
    // Ending the loop lets run destroy its window and class before the handles are closed.
    PostThreadMessageA(thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(ready);
  }
};

// Magenta 0xFF00FF fills the 4 x 4 cells where x/4 + y/4 is even. Its top byte is 0, 0x7F or 0xFE,
// taken from x % 3, so (2, 1) gives 0xFEFF00FF. Other cells add x * 4 + y, at most 179, to
// 0x336600, so (5, 0) gives 0x336614.
uint32_t shaped_pixel(int32_t x, int32_t y) {
  // Holes in a checkerboard, with different top bytes.
  if (((x / 4) + (y / 4)) % 2 == 0) return (static_cast<uint32_t>(x % 3) * 0x7F) << 24 | 0xFF00FF;
  return 0x00336600u | static_cast<uint32_t>(x * 4 + y);
}

// The backing window opens first, and holes can show its colour only where it lies under the 40 x
// 24 shaped window. The shaped window must be layered and have no caption.
TEST_F(GdiMode, ShapedWindowShowsMagentaAsHoles) {
  Backing backing;
  ASSERT_NE(backing.window, nullptr);
  ASSERT_EQ(gfx::set_mode_by_size(40, 24, 32, 1, gfx::REQUEST_SHAPED, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  EXPECT_TRUE(GetWindowLongA(window_state.hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_FALSE(GetWindowLongA(window_state.hwnd, GWL_STYLE) & WS_CAPTION);
  draw(shaped_pixel);

  POINT origin = {0, 0};
  ClientToScreen(window_state.hwnd, &origin);
  std::vector<uint32_t> expected;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      // With the top byte masked, magenta of any top byte becomes the backing colour; every other
      // pixel is expected exactly as drawn.
      const uint32_t p = shaped_pixel(x, y) & 0xFFFFFF;
      expected.push_back(p == 0xFF00FF ? 0x2040C0u : p);
    }
  std::vector<uint32_t> screen;
  // wait_until repeats the read until it matches, and screen keeps the last read for the failure
  // message.
  const bool same = gdi_support::wait_until([&] {
    screen = gdi_support::read_screen(origin.x, origin.y, 40, 24);
    return screen == expected;
  });
  // first_difference gives -1 when the two are equal. Otherwise i % 40 and i / 40 locate the
  // pixel, so i = 45 is (5, 1).
  const int64_t i = gdi_support::first_difference(screen, expected);
  EXPECT_TRUE(same) << "pixel (" << i % 40 << ", " << i / 40 << ") shows " << std::hex
                    << (i >= 0 ? screen[static_cast<size_t>(i)] : 0) << ", expected "
                    << (i >= 0 ? expected[static_cast<size_t>(i)] : 0);
}

// copy_clear_alpha is expected to write each dirty framebuffer line to both of its display lines
// (line repeat 2). It must drop the top byte and leave the pitch padding and the clean lines
// untouched.
TEST(GdiBlitter, CopyClearAlphaCopiesChangedLinesWithoutTheTopByte) {
  // The null driver: a mode in memory only, 5 x 3 pixels, lines repeated.
  ASSERT_EQ(gfx::set_screen_mode(-1, 5, 3, 32, 2, 1, 0, 3, 0, gfx::REQUEST_NULL_DRIVER, 0, 0), 0);
  gfx::ScreenMode* mode = screen_mode;
  auto* pixels = reinterpret_cast<uint32_t*>(mode->visible_buffer);
  // Odd pixels carry top byte 0xC0, which the copy must strip. Pixel 11 is 0xC0FF010A and should
  // appear as 0xFF010A.
  for (int32_t i = 0; i < 15; ++i)
    pixels[i] = 0xC0000000u * static_cast<uint32_t>(i % 2) + 0xFF00FFu + static_cast<uint32_t>(i);
  std::memset(mode->dirty, 0, 6);
  mode->dirty[0] = 1;
  mode->dirty[2] = 1;

  constexpr int32_t PITCH = 24;  // 20 bytes of pixels and 4 that must stay
  // The 0xAA fill marks every word the copy did not touch.
  std::vector<uint32_t> display(6 * PITCH / 4, 0xAAAAAAAAu);
  gfx::win32::copy_clear_alpha(reinterpret_cast<uint8_t*>(display.data()), PITCH);

  for (int32_t d = 0; d < 6; ++d) {
    const int32_t line = d / 2;
    for (int32_t x = 0; x < 6; ++x) {
      const uint32_t got = display[static_cast<size_t>(d * 6 + x)];
      // Word 5 of each display line is padding, and display line d shows framebuffer line d / 2.
      const bool copied = x < 5 && (line == 0 || line == 2);
      const uint32_t want = copied ? pixels[line * 5 + x] & 0xFFFFFF : 0xAAAAAAAAu;
      EXPECT_EQ(got, want) << "display line " << d << ", x " << x;
    }
  }
  gfx::close_screen();
}

// count starts at -1, so a call that leaves it unset fails the size check. A count of zero or less
// builds an empty vector, and the returned block is released with std::free.
std::vector<uint32_t> listed(int32_t depth) {
  int32_t count = -1;
  uint32_t* modes = gfx::win32::gdi_driver.list_modes(depth, &count);
  std::vector<uint32_t> result(modes, modes + (count > 0 ? count : 0));
  std::free(modes);
  EXPECT_EQ(count, static_cast<int32_t>(result.size()));
  return result;
}

// Depths 24 and 32 must give one list, and 15 and 16 another. Each entry packs width << 16 |
// height, so 1920 x 1080 is 0x07800438.
TEST(GdiDriver, ListsDisplayModesCountingNeighbouringDepthsAsOne) {
  const std::vector<uint32_t> deep = listed(32);
  ASSERT_FALSE(deep.empty());
  EXPECT_EQ(listed(24), deep);
  EXPECT_EQ(listed(16), listed(15));

  // The desktop's own size is among the 32-bit modes, and every entry is one
  // the display enumerates at a qualifying depth.
  const uint32_t desktop = (static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)) << 16) |
                           static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN));
  EXPECT_NE(std::find(deep.begin(), deep.end(), desktop), deep.end());
  std::set<uint32_t> enumerated;
  DEVMODEA display = {};
  display.dmSize = sizeof display;
  // Indices run upward until EnumDisplaySettingsA fails, and only 24- and 32-bit settings are
  // collected. The check below needs every listed entry among them, not every enumerated size in
  // the list.
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &display); ++i)
    if (display.dmBitsPerPel == 24 || display.dmBitsPerPel == 32)
      enumerated.insert((display.dmPelsWidth << 16) | display.dmPelsHeight);
  for (uint32_t entry : deep) EXPECT_TRUE(enumerated.count(entry)) << std::hex << entry;
}

}  // namespace
