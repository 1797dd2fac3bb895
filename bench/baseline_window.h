// The window of the start-up benchmark's baseline programs (minimal-window,
// minimal-d2d-window): framed like the viewer's, its client area W x H,
// centred on the screen, ended by the first key or the close button.
#pragma once

#include <windows.h>

namespace baseline {

// Pixels as the screen has them, as the viewer's manifest asks: a program
// that is not DPI aware sees a scaled desktop smaller than it is. Looked up,
// as Windows XP lacks it.
inline void become_dpi_aware() {
  using SetProcessDpiAwareFn = BOOL(WINAPI*)();
  if (const auto set = reinterpret_cast<SetProcessDpiAwareFn>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware"))))
    set();
}

// Everything but painting: the paint covers the whole client area, and the
// first key or the close button ends the program.
inline LRESULT CALLBACK handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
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

// A window of class `class_name` (registered here with `procedure`) whose
// client area is width x height, not yet shown; nullptr on failure.
inline HWND make_window(WNDPROC procedure, const char* class_name, const char* title, int width,
                        int height) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.lpszClassName = class_name;
  if (!RegisterClassA(&window_class)) return nullptr;

  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  RECT outer = {0, 0, width, height};
  AdjustWindowRect(&outer, style, FALSE);
  const int outer_width = outer.right - outer.left, outer_height = outer.bottom - outer.top;
  return CreateWindowExA(0, class_name, title, style,
                         (GetSystemMetrics(SM_CXSCREEN) - outer_width) / 2,
                         (GetSystemMetrics(SM_CYSCREEN) - outer_height) / 2, outer_width,
                         outer_height, nullptr, nullptr, instance, nullptr);
}

// Shows the window and serves it until it is closed.
inline void show_and_serve(HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace baseline
