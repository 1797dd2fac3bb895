// A shaped 32-bit window (request flag 0x10) for the end-to-end tests: a
// backing window of one colour, and over it the graphics window showing
// SHAPED_WIDTH x SHAPED_HEIGHT pixels of a pattern with magenta holes, with
// the display driver the set-up chooses (VIRIZ is honoured). It prints the
// name of that driver and waits until a key is pressed or the window's
// close button is clicked.
//
// The pattern, the backing colour and the title are shared with the test
// that looks at the screen (tests/e2e/probes/shaped_window.h).
#include "tests/e2e/probes/shaped_window.h"

#include <windows.h>

#include <cstdio>

#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/text.h"

namespace {

LRESULT CALLBACK backing_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// The backing window, centred as the graphics window will be, larger than it.
HWND make_backing() {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = backing_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hbrBackground = CreateSolidBrush(
      RGB(shaped::BACKING >> 16, (shaped::BACKING >> 8) & 0xFF, shaped::BACKING & 0xFF));
  window_class.lpszClassName = "brindle_shaped_backing";
  if (!RegisterClassA(&window_class)) return nullptr;
  const int width = shaped::WIDTH * 3, height = shaped::HEIGHT * 3;
  HWND window = CreateWindowExA(0, window_class.lpszClassName, "backing", WS_POPUP | WS_VISIBLE,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                                nullptr, nullptr, window_class.hInstance, nullptr);
  if (window) UpdateWindow(window);
  return window;
}

}  // namespace

int main() {
  HWND backing = make_backing();
  if (!backing) return 2;
  gfx::set_title(rt::literal(shaped::TITLE));
  if (gfx::set_mode_by_size(shaped::WIDTH, shaped::HEIGHT, 32, 1, gfx::REQUEST_SHAPED, 0) != 0)
    return 1;
  std::printf("%s\n", gfx::screen_mode->driver->name);
  std::fflush(stdout);

  gfx::lock_screen();
  for (int32_t y = 0; y < shaped::HEIGHT; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(gfx::screen_mode->visible_buffer +
                                             static_cast<size_t>(y) * gfx::screen_mode->pitch);
    for (int32_t x = 0; x < shaped::WIDTH; ++x) line[x] = shaped::pixel(x, y);
  }
  gfx::unlock_screen(-1, -1);

  // The backing window is this thread's: its messages are served here.
  while (!gfx::key_hit_flag.load()) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(10);
  }
  gfx::close_screen();
  DestroyWindow(backing);
  return 0;
}
