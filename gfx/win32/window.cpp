// The window core: opening a driver on it, the window class and thread, the
// update passes, the lock that presentation and drawing share, and the
// driver operations that are the same for every driver on it (pointer,
// title, position, palette store, vertical-retrace wait). The monitor and
// the display modes are display.cpp's.
#include "gfx/win32/window.h"

#include <process.h>

#include <cstdlib>
#include <cstring>

#include "gfx/events.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/win32/platform.h"
#include "runtime/error.h"

namespace gfx::win32 {

WindowState window_state;
PointerState pointer_state;
WindowStats window_stats;
CharacterBuffers character_buffers;
CRITICAL_SECTION window_lock;
HANDLE window_thread = nullptr;

namespace {

constexpr int32_t COORDINATE_UNCHANGED = static_cast<int32_t>(0x80000000u);
constexpr char CLASS_PREFIX[] = "kxgfxclass_";

BOOL saved_screensaver = FALSE;

// The thread that started the window core (the one that draws) and the
// window thread, so that a close knows on which thread it runs.
DWORD opening_thread_id = 0;
unsigned window_thread_id = 0;

// How long a close on a third thread waits for the window thread (see
// window_close): at least the first, and up to the second while the window
// thread is not kept waiting by the drawing thread.
constexpr DWORD OTHER_THREAD_CLOSE_WAIT_MS = 2000;
constexpr DWORD RENDERER_CLOSE_WAIT_MS = 10000;

// Waits for the window thread to end after a close on a third thread;
// whether it ended. The window thread draws a frame with the lock held, and
// a renderer's first frames can take seconds (docs/wine.md); a process that
// ends while that thread is inside its renderer can hang instead of ending. So the wait goes on
// past the first bound for as long as the lock is free or the window thread's own. Held by the
// drawing thread, which may go on drawing for as long as it likes, the lock keeps the window thread
// waiting: then the wait ends at the first bound, and the lock stays for the drawing thread. The
// thread that holds window_lock, or 0.
DWORD lock_holder() {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_lock.OwningThread));
}

bool wait_for_window_thread() {
  constexpr DWORD SLICE_MS = 20;
  for (DWORD waited = 0;; waited += SLICE_MS) {
    if (WaitForSingleObject(window_thread, SLICE_MS) == WAIT_OBJECT_0) return true;
    if (waited < OTHER_THREAD_CLOSE_WAIT_MS) continue;
    const DWORD owner = lock_holder();
    if (waited >= RENDERER_CLOSE_WAIT_MS || (owner != 0 && owner != window_thread_id)) return false;
  }
}

// "kxgfxclass_" and the record's address as 8 upper-case hexadecimal
// digits: unique per process, 19 characters.
void make_class_name(char (&name)[20]) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&window_state));
  std::memcpy(name, CLASS_PREFIX, sizeof CLASS_PREFIX - 1);
  for (int i = 0; i < 8; ++i) name[11 + i] = HEX[(address >> (28 - 4 * i)) & 0xF];
  name[19] = '\0';
}

// One presentation, with the lock held: the presenter shows what changed
// and, while the window is active, reads the keys.
void present_pass(const WindowPresenter& presenter) {
  if (ScreenMode* mode = screen_mode) {
    presenter.present(*mode, changed_band(*mode));
    if (window_state.is_active && presenter.read_keys) presenter.read_keys();
  }
  window_stats.passes = window_stats.passes + 1;
}

// The window thread: the presenter's start, its passes while the window is
// open, and its stop. The thread stops the presenter before it ends, its
// start failed or not: a window can only be destroyed by the thread that
// made it, and one that goes down with its thread leaves its surface behind.
unsigned __stdcall run_window_thread(void* ready_event) {
  WindowState& w = window_state;
  const WindowPresenter& presenter = *w.presenter;
  if (presenter.start() == 0) {
    w.is_active = 1;
    SetEvent(static_cast<HANDLE>(ready_event));
    while (w.is_running == 1) {
      if (presenter.schedule == Schedule::message_wait) {
        if (MsgWaitForMultipleObjects(0, nullptr, TRUE, 10, QS_ALLINPUT) == WAIT_OBJECT_0) {
          lock();
          drain_messages();
          unlock();
        }
        lock();
        present_pass(presenter);
        unlock();
      } else {
        Sleep(10);
        lock();
        present_pass(presenter);
        drain_messages();
        unlock();
      }
    }
  }
  presenter.stop();
  return 1;
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
  if (value > high) value = high;
  if (value < low) value = low;
  return value;
}

}  // namespace

void free_character_buffers() {
  std::free(character_buffers.wide);
  std::free(character_buffers.bytes);
  character_buffers = {};
}

int32_t open_window(const WindowPresenter& presenter, const char* title, int32_t width,
                    int32_t height, int32_t depth, int32_t refresh_rate, int32_t flags) {
  std::memset(&window_state, 0, sizeof window_state);
  if ((flags & presenter.refused_flags) ||
      (flags & presenter.required_flags) != presenter.required_flags)
    return -1;
  if (presenter.open && presenter.open(flags) != 0) return -1;
  window_state.presenter = &presenter;
  return window_start(title, width, height, depth < 8 ? 8 : depth, refresh_rate, flags);
}

Band changed_band(const ScreenMode& mode) {
  const uint8_t* dirty = mode.dirty;
  const int32_t height = dirty ? mode.height : 0;
  int32_t first = 0;
  while (first < height && !dirty[first]) ++first;
  int32_t last = height - 1;
  while (last >= first && !dirty[last]) --last;
  return {first, last};
}

int32_t window_start(const char* title, int32_t width, int32_t height, int32_t depth,
                     int32_t refresh_rate, int32_t flags) {
  WindowState& w = window_state;

  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  w.version = static_cast<int32_t>((version.dwMajorVersion << 8) | (version.dwMinorVersion & 0xFF));

  HMODULE user32 = GetModuleHandleA("USER32");
  w.set_layered_window_attributes =
      entry_point<SetLayeredWindowAttributesFn>(user32, "SetLayeredWindowAttributes");
  w.monitor_from_window = entry_point<MonitorFromWindowFn>(user32, "MonitorFromWindow");
  w.monitor_from_point = entry_point<MonitorFromPointFn>(user32, "MonitorFromPoint");
  w.flash_window_ex = entry_point<FlashWindowExFn>(user32, "FlashWindowEx");
  w.track_mouse_event = entry_point<TrackMouseEventFn>(user32, "TrackMouseEvent");
  w.get_monitor_info = entry_point<GetMonitorInfoAFn>(user32, "GetMonitorInfoA");
  w.change_display_settings_ex =
      entry_point<ChangeDisplaySettingsExAFn>(user32, "ChangeDisplaySettingsExA");

  w.monitor = nullptr;
  if (w.monitor_from_point) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    w.monitor = w.monitor_from_point(cursor, MONITOR_DEFAULTTONEAREST);
  }

  // A new window starts with no pointer history: nothing tracked, nothing
  // pressed, no position known.
  pointer_state = {};
  pointer_state.cursor_visible = 1;
  pointer_state.last_screen_x = 0xFFFF;
  w.mouse_clip = 0;
  if (!w.track_mouse_event) w.track_mouse_event = emulate_track_mouse_event;

  // The screen saver stays off while the window is up.
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saved_screensaver, 0);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);

  w.instance = GetModuleHandleA(nullptr);
  w.title = title;
  make_class_name(w.class_name);
  w.width = width;
  w.height = height;
  w.depth = depth;
  w.flags = flags;
  w.refresh_rate = refresh_rate;

  WNDCLASSA& window_class = w.window_class;
  window_class = {};
  window_class.lpfnWndProc = handle_window_message;
  window_class.hInstance = w.instance;
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.hIcon = LoadIconA(w.instance, "KX_PROGRAM_ICON");
  if (!window_class.hIcon)
    window_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  window_class.lpszClassName = w.class_name;
  window_class.style =
      (flags & REQUEST_OPENGL) ? CS_DBLCLKS : (CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
  // A failed registration shows up as a failed CreateWindowExA in the
  // driver's start.
  RegisterClassA(&window_class);

  pointer_state.wheel = 0;
  pointer_state.buttons = 0;
  w.is_running = 1;
  free_character_buffers();

  if (w.presenter->schedule == Schedule::none) return 0;

  opening_thread_id = GetCurrentThreadId();
  InitializeCriticalSection(&window_lock);
  HANDLE ready_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!ready_event) {
    DeleteCriticalSection(&window_lock);
    return -1;
  }
  const uintptr_t thread =
      _beginthreadex(nullptr, 0, run_window_thread, ready_event, 0, &window_thread_id);
  if (!thread) {
    CloseHandle(ready_event);
    DeleteCriticalSection(&window_lock);
    return -1;
  }
  window_thread = reinterpret_cast<HANDLE>(thread);

  // Either the driver's start succeeded (ready) or the thread gave up.
  HANDLE waits[2] = {ready_event, window_thread};
  const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  CloseHandle(ready_event);
  if (which != WAIT_OBJECT_0) return -1;  // the handle stays for window_close

  if (flags & REQUEST_HIGH_PRIORITY) SetThreadPriority(window_thread, THREAD_PRIORITY_ABOVE_NORMAL);
  return 0;
}

void window_close() {
  WindowState& w = window_state;
  if (!w.is_running) return;
  w.is_running = 0;

  if (window_thread) {
    const DWORD self = GetCurrentThreadId();
    if (self == window_thread_id) {
      // The window thread itself ends the program (a fault in it): there is
      // nothing to wait for, and the drawing thread may be waiting for the
      // lock that this thread holds, so the lock and the thread are left to
      // the end of the process. The window and the display are shut below.
    } else if (self != opening_thread_id && rt::program_is_ending()) {
      // A third thread ends the program (the console's control routine after
      // Ctrl+C) while the drawing thread may hold the lock and go on drawing:
      // only that thread may release it, and it does once its drawing is
      // done; then the window thread finishes its pass and ends. The wait is
      // bounded, as a thread that stopped with the lock held would keep the
      // window thread waiting for ever; the lock stays for the drawing thread.
      if (!wait_for_window_thread()) return;
    } else {
      // The thread that opened the mode, or another one that closes it
      // (the mode is released next, so the window thread must have ended). A
      // screen lock that this thread still holds would keep the window
      // thread waiting for window_lock forever.
      ScreenMode* mode = screen_mode;
      if (mode && mode->lock_count != 0 && lock_holder() == self) {
        mode->lock_count = 0;
        unlock();
      }
      WaitForSingleObject(window_thread, INFINITE);
      // Nothing of this thread is left for the next mode to start from.
      CloseHandle(window_thread);
      window_thread = nullptr;
      window_thread_id = 0;
      DeleteCriticalSection(&window_lock);
    }
  } else {
    ScreenMode* mode = screen_mode;
    if (mode && mode->lock_count != 0) mode->lock_count = 0;
  }

  free_character_buffers();
  // The window thread has stopped the driver on its way out (only it can
  // destroy its window); this stops what is left, where it did not.
  if (w.presenter && w.presenter->stop) w.presenter->stop();
  if (window_thread == nullptr) free_downscale(w.scale);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, static_cast<UINT>(saved_screensaver), nullptr, 0);
  UnregisterClassA(w.class_name, w.instance);
  if (w.mouse_clip == 1) {
    ClipCursor(nullptr);
    w.mouse_clip = 0;
  }
}

int32_t make_window(DWORD style, DWORD extended_style, const Placement& at) {
  WindowState& w = window_state;
  // The window procedure answers the size queries of CreateWindowExA itself
  // with the outer size, so it has to be known before the window exists.
  w.outer_width = at.outer_width;
  w.outer_height = at.outer_height;
  w.client_width = at.client_width;
  w.client_height = at.client_height;
  // A client area smaller than the image shows it reduced; the reduction is
  // made anew with each window and computed whole at its first pass.
  free_downscale(w.scale);
  if ((at.client_width != w.width || at.client_height != w.height) &&
      !make_downscale(w.scale, w.width, w.height, at.client_width, at.client_height))
    return -1;
  w.scale_stale = true;
  HWND window =
      CreateWindowExA(extended_style, w.class_name, w.title, style, at.x, at.y, at.outer_width,
                      at.outer_height, nullptr, nullptr, w.instance, nullptr);
  if (!window) return -1;
  w.hwnd = window;
  if (w.flags & REQUEST_TOPMOST)
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOSENDCHANGING);
  SetForegroundWindow(window);
  return 0;
}

bool destroy_driver_window() {
  WindowState& w = window_state;
  if (!w.hwnd) return true;
  // A window of another thread is not destroyed here: it stays known, for
  // the stop that its own thread makes.
  if (!DestroyWindow(w.hwnd) && IsWindow(w.hwnd)) return false;
  w.hwnd = nullptr;
  return true;
}

void drain_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void toggle_fullscreen() {
  WindowState& w = window_state;
  if (pointer_state.pointer_tracked == 1) {
    InputEvent left{};
    left.kind = EVENT_POINTER_LEFT;
    post_event(left);
  }
  if (w.flags & REQUEST_NO_SWITCH) return;

  w.monitor =
      w.monitor_from_window ? w.monitor_from_window(w.hwnd, MONITOR_DEFAULTTONEAREST) : nullptr;
  if (w.mouse_clip == 1) ClipCursor(nullptr);

  // When the other mode cannot be had, the previous one is restored.
  const WindowPresenter& presenter = *w.presenter;
  presenter.stop();
  w.flags ^= REQUEST_FULL_SCREEN;
  if (presenter.start() != 0) {
    presenter.stop();
    w.flags ^= REQUEST_FULL_SCREEN;
    presenter.start();
  }

  refresh_palette();
  if (ScreenMode* mode = screen_mode) mark_all_dirty(mode);
  w.is_active = 1;
  pointer_state.pointer_tracked = 0;
}

void clip_cursor_to_client() {
  RECT client;
  if (!GetClientRect(window_state.hwnd, &client)) return;
  POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
  ClientToScreen(window_state.hwnd, &corners[0]);
  ClientToScreen(window_state.hwnd, &corners[1]);
  const RECT area = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  ClipCursor(&area);
}

void lock() { EnterCriticalSection(&window_lock); }

void unlock() { LeaveCriticalSection(&window_lock); }

void set_palette(int32_t index, int32_t red, int32_t green, int32_t blue) {
  // An index outside the table would write past it.
  if (index < 0 || index > 255) return;
  PALETTEENTRY& entry = window_state.palette[index];
  entry.peRed = static_cast<BYTE>(red);
  entry.peGreen = static_cast<BYTE>(green);
  entry.peBlue = static_cast<BYTE>(blue);
  entry.peFlags = PC_NOCOLLAPSE;
  window_state.palette_changed = 1;
  window_state.scale_palette_changed = 1;
}

void wait_vsync() {
  const ScreenMode* mode = screen_mode;
  const int32_t rate = mode ? mode->refresh_rate : 0;
  Sleep(rate > 0 ? static_cast<DWORD>(1000 / rate) : 16);
}

int32_t get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip) {
  if (!window_state.is_active || !pointer_state.pointer_inside) return -1;
  *x = pointer_state.mouse_x;
  *y = pointer_state.mouse_y;
  *wheel = pointer_state.wheel;
  *buttons = pointer_state.buttons;
  *clip = window_state.mouse_clip;
  return 0;
}

void set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip) {
  WindowState& w = window_state;
  if (x != COORDINATE_UNCHANGED || y != COORDINATE_UNCHANGED) {
    if (x == COORDINATE_UNCHANGED) x = pointer_state.mouse_x;
    if (y == COORDINATE_UNCHANGED) y = pointer_state.mouse_y;
    x = clamp(x, 0, w.width - 1);
    y = clamp(y, 0, w.height - 1);
    pointer_state.pointer_inside = 1;
    pointer_state.mouse_x = x;
    pointer_state.mouse_y = y;
    POINT position = {x, y};
    if (!full_screen()) {
      position = image_to_client(x, y);
      ClientToScreen(w.hwnd, &position);
    }
    SetCursorPos(position.x, position.y);
  }

  if (cursor == 0 && pointer_state.cursor_visible == 1) {
    pointer_state.cursor_visible = 0;
    PostMessageA(w.hwnd, WM_SETCURSOR, 0, 0);
  } else if (cursor > 0 && pointer_state.cursor_visible == 0) {
    pointer_state.cursor_visible = 1;
    PostMessageA(w.hwnd, WM_SETCURSOR, 0, 0);
  }

  if (clip == 0) {
    w.mouse_clip = 0;
    ClipCursor(nullptr);
  } else if (clip > 0) {
    w.mouse_clip = 1;
    clip_cursor_to_client();
  }
}

void set_window_title(const char* title) {
  // SetWindowTextA waits for the window thread, which may itself be waiting
  // for window_lock: the lock is given up for the rename. Without a window
  // thread (the OpenGL driver) the screen lock never took window_lock, which
  // then does not even exist.
  const ScreenMode* mode = screen_mode;
  const bool released = window_thread && mode && mode->lock_count != 0;
  if (released) unlock();
  window_state.title = title;
  SetWindowTextA(window_state.hwnd, title);
  if (released) lock();
}

int32_t set_window_pos(int32_t x, int32_t y) {
  WindowState& w = window_state;
  if (full_screen()) return 0;
  if (x == COORDINATE_UNCHANGED && y == COORDINATE_UNCHANGED) {
    RECT area;
    if (!GetWindowRect(w.hwnd, &area)) return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(area.top) << 16) |
                                (static_cast<uint32_t>(area.left) & 0xFFFF));
  }
  SetWindowPos(w.hwnd, nullptr, x, y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_ASYNCWINDOWPOS);
  return 0;
}

DownscaleRows update_scaled(const ScreenMode& mode, Band band) {
  WindowState& w = window_state;
  if (!scaled()) return {0, -1};
  const int32_t repeat = mode.line_repeat > 1 ? mode.line_repeat : 1;
  // A paletted image's colours change with its palette, not only with its
  // lines.
  if (w.scale_palette_changed && mode.depth <= 8) w.scale_stale = true;
  w.scale_palette_changed = 0;
  if (w.scale_stale) {
    w.scale_stale = false;
    return downscale_lines(w.scale, downscale_source(mode), 0, w.height - 1);
  }
  if (band.empty()) return {0, -1};
  return downscale_lines(w.scale, downscale_source(mode), band.first * repeat,
                         (band.last + 1) * repeat - 1);
}

namespace {

// floor(a / b) for b > 0, whatever the sign of a.
int64_t floor_divide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A client coordinate to the image's: the image pixel under the centre of
// the client pixel.
int32_t to_image(int32_t value, int32_t image, int32_t client) {
  return static_cast<int32_t>(floor_divide((2 * int64_t{value} + 1) * image, 2 * int64_t{client}));
}

// An image coordinate to the client's: the client pixel it lies in.
int32_t to_client(int32_t value, int32_t image, int32_t client) {
  return static_cast<int32_t>(floor_divide(int64_t{value} * client, image));
}

}  // namespace

POINT client_to_image(int32_t x, int32_t y) {
  const WindowState& w = window_state;
  if (!scaled()) return {x, y};
  return {to_image(x, w.width, w.client_width), to_image(y, w.height, w.client_height)};
}

POINT image_to_client(int32_t x, int32_t y) {
  const WindowState& w = window_state;
  if (!scaled()) return {x, y};
  return {to_client(x, w.width, w.client_width), to_client(y, w.height, w.client_height)};
}

Band lines_of_client_rows(int32_t top, int32_t bottom) {
  const WindowState& w = window_state;
  const ScreenMode* mode = screen_mode;
  const int32_t repeat = mode && mode->line_repeat > 1 ? mode->line_repeat : 1;
  if (top < 0) top = 0;
  if (bottom <= top) bottom = top + 1;
  int32_t first = top, last = bottom - 1;  // display lines
  if (scaled()) {
    // Every display line that meets the rows' footprint.
    first = static_cast<int32_t>(int64_t{top} * w.height / w.client_height);
    last =
        static_cast<int32_t>((int64_t{bottom} * w.height + w.client_height - 1) / w.client_height) -
        1;
  }
  return {first / repeat, last / repeat};
}

void mark_dirty(int32_t first, int32_t count) {
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->dirty) return;
  // Never beyond the flags that exist, whatever rectangle was asked for.
  const int32_t lines = mode->height * (mode->line_repeat < 1 ? 1 : mode->line_repeat);
  if (first < 0) {
    count += first;
    first = 0;
  }
  if (count > lines - first) count = lines - first;
  if (count <= 0) return;
  fill_bytes(mode->dirty + first, 1, static_cast<size_t>(count));
}

}  // namespace gfx::win32
