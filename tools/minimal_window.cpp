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
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fill that the benchmark waits for: red 0x2A, green 0x7F, blue 0x5C.
constexpr COLORREF FILL = RGB(0x2A, 0x7F, 0x5C);
constexpr char TITLE[] = "Minimal window";

HBRUSH fill_brush;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      FillRect(dc, &paint.rcPaint, fill_brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_KEYDOWN:
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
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

int screen() {
  HWND window = CreateWindowExA(0, "STATIC", TITLE, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!window) return 1;
  std::printf("%dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  DestroyWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--class-of") == 0) return class_of(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--screen") == 0) return screen();
  const int width = argc == 3 ? std::atoi(argv[1]) : 0;
  const int height = argc == 3 ? std::atoi(argv[2]) : 0;
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr,
                 "usage: minimal-window W H | minimal-window --class-of TITLE | "
                 "minimal-window --screen\n");
    return 2;
  }

  HINSTANCE instance = GetModuleHandleA(nullptr);
  fill_brush = CreateSolidBrush(FILL);
  WNDCLASSA window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.lpszClassName = "minimal_window";
  if (!RegisterClassA(&window_class)) return 1;

  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  RECT outer = {0, 0, width, height};
  AdjustWindowRect(&outer, style, FALSE);
  const int outer_width = outer.right - outer.left, outer_height = outer.bottom - outer.top;
  HWND window = CreateWindowExA(0, window_class.lpszClassName, TITLE, style,
                                (GetSystemMetrics(SM_CXSCREEN) - outer_width) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - outer_height) / 2, outer_width,
                                outer_height, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DeleteObject(fill_brush);
  return 0;
}
