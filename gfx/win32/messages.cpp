// The graphics window's procedure: turns window messages into key codes for
// the key buffer, input events for the mode's queue, the pointer state that
// get_mouse reports and the mode's key-state array. It also reacts to
// activation, painting, display changes, the close button, cursor shape
// requests and size limits, and starts the full-screen switch on Alt+Enter.
//
// It runs on the window thread; with the threaded drivers that thread holds
// the window lock while it dispatches, which is the lock the drawing side
// takes to read the key buffer and key state.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "gfx/events.h"
#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/win32/window.h"

// The horizontal wheel message is newer than the oldest platform the
// program targets; it simply never arrives there.
#ifndef WM_MOUSEHWHEEL
#define WM_MOUSEHWHEEL 0x020E
#endif

namespace gfx::win32 {

// One row per key of the PC keyboard (set 1): its scan code, the virtual key
// the platform reports for it and, for keys shared with the keypad, the
// keypad's virtual key. Ascending scan codes, ended by a row of zeros.
constexpr ScancodeVkRow ScancodeVkTable[] = {
    {1, 27, 0},  // Esc
    {2, 49, 0},     {3, 50, 0},    {4, 51, 0},    {5, 52, 0},   {6, 53, 0},
    {7, 54, 0},     {8, 55, 0},    {9, 56, 0},    {10, 57, 0},  {11, 48, 0},  // 1-9, 0
    {12, 189, 109},                                                           // minus, keypad minus
    {13, 187, 0},                                                             // equals
    {14, 8, 0},                                                               // Backspace
    {15, 9, 0},                                                               // Tab
    {16, 81, 0},    {17, 87, 0},   {18, 69, 0},   {19, 82, 0},  {20, 84, 0},
    {21, 89, 0},    {22, 85, 0},   {23, 73, 0},   {24, 79, 0},  {25, 80, 0},  // Q-P
    {26, 219, 0},   {27, 221, 0},                                             // brackets
    {28, 13, 0},                                                              // Enter
    {29, 17, 0},                                                              // Ctrl
    {30, 65, 0},    {31, 83, 0},   {32, 68, 0},   {33, 70, 0},  {34, 71, 0},
    {35, 72, 0},    {36, 74, 0},   {37, 75, 0},   {38, 76, 0},  // A-L
    {39, 186, 0},   {40, 222, 0},  {41, 192, 0},                // ; ' `
    {42, 16, 0},                                                // left Shift
    {43, 220, 0},                                               // backslash
    {44, 90, 0},    {45, 88, 0},   {46, 67, 0},   {47, 86, 0},  {48, 66, 0},
    {49, 78, 0},    {50, 77, 0},   // Z-M
    {51, 188, 0},   {52, 190, 0},  // comma, full stop
    {53, 191, 111},                // slash, keypad slash
    {54, 16, 0},                   // right Shift
    {55, 106, 0},                  // keypad star
    {56, 18, 0},                   // Alt
    {57, 32, 0},                   // Space
    {58, 20, 0},                   // Caps Lock
    {59, 112, 0},   {60, 113, 0},  {61, 114, 0},  {62, 115, 0}, {63, 116, 0},
    {64, 117, 0},   {65, 118, 0},  {66, 119, 0},  {67, 120, 0}, {68, 121, 0},  // F1-F10
    {69, 144, 0},   {70, 145, 0},                  // Num Lock, Scroll Lock
    {71, 36, 103},  {72, 38, 104}, {73, 33, 105},  // Home, Up, Page Up / keypad 7 8 9
    {75, 37, 100},                                 // Left / keypad 4
    {77, 39, 102},                                 // Right / keypad 6
    {78, 107, 0},                                  // keypad plus
    {79, 35, 97},   {80, 40, 98},  {81, 34, 99},   // End, Down, Page Down / keypad 1 2 3
    {82, 45, 96},   {83, 46, 110},                 // Insert, Delete / keypad 0 and point
    {87, 122, 0},   {88, 123, 0},                  // F11, F12
    {91, 91, 0},    {92, 92, 0},   {93, 93, 0},    // Windows keys, menu key
    {0, 0, 0},
};
static_assert(sizeof ScancodeVkTable / sizeof ScancodeVkTable[0] == SCANCODE_VK_ROWS,
              "86 keys and the closing row");

namespace {

constexpr UINT_PTR LEAVE_TIMER = 2;
constexpr UINT LEAVE_CHECK_PERIOD = 100;  // ms
constexpr int32_t NO_SCREEN_POSITION = 0xFFFF;

constexpr int32_t BUTTON_LEFT = 1;
constexpr int32_t BUTTON_RIGHT = 2;
constexpr int32_t BUTTON_MIDDLE = 4;
constexpr int32_t BUTTON_X1 = 8;
constexpr int32_t BUTTON_X2 = 16;

bool is_down(BYTE state) { return (state & 0x80) != 0; }

void post_kind(int32_t kind) {
  InputEvent event{};
  event.kind = kind;
  post_event(event);
}

// Whether `point` (screen coordinates) lies in the client area of `window`.
bool inside_client(HWND window, POINT point) {
  RECT client{};
  if (!window || !GetClientRect(window, &client)) return false;
  MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  return PtInRect(&client, point) != 0;
}

void release_cursor_clip() { ClipCursor(nullptr); }

// The presenter redraws the whole window, where it has something to draw.
void paint_window() {
  const WindowPresenter* presenter = window_state.presenter;
  if (presenter && presenter->paint) presenter->paint();
}

// Asks the platform (or its emulation) to report the pointer leaving
// `window`.
void track_leaving(HWND window) {
  TRACKMOUSEEVENT request{};
  request.cbSize = sizeof request;
  request.dwFlags = TME_LEAVE;
  request.hwndTrack = window;
  if (window_state.track_mouse_event)
    window_state.track_mouse_event(&request);
  else
    emulate_track_mouse_event(&request);
}

// The pointer came in: ask to be told when it leaves, and confine it again
// when the program asked for that.
void enter_pointer(HWND window, InputEvent& event) {
  track_leaving(window);
  pointer_state.pointer_tracked = 1;
  event.kind = EVENT_POINTER_ENTERED;
  if (window_state.mouse_clip == 1) clip_cursor_to_client();
}

// Leaving is reported only while the platform tracks the pointer for this
// window, and a request made while the pointer was not over the window yet
// (a window that opens under the pointer, entered on its activation) sets no
// tracking at all: so every move inside makes sure that the tracking is on.
void keep_tracking(HWND window) {
  if (window_state.track_mouse_event &&
      window_state.track_mouse_event != emulate_track_mouse_event) {
    TRACKMOUSEEVENT request{};
    request.cbSize = sizeof request;
    request.dwFlags = TME_QUERY;
    if (window_state.track_mouse_event(&request) && (request.dwFlags & TME_LEAVE) &&
        request.hwndTrack == window)
      return;
  }
  // The emulation cannot be asked; starting its timer again costs nothing.
  track_leaving(window);
}

int32_t repeat_count(LPARAM lparam) { return static_cast<int32_t>(lparam & 0xFFFF); }

// Returns true when the message is consumed (the procedure returns 0 without
// default processing).
bool key_message(UINT message, WPARAM wparam, LPARAM lparam, InputEvent& event) {
  const int32_t virtual_key = static_cast<int32_t>(wparam & 0xFF);
  if (message == WM_SYSKEYDOWN && window_state.is_active && virtual_key == VK_RETURN &&
      (lparam & (1L << 29))) {
    toggle_fullscreen();
    return true;
  }

  const int32_t scan_code = static_cast<int32_t>((lparam >> 16) & 0xFF);
  const bool extended = (lparam & (1L << 24)) != 0;
  BYTE keyboard[256] = {};
  if (!GetKeyboardState(keyboard))
    for (BYTE& state : keyboard) state = 0;
  const int32_t modifiers = control_key_state(keyboard, extended);

  int32_t character = 0;
  // A dead key types nothing by itself; asking ToAscii about it would also
  // consume the pending accent.
  if (!(MapVirtualKeyA(static_cast<UINT>(virtual_key), MAPVK_VK_TO_CHAR) & 0x80000000u)) {
    WORD typed[2] = {0, 0};
    if (ToAscii(static_cast<UINT>(virtual_key), static_cast<UINT>(scan_code), keyboard, typed, 0) ==
        1)
      character = static_cast<int8_t>(typed[0] & 0xFF);
  }
  const int32_t code = translate_key(character, scan_code, virtual_key, modifiers);

  if (message == WM_KEYDOWN) {
    event.kind = (lparam & (1L << 30)) ? EVENT_KEY_AUTOREPEAT : EVENT_KEY_DOWN;
    if (code > 255) {
      for (int32_t i = repeat_count(lparam); i > 0; --i) post_key(code);
      event.field[1] = 0;
    } else {
      // Characters arrive with the character message made from this one.
      event.field[1] = code >= 0 ? code : 0;
    }
  } else {
    event.kind = EVENT_KEY_UP;
    event.field[1] = code >= 0 && code <= 255 ? code : 0;
  }
  event.field[0] = vk_to_scancode(virtual_key);

  // F10 and Alt would enter the window menu, and Alt+F4 would close the
  // window: the program decides about closing, so none of them go further.
  if (virtual_key == VK_F10 || virtual_key == VK_MENU || code == KEY_CLOSE_WINDOW) {
    event.kind = EVENT_NONE;
    return true;
  }
  return false;
}

// Makes `*buffer` hold at least `wanted` elements; keeps the old buffer when
// it cannot grow.
template <typename T>
void grow_buffer(T** buffer, int32_t* capacity, int32_t wanted) {
  if (wanted <= *capacity) return;
  void* grown = std::realloc(*buffer, static_cast<size_t>(wanted) * sizeof(T));
  if (!grown) return;
  *buffer = static_cast<T*>(grown);
  *capacity = wanted;
}

// The code-page-437 byte for an ANSI byte typed in the window, sign-extended
// as key codes from characters are; 0 when it cannot be converted.
int32_t ansi_to_cp437(char byte) {
  CharacterBuffers& buffers = character_buffers;
  const int32_t wide_needed = MultiByteToWideChar(CP_ACP, 0, &byte, 1, nullptr, 0);
  if (wide_needed <= 0) return 0;
  if (wide_needed > buffers.wide_capacity)
    grow_buffer(&buffers.wide, &buffers.wide_capacity, wide_needed + 1);
  if (!buffers.wide || buffers.wide_capacity <= 0) return 0;
  const int32_t wide_length =
      MultiByteToWideChar(CP_ACP, 0, &byte, 1, buffers.wide, buffers.wide_capacity);
  if (wide_length <= 0) return 0;

  const int32_t bytes_needed =
      WideCharToMultiByte(437, 0, buffers.wide, wide_length, nullptr, 0, nullptr, nullptr);
  if (bytes_needed <= 0) return 0;
  if (bytes_needed > buffers.bytes_capacity)
    grow_buffer(&buffers.bytes, &buffers.bytes_capacity, bytes_needed + 1);
  if (!buffers.bytes || buffers.bytes_capacity <= 0) return 0;
  const int32_t length = WideCharToMultiByte(437, 0, buffers.wide, wide_length, buffers.bytes,
                                             buffers.bytes_capacity, nullptr, nullptr);
  if (length <= 0) return 0;
  return static_cast<int8_t>(buffers.bytes[0]);
}

void character_message(WPARAM wparam, LPARAM lparam) {
  const char byte = static_cast<char>(wparam & 0xFF);
  const int32_t code = byte == 0 ? 0 : ansi_to_cp437(byte);
  for (int32_t i = repeat_count(lparam); i > 0; --i) post_key(code);
}

void pointer_motion(HWND window, LPARAM lparam, POINT cursor, InputEvent& event) {
  PointerState& pointer = pointer_state;
  event.kind = EVENT_POINTER_MOTION;
  int32_t x = static_cast<int32_t>(lparam & 0xFFFF);
  int32_t y = static_cast<int32_t>((lparam >> 16) & 0xFFFF);
  if (scaled()) {
    // In the image's coordinates, as if the window showed it at full size:
    // a captured pointer left of or above the window (negative 16-bit
    // values) stays as far out in the image's pixels, in the same 16 bits.
    const POINT at = client_to_image(static_cast<int16_t>(x), static_cast<int16_t>(y));
    x = at.x & 0xFFFF;
    y = at.y & 0xFFFF;
  }
  pointer.mouse_x = x;
  pointer.mouse_y = y;
  event.field[0] = x;
  event.field[1] = y;
  if (pointer.last_screen_x == NO_SCREEN_POSITION) {
    event.field[2] = event.field[3] = 0;
    event.kind = EVENT_NONE;
  } else {
    event.field[2] = cursor.x - pointer.last_screen_x;
    event.field[3] = cursor.y - pointer.last_screen_y;
    if ((event.field[2] == 0 && event.field[3] == 0) || !window_state.is_active)
      event.kind = EVENT_NONE;
  }
  pointer.last_screen_x = cursor.x;
  pointer.last_screen_y = cursor.y;

  if (pointer.pointer_tracked == 1) {
    if (pointer.pointer_inside == 1) keep_tracking(window);
    return;  // a motion goes out with the concluding post
  }
  if (window_state.is_active == 1) enter_pointer(window, event);
}

void button_down(HWND window, int32_t bit, bool double_click, InputEvent& event) {
  SetCapture(window);
  pointer_state.buttons = pointer_state.buttons | bit;
  event.kind = double_click ? EVENT_BUTTON_DOUBLE_CLICK : EVENT_BUTTON_DOWN;
  event.field[0] = bit;
}

void button_up(HWND window, int32_t bit, InputEvent& event) {
  pointer_state.buttons = pointer_state.buttons & ~bit;
  if (pointer_state.buttons == 0 && GetCapture() == window) ReleaseCapture();
  event.kind = EVENT_BUTTON_UP;
  event.field[0] = bit;
}

int32_t extra_buttons(WPARAM wparam) {
  const WORD keys = GET_KEYSTATE_WPARAM(wparam);
  return ((keys & MK_XBUTTON1) ? BUTTON_X1 : 0) | ((keys & MK_XBUTTON2) ? BUTTON_X2 : 0);
}

void extra_button_down(HWND window, WPARAM wparam, bool double_click, InputEvent& event) {
  SetCapture(window);
  PointerState& pointer = pointer_state;
  pointer.previous_buttons = pointer.buttons;
  const int32_t pressed = extra_buttons(wparam);
  pointer.buttons = pointer.buttons | pressed;
  event.kind = double_click ? EVENT_BUTTON_DOUBLE_CLICK : EVENT_BUTTON_DOWN;
  event.field[0] = pressed & ~pointer.previous_buttons;
}

void extra_button_up(HWND window, WPARAM wparam, InputEvent& event) {
  PointerState& pointer = pointer_state;
  pointer.previous_buttons = pointer.buttons;
  const int32_t held = extra_buttons(wparam);
  int32_t buttons = pointer.buttons;
  if (!(held & BUTTON_X1)) buttons &= ~BUTTON_X1;
  if (!(held & BUTTON_X2)) buttons &= ~BUTTON_X2;
  pointer.buttons = buttons;
  if (buttons == 0 && GetCapture() == window) ReleaseCapture();
  event.kind = EVENT_BUTTON_UP;
  event.field[0] = pointer.previous_buttons & ~buttons & (BUTTON_X1 | BUTTON_X2);
}

void activation(HWND window, WPARAM wparam, InputEvent& event) {
  WindowState& state = window_state;
  PointerState& pointer = pointer_state;
  const int32_t minimized = HIWORD(wparam);
  const int32_t activation_state = LOWORD(wparam);
  state.is_active = minimized == 0 && activation_state != 0 ? 1 : 0;

  if (window_thread && (state.flags & REQUEST_HIGH_PRIORITY))
    SetThreadPriority(window_thread,
                      state.is_active ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL);

  // Keys and buttons that changed while another window had the input are
  // unknown, so forget them; the picture may have been covered.
  clear_key_state();
  pointer.buttons = 0;
  mark_dirty(0, state.height);

  if (state.is_active) {
    post_kind(EVENT_FOCUS_GAINED);
    if (pointer.pointer_inside == 1 && pointer.pointer_tracked == 0) {
      enter_pointer(window, event);
      post_event(event);
      return;
    }
    if (pointer.pointer_inside == 0 && state.mouse_clip == 1) clip_cursor_to_client();
    return;
  }

  if (pointer.pointer_tracked == 1) {
    post_kind(EVENT_POINTER_LEFT);
    pointer.pointer_tracked = 0;
    KillTimer(window, LEAVE_TIMER);
  }
  if (!(minimized != 0 && activation_state != 0)) post_kind(EVENT_FOCUS_LOST);
  // The clip request stays: it is applied again on the next activation or
  // pointer entry.
  if (state.mouse_clip == 1) release_cursor_clip();
}

void paint_message(HWND window) {
  PAINTSTRUCT paint{};
  if (BeginPaint(window, &paint)) {
    ScreenMode* mode = screen_mode;
    if (mode) {
      // Exactly the framebuffer lines whose display lines (line_repeat of
      // each, or the footprint of the rows of a reduced image) meet the
      // damaged rows; at least the line at the top.
      const Band lines = lines_of_client_rows(paint.rcPaint.top, paint.rcPaint.bottom);
      mark_dirty(lines.first, lines.last - lines.first + 1);
    }
    paint_window();
    EndPaint(window, &paint);
  }
}

void limit_size(LPARAM lparam) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
  const int32_t width = window_state.outer_width;
  const int32_t height = window_state.outer_height;
  // Before the window's size is known there is nothing to pin it to.
  if (!info || width <= 0 || height <= 0) return;
  info->ptMaxSize.x = info->ptMinTrackSize.x = info->ptMaxTrackSize.x = width;
  info->ptMaxSize.y = info->ptMinTrackSize.y = info->ptMaxTrackSize.y = height;
}

}  // namespace

int32_t vk_to_scancode(int32_t virtual_key) {
  for (const ScancodeVkRow* row = ScancodeVkTable; row->scan_code != 0; ++row)
    if (row->first_vk == virtual_key || (row->second_vk != 0 && row->second_vk == virtual_key))
      return row->scan_code;
  return 0;
}

int32_t control_key_state(const BYTE (&keyboard)[256], bool extended) {
  int32_t state = 0;
  if (is_down(keyboard[VK_SHIFT]) || is_down(keyboard[VK_LSHIFT]) || is_down(keyboard[VK_RSHIFT]))
    state |= KEY_SHIFT;
  if (is_down(keyboard[VK_LCONTROL]) || is_down(keyboard[VK_CONTROL])) state |= KEY_LEFT_CTRL;
  if (is_down(keyboard[VK_RCONTROL])) state |= KEY_RIGHT_CTRL;
  if (is_down(keyboard[VK_LMENU]) || is_down(keyboard[VK_MENU])) state |= KEY_LEFT_ALT;
  if (is_down(keyboard[VK_RMENU])) state |= KEY_RIGHT_ALT;
  if (extended) state |= KEY_ENHANCED;
  return state;
}

void update_key_state() {
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->key_state) return;
  BYTE keyboard[256] = {};
  if (!GetKeyboardState(keyboard)) return;
  for (const ScancodeVkRow* row = ScancodeVkTable; row->scan_code != 0; ++row) {
    const bool down = is_down(keyboard[row->first_vk]) ||
                      (row->second_vk != 0 && is_down(keyboard[row->second_vk]));
    mode->key_state[row->scan_code] = down ? 1 : 0;
  }
}

BOOL WINAPI emulate_track_mouse_event(LPTRACKMOUSEEVENT request) {
  if (!request || request->dwFlags != TME_LEAVE) return FALSE;
  return SetTimer(request->hwndTrack, LEAVE_TIMER, LEAVE_CHECK_PERIOD, leave_check_timer) != 0;
}

void CALLBACK leave_check_timer(HWND window, UINT, UINT_PTR timer_id, DWORD) {
  POINT cursor{};
  if (GetCursorPos(&cursor) && inside_client(window, cursor) && WindowFromPoint(cursor) == window)
    return;
  KillTimer(window, timer_id);
  PostMessageA(window, WM_MOUSELEAVE, 0, 0);
}

LRESULT CALLBACK handle_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowState& state = window_state;
  PointerState& pointer = pointer_state;

  POINT cursor{};
  const bool have_cursor = GetCursorPos(&cursor) != 0;
  pointer.pointer_inside = have_cursor && inside_client(window, cursor) ? 1 : 0;

  InputEvent event{};
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
      if (key_message(message, wparam, lparam, event)) return 0;
      break;

    case WM_CHAR:
      if (wparam <= 255) character_message(wparam, lparam);
      break;

    case WM_MOUSEMOVE:
      pointer_motion(window, lparam, cursor, event);
      break;

    case WM_MOUSELEAVE:
      if (state.is_active) {
        post_kind(EVENT_POINTER_LEFT);
        pointer.pointer_tracked = 0;
        return 0;
      }
      break;

    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      button_down(window, BUTTON_LEFT, message == WM_LBUTTONDBLCLK, event);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      button_down(window, BUTTON_RIGHT, message == WM_RBUTTONDBLCLK, event);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      button_down(window, BUTTON_MIDDLE, message == WM_MBUTTONDBLCLK, event);
      break;
    case WM_LBUTTONUP:
      button_up(window, BUTTON_LEFT, event);
      break;
    case WM_RBUTTONUP:
      button_up(window, BUTTON_RIGHT, event);
      break;
    case WM_MBUTTONUP:
      button_up(window, BUTTON_MIDDLE, event);
      break;

    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      if (state.version >= 0x500)
        extra_button_down(window, wparam, message == WM_XBUTTONDBLCLK, event);
      break;
    case WM_XBUTTONUP:
      if (state.version >= 0x500) extra_button_up(window, wparam, event);
      break;

    case WM_MOUSEWHEEL:
      if (state.version >= 0x40A) {
        pointer.wheel = pointer.wheel + (static_cast<int32_t>(wparam) > 0 ? 1 : -1);
        event.kind = EVENT_WHEEL_STEP;
        event.field[0] = pointer.wheel;
      }
      break;
    case WM_MOUSEHWHEEL:
      if (state.version >= 0x500) {
        pointer.hwheel = pointer.hwheel + (static_cast<int32_t>(wparam) > 0 ? 1 : -1);
        event.kind = EVENT_HWHEEL_STEP;
        event.field[0] = pointer.hwheel;
      }
      break;

    case WM_MOVING:
      if (state.mouse_clip) release_cursor_clip();
      break;

    case WM_SIZE:
      if (state.is_active && wparam == SIZE_MAXIMIZED) {
        toggle_fullscreen();
        return 0;
      }
      break;

    case WM_ACTIVATE:
      activation(window, wparam, event);
      return 0;

    case WM_PAINT:
      paint_message(window);
      break;

    case WM_DISPLAYCHANGE:
      paint_window();
      if (screen_mode) mark_dirty(0, screen_mode->height);
      break;

    case WM_CLOSE:
      // Closing is the program's decision: it sees the key code of Alt+F4
      // and an event, and the window stays.
      post_key(KEY_CLOSE_WINDOW);
      post_kind(EVENT_CLOSE_REQUESTED);
      return 0;

    case WM_SETCURSOR:
      SetCursor(pointer.pointer_inside == 0 || pointer.cursor_visible == 1
                    ? LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW))
                    : nullptr);
      return 1;

    case WM_GETMINMAXINFO:
      limit_size(lparam);
      return 0;

    default:
      break;
  }

  if (event.kind != EVENT_NONE) post_event(event);
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace gfx::win32
