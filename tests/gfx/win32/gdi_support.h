// Helpers of the window core and display driver tests: opening a mode
// through the normal set-up, drawing test pictures, waiting for the window
// thread, and reading back what the window or the screen really shows.
#pragma once

#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "tests/gfx/test_drivers.h"

namespace gdi_support {

// Fills the visible page inside one screen lock, marking every line.
template <typename Pixel>
void draw(Pixel pixel) {
  gfx::lock_screen();
  gfx::ScreenMode* mode = gfx::screen_mode;
  for (int32_t y = 0; y < mode->height; ++y) {
    uint8_t* line = mode->visible_buffer + static_cast<size_t>(y) * mode->pitch;
    for (int32_t x = 0; x < mode->width; ++x) {
      const uint32_t value = pixel(x, y);
      switch (mode->bytes_per_pixel) {
        case 1:
          line[x] = static_cast<uint8_t>(value);
          break;
        case 2:
          reinterpret_cast<uint16_t*>(line)[x] = static_cast<uint16_t>(value);
          break;
        default:
          reinterpret_cast<uint32_t*>(line)[x] = value;
          break;
      }
    }
  }
  gfx::unlock_screen(-1, -1);
}

// The 0x00RRGGBB pixels that `shown` gives for a width x height picture,
// top line first.
template <typename Shown>
std::vector<uint32_t> expected_image(int32_t width, int32_t height, Shown shown) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) pixels.push_back(shown(x, y));
  return pixels;
}

// A different colour almost everywhere, with a top byte that must not show.
inline uint32_t pattern32(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x * 7 + y) << 24) | (((x * 37 + y * 11) & 0xFF) << 16) |
         (((x * 5 + y * 3) & 0xFF) << 8) | ((x ^ (y * 3)) & 0xFF);
}

// Colour `index` of the built-in 256-entry palette, as 0x00RRGGBB.
inline uint32_t builtin_colour(uint32_t index) {
  const uint8_t* rgb = gfx::builtin_palettes[3].rgb + 3 * index;
  return (static_cast<uint32_t>(rgb[0]) << 16) | (rgb[1] << 8) | rgb[2];
}
inline uint32_t index8(int32_t x, int32_t y) { return static_cast<uint32_t>(x + 3 * y) & 0xFF; }

// 5-6-5 words that tell the channels apart, including green values whose
// lowest bit is the only one set or the only one clear.
constexpr uint16_t WORDS565[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0020, 0x07C0,
                                 0x8410, 0x4208, 0xA554, 0x1234, 0xFEDC, 0x0000};
inline uint32_t word565(int32_t x, int32_t y) {
  return WORDS565[static_cast<size_t>(x + y) % (sizeof WORDS565 / sizeof WORDS565[0])];
}

// Polls `done` every few milliseconds until it holds or `limit_ms` passed;
// the limit is only a guard against hanging, far above what a pass needs.
template <typename Done>
bool wait_until(Done done, DWORD limit_ms = 5000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start > limit_ms) return done();
    Sleep(5);
  }
}

// 0x00RRGGBB pixels of a width x height area of `dc` at (x, y), top line
// first, read through a 32-bit top-down DIB section.
inline std::vector<uint32_t> read_pixels(HDC dc, int32_t x, int32_t y, int32_t width,
                                         int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory && bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
    GdiFlush();
    const auto* source = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = source[i] & 0x00FFFFFF;
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  return pixels;
}

// What the graphics window's client area shows.
inline std::vector<uint32_t> read_client(int32_t width, int32_t height) {
  HWND window = gfx::win32::window_state.hwnd;
  HDC dc = GetDC(window);
  std::vector<uint32_t> pixels = read_pixels(dc, 0, 0, width, height);
  ReleaseDC(window, dc);
  return pixels;
}

// What the screen shows in a rectangle (windows above and below composed).
inline std::vector<uint32_t> read_screen(int32_t x, int32_t y, int32_t width, int32_t height) {
  HDC dc = GetDC(nullptr);
  std::vector<uint32_t> pixels = read_pixels(dc, x, y, width, height);
  ReleaseDC(nullptr, dc);
  return pixels;
}

// Index of the first pixel that differs, or -1.
inline int64_t first_difference(const std::vector<uint32_t>& shown,
                                const std::vector<uint32_t>& expected) {
  if (shown.size() != expected.size()) return 0;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != expected[i]) return static_cast<int64_t>(i);
  return -1;
}

// Waits until `read()` gives `expected`, lines of `width` pixels.
template <typename Read>
::testing::AssertionResult shows_with(Read read, const std::vector<uint32_t>& expected,
                                      int32_t width, DWORD limit_ms = 5000) {
  std::vector<uint32_t> shown;
  const bool same = wait_until(
      [&] {
        shown = read();
        return first_difference(shown, expected) < 0;
      },
      limit_ms);
  if (same) return ::testing::AssertionSuccess();
  const int64_t i = first_difference(shown, expected);
  char text[160];
  std::snprintf(text, sizeof text, "pixel (%d, %d) shows %06X, expected %06X",
                static_cast<int>(i % width), static_cast<int>(i / width),
                static_cast<unsigned>(shown[static_cast<size_t>(i)]),
                static_cast<unsigned>(expected[static_cast<size_t>(i)]));
  return ::testing::AssertionFailure() << text;
}

// Waits until the client area shows `expected` (width x height).
inline ::testing::AssertionResult shows(const std::vector<uint32_t>& expected, int32_t width,
                                        int32_t height, DWORD limit_ms = 5000) {
  return shows_with([&] { return read_client(width, height); }, expected, width, limit_ms);
}

// Waits until the screen shows `expected` where the client area lies: the
// way to see what DirectDraw presents, which is not in the window's own
// bitmap.
inline ::testing::AssertionResult screen_shows(const std::vector<uint32_t>& expected, int32_t width,
                                               int32_t height) {
  return shows_with(
      [&] {
        POINT origin = {0, 0};
        ClientToScreen(gfx::win32::window_state.hwnd, &origin);
        return read_screen(origin.x, origin.y, width, height);
      },
      expected, width);
}

// Runs `body` on a thread of its own and waits for it; a body that does not
// end within a generous limit is a deadlock, which would also hang every
// later test, so the program ends there.
template <typename Body>
void run_or_give_up(Body body, const char* what) {
  struct Call {
    Body* body;
    static unsigned __stdcall run(void* call) {
      (*static_cast<Call*>(call)->body)();
      return 0;
    }
  } call{&body};
  HANDLE thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Call::run, &call, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  if (WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%s did not finish: deadlock\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  CloseHandle(thread);
}

// Waits until the new window is the active, foreground window and has
// presented everything: its activation and first paints, which arrive
// late on a busy machine, redraw the whole picture and move the pointer
// clip, so a test that watches single lines or the clip starts after them.
inline bool settled() {
  const gfx::ScreenMode* mode = gfx::screen_mode;
  return wait_until([mode] {
    if (!gfx::win32::window_state.is_active ||
        GetForegroundWindow() != gfx::win32::window_state.hwnd)
      return false;
    for (int32_t y = 0; y < mode->height * mode->line_repeat; ++y)
      if (mode->dirty[y]) return false;
    return true;
  });
}

// Each test opens its own mode through the normal set-up with the GDI
// driver named first, and closes it at the end.
class GdiMode : public ::testing::Test {
 protected:
  void SetUp() override { test_drivers::set_viriz("GDI"); }
  void TearDown() override {
    gfx::close_screen();
    test_drivers::set_viriz(nullptr);
  }
  static bool gdi_is_open() {
    return gfx::screen_mode && gfx::screen_mode->driver == &gfx::win32::gdi_driver &&
           gfx::win32::window_state.hwnd;
  }
  // A mode is open with the driver of that name, and its window.
  static bool driver_is_open(const char* driver) {
    return gfx::screen_mode && std::strcmp(gfx::screen_mode->driver->name, driver) == 0 &&
           gfx::win32::window_state.hwnd;
  }
  static bool settled() { return gdi_support::settled(); }
};

}  // namespace gdi_support
