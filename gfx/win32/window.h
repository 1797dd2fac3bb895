// The window core shared by the window-based display drivers: the window
// thread, the window class, the lock that presentation and drawing share,
// and the pointer state that the window procedure keeps.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gfx/blit.h"
#include "gfx/events.h"

namespace gfx::win32 {

// A driver's routines, called by the window core.
using DriverStart = int32_t (*)();  // on the window thread: make the window; 0 or -1
using DriverStop = void (*)();      // release what start made, destroy the window
using DriverPaint = void (*)();     // redraw the whole window now
using ThreadProc = unsigned(__stdcall*)(void* ready_event);

// Optional user32 entry points, looked up by name at start.
using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
using MonitorFromWindowFn = HMONITOR(WINAPI*)(HWND, DWORD);
using MonitorFromPointFn = HMONITOR(WINAPI*)(POINT, DWORD);
using FlashWindowExFn = BOOL(WINAPI*)(PFLASHWINFO);
using TrackMouseEventFn = BOOL(WINAPI*)(LPTRACKMOUSEEVENT);
using GetMonitorInfoAFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
using ChangeDisplaySettingsExAFn = LONG(WINAPI*)(LPCSTR, LPDEVMODEA, HWND, DWORD, LPVOID);

// Request flags as the window core reads them.
constexpr int32_t WINDOW_FULL_SCREEN = 0x01;
constexpr int32_t WINDOW_OPENGL = 0x02;
constexpr int32_t WINDOW_NO_SWITCH = 0x04;
constexpr int32_t WINDOW_NO_FRAME = 0x08;
constexpr int32_t WINDOW_SHAPED = 0x10;
constexpr int32_t WINDOW_TOPMOST = 0x20;
constexpr int32_t WINDOW_HIGH_PRIORITY = 0x80;

struct WindowState {
  int32_t version;  // major * 256 + minor
  HINSTANCE instance;
  WNDCLASSA window_class;
  HWND hwnd;
  int32_t outer_width, outer_height;
  PALETTEENTRY palette[256];
  Blitter blitter;
  HMONITOR monitor;
  volatile int32_t is_running;
  volatile int32_t palette_changed;
  volatile int32_t is_active;
  int32_t width, height;  // display image: mode width, mode height x line_repeat
  int32_t depth;
  int32_t flags;
  int32_t refresh_rate;
  const char* title;
  char class_name[20];
  DriverStart start;
  DriverStop stop;
  DriverPaint paint;
  ThreadProc thread_proc;
  int32_t mouse_clip;
  SetLayeredWindowAttributesFn set_layered_window_attributes;
  MonitorFromWindowFn monitor_from_window;
  MonitorFromPointFn monitor_from_point;
  FlashWindowExFn flash_window_ex;
  TrackMouseEventFn track_mouse_event;
  GetMonitorInfoAFn get_monitor_info;
  ChangeDisplaySettingsExAFn change_display_settings_ex;
};

extern WindowState window_state;

// Pointer and input state kept beside the record (written by the window
// thread, read without a lock by get_mouse).
struct PointerState {
  volatile int32_t pointer_inside;
  volatile int32_t mouse_x, mouse_y;
  volatile int32_t wheel, hwheel;
  volatile int32_t buttons;
  int32_t previous_buttons;
  int32_t pointer_tracked;
  volatile int32_t cursor_visible;
  int32_t last_screen_x, last_screen_y;  // last_screen_x 0xFFFF: none yet
};
extern PointerState pointer_state;

// Grow-on-demand buffers for character conversion in the window procedure.
struct CharacterBuffers {
  wchar_t* wide;
  int32_t wide_capacity;
  char* bytes;
  int32_t bytes_capacity;
};
extern CharacterBuffers character_buffers;
void free_character_buffers();

extern CRITICAL_SECTION window_lock;
extern HANDLE window_thread;

// Window core operations.
int32_t window_start(const char* title, int32_t width, int32_t height, int32_t depth,
                     int32_t refresh_rate, int32_t flags);
void window_close();
int32_t make_window(DWORD style, DWORD extended_style, int32_t x, int32_t y, int32_t outer_width,
                    int32_t outer_height);
// The style of a window that is not full screen: a popup without a frame,
// otherwise a caption with the system menu and the minimise box, and the
// maximise box unless switching to full screen is off.
DWORD windowed_style(int32_t flags);
// The top-left corner of a window of this outer size (frame included) when
// it is not full screen: centred on the monitor that the window core chose,
// or on the primary screen when that is not known (halved by an arithmetic
// shift, so that a window larger than the screen sticks out evenly).
POINT centred_window_position(int32_t outer_width, int32_t outer_height);
// The display mode that full screen asks for: the window's size, depth and
// refresh rate.
DEVMODEA full_screen_display_mode();
// Changes the display mode of the monitor `device` (nullptr: the primary
// one), through ChangeDisplaySettingsExA where the platform has it; the
// platform's answer, DISP_CHANGE_SUCCESSFUL or another.
LONG change_display(const char* device, DEVMODEA* display, DWORD how);
// Destroys the driver's window (only the thread that made it can) and
// forgets it once it is gone; false, with the window kept in `hwnd`, when
// it could not be destroyed.
bool destroy_driver_window();
void drain_messages();
void toggle_fullscreen(InputEvent* event);
void clip_cursor_to_client();

// The shared driver slots.
void lock();
void unlock();
void set_palette(int32_t index, int32_t red, int32_t green, int32_t blue);
void wait_vsync();
int32_t get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip);
void set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip);
void set_window_title(const char* title);
int32_t set_window_pos(int32_t x, int32_t y);

// The scan-code table: one row per key of the PC keyboard (set 1), its scan
// code, the virtual key the platform reports for it and, for keys shared
// with the keypad, the keypad's virtual key (else 0). Ascending scan codes,
// ended by a row of zeros.
struct ScancodeVkRow {
  uint8_t scan_code;
  uint8_t first_vk;
  uint8_t second_vk;
};
constexpr int32_t SCANCODE_VK_ROWS = 87;  // 86 keys and the closing row
extern const ScancodeVkRow ScancodeVkTable[SCANCODE_VK_ROWS];

// The window procedure and its helpers.
LRESULT CALLBACK handle_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI emulate_track_mouse_event(LPTRACKMOUSEEVENT request);
void CALLBACK leave_check_timer(HWND window, UINT message, UINT_PTR timer_id, DWORD time);
int32_t vk_to_scancode(int32_t virtual_key);
int32_t control_key_state(const BYTE (&keyboard)[256], bool extended);
void update_key_state();

// Marks `count` display lines dirty from framebuffer line `first`.
void mark_dirty(int32_t first, int32_t count);

}  // namespace gfx::win32
