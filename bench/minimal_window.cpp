// The smallest Windows program that shows a window: the baseline of the
// start-up benchmark. Plain Win32 on one thread: a class, a window framed
// like the viewer's whose client area is W x H, a solid fill on every paint,
// and a message loop that ends at the first key or at the close button.
// Usage: minimal-window W H
//
// It also answers two questions that only a Windows program can: which class
// a top-level window belongs to, and whether windows can be made yet.
// Usage: minimal-window --class-of TITLE  (prints the class name, exit 0;
// exit 1 when no top-level window has that title)
// Usage: minimal-window --screen  (makes a window without showing it and
// prints the screen's size as WxH, exit 0; exit 1 when no window can be
// made: under Wine, while the session's desktop is not up yet)
// Usage: minimal-window --hold  (makes a window without showing it, prints
// "held" and serves it until the session ends, so that Wine keeps the
// session's desktop up; exit 1 when no window can be made)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/baseline_window.h"

namespace {

// The fill that the benchmark waits for: red 0x2A, green 0x7F, blue 0x5C.
constexpr COLORREF FILL = RGB(0x2A, 0x7F, 0x5C);
constexpr char TITLE[] = "Minimal window";

HBRUSH fill_brush;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return baseline::handle_message(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  FillRect(dc, &paint.rcPaint, fill_brush);
  EndPaint(window, &paint);
  return 0;
}

int class_of(const char* title) {
  HWND window = FindWindowA(nullptr, title);
  if (!window) return 1;
  char name[256];
  const int length = GetClassNameA(window, name, sizeof name);
  if (length <= 0) return 1;
  std::fwrite(name, 1, static_cast<size_t>(length), stdout);
  std::fputc('\n', stdout);
  return 0;
}

HWND hidden_window(const char* title) {
  return CreateWindowExA(0, "STATIC", title, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

int screen() {
  HWND window = hidden_window(TITLE);
  if (!window) return 1;
  std::printf("%dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  DestroyWindow(window);
  return 0;
}

int hold() {
  if (!hidden_window("Desktop keeper")) return 1;
  std::puts("held");
  std::fflush(stdout);
  // Messages sent to every window (a display mode change, say) are answered.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  baseline::become_dpi_aware();
  if (argc == 3 && std::strcmp(argv[1], "--class-of") == 0) return class_of(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--screen") == 0) return screen();
  if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) return hold();
  const int width = argc == 3 ? std::atoi(argv[1]) : 0;
  const int height = argc == 3 ? std::atoi(argv[2]) : 0;
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr,
                 "usage: minimal-window W H | minimal-window --class-of TITLE | "
                 "minimal-window --screen | minimal-window --hold\n");
    return 2;
  }

  fill_brush = CreateSolidBrush(FILL);
  HWND window = baseline::make_window(window_procedure, "minimal_window", TITLE, width, height);
  if (!window) return 1;
  baseline::show_and_serve(window);
  DeleteObject(fill_brush);
  return 0;
}
