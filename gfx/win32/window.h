// The window core shared by the display drivers on the platform's window
// services. It keeps what every such driver has in common in one record,
// WindowState, with a pointer to the driver's own part, its presenter: the
// core opens the driver, registers the window class, runs the window thread
// and its update passes, places the window on its monitor, changes and
// restores the display mode for full screen, takes the refresh rate, lists
// display modes and provides the driver slots that are the same for all of
// them. A presenter makes its window and surfaces, shows the changed lines
// and repaints; it lives in a file of its own (gdi.cpp, ddraw.cpp,
// direct2d.cpp, opengl.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

#include "gfx/blit.h"
#include "gfx/downscale.h"
#include "gfx/driver.h"
#include "gfx/screen.h"

namespace gfx::win32 {

// The framebuffer lines that changed since the last pass: `first` to `last`,
// unchanged lines between them included; empty when `first` > `last`.
struct Band {
  int32_t first, last;
  bool empty() const { return first > last; }
};
// The band of the mode's dirty flags (framebuffer lines).
Band changed_band(const ScreenMode& mode);

// How the window thread spends its passes.
enum class Schedule {
  // No window thread: the window is served on the opening thread, when the
  // program polls (OpenGL).
  none,
  // 10 ms asleep, then a pass under the lock: present, the key state, the
  // window's messages (GDI, DirectX).
  locked_pass,
  // Awake at the first message or after 10 ms: the messages under the lock,
  // then the presentation under it (Direct2D, whose frames can take long to
  // end: a message does not wait behind a whole pass).
  message_wait,
};

// What a display driver on the window core does itself.
struct WindowPresenter {
  // Requests it never serves, and requests it serves only with all of these
  // bits: its `open` refuses at once.
  int32_t refused_flags = 0;
  int32_t required_flags = 0;
  // Its own preparation at open, before the window thread starts (the
  // window state is already cleared); nonzero refuses. Optional.
  int32_t (*open)(int32_t flags) = nullptr;
  // Makes the window (make_window) and everything it presents with, on the
  // window thread; 0 or -1. Called again after `stop` by toggle_fullscreen.
  int32_t (*start)() = nullptr;
  // Releases what `start` made and destroys the window (only the thread that
  // made it can: destroy_driver_window). Safe after a failed start, and when
  // called again.
  void (*stop)() = nullptr;
  // One pass's presentation, with the lock held: the changed lines (`band`),
  // their dirty flags cleared once shown.
  void (*present)(ScreenMode& mode, Band band) = nullptr;
  // Redraws the whole window now (paint and display-change messages, lock
  // held). Optional.
  void (*paint)() = nullptr;
  // Refreshes the mode's key state once a pass while the window is active.
  // Optional: without it key state follows the window's key messages only.
  void (*read_keys)() = nullptr;
  Schedule schedule = Schedule::none;
};

// Opens a driver on the window core: clears the window state, refuses what
// the presenter refuses, raises the depth to 8, prepares the presenter and
// starts the window (with a window thread, returning once its window is up).
// 0, or nonzero when refused or failed; the caller then calls window_close.
int32_t open_window(const WindowPresenter& presenter, const char* title, int32_t width,
                    int32_t height, int32_t depth, int32_t refresh_rate, int32_t flags);

// The `open` slot of a driver whose open is the core's alone.
template <const WindowPresenter& presenter>
int32_t window_open(const char* title, int32_t width, int32_t height, int32_t depth,
                    int32_t refresh_rate, int32_t flags) {
  return open_window(presenter, title, width, height, depth, refresh_rate, flags);
}

// Optional user32 entry points, looked up by name at start.
using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
using MonitorFromWindowFn = HMONITOR(WINAPI*)(HWND, DWORD);
using MonitorFromPointFn = HMONITOR(WINAPI*)(POINT, DWORD);
using FlashWindowExFn = BOOL(WINAPI*)(PFLASHWINFO);
using TrackMouseEventFn = BOOL(WINAPI*)(LPTRACKMOUSEEVENT);
using GetMonitorInfoAFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
using ChangeDisplaySettingsExAFn = LONG(WINAPI*)(LPCSTR, LPDEVMODEA, HWND, DWORD, LPVOID);

struct WindowState {
  int32_t version;  // major * 256 + minor
  HINSTANCE instance;
  WNDCLASSA window_class;
  HWND hwnd;
  int32_t outer_width, outer_height;
  // The client area that the image is drawn into: the image's size, one
  // framebuffer pixel per screen pixel; or, for a window that would not fit
  // its monitor's work area, smaller with the image's aspect ratio, the image
  // reduced into it (`scale`).
  int32_t client_width, client_height;
  PALETTEENTRY palette[256];
  Blitter blitter;
  HMONITOR monitor;
  volatile int32_t is_running;
  volatile int32_t palette_changed;
  volatile int32_t is_active;
  int32_t width, height;  // display image: mode width, mode height x line_repeat
  int32_t depth;
  int32_t flags;  // request flags (gfx/driver.h)
  int32_t refresh_rate;
  const char* title;
  char class_name[20];
  const WindowPresenter* presenter;  // the driver's own part
  int32_t mouse_clip;
  SetLayeredWindowAttributesFn set_layered_window_attributes;
  MonitorFromWindowFn monitor_from_window;
  MonitorFromPointFn monitor_from_point;
  FlashWindowExFn flash_window_ex;
  TrackMouseEventFn track_mouse_event;
  GetMonitorInfoAFn get_monitor_info;
  ChangeDisplaySettingsExAFn change_display_settings_ex;
  // The image reduced to the client area's size, when it is smaller than the
  // image (pixels none otherwise). Made with the window; `scale_stale` until
  // it has been computed whole once, `scale_palette_changed` after a palette
  // change, which a paletted image's reduction has to follow.
  Downscale scale;
  bool scale_stale;
  volatile int32_t scale_palette_changed;
};

extern WindowState window_state;

// True while the window shows the image reduced (see WindowState::scale).
inline bool scaled() { return window_state.scale.pixels != nullptr; }

// Brings the reduced image up to date with the changed band of framebuffer
// lines, with the lock held: every row of it the first time and after a
// palette change of a paletted mode. The rows that changed, for the
// presenter to show (empty when none).
DownscaleRows update_scaled(const ScreenMode& mode, Band band);

// Pointer coordinates between the client area and the image: the same
// where the window shows the image at full size. A client pixel is the
// image pixel under its centre; an image pixel the client pixel it lies in.
// Any signed values (a captured pointer may lie outside the window).
POINT client_to_image(int32_t x, int32_t y);
POINT image_to_client(int32_t x, int32_t y);
// The framebuffer lines shown in the client rows `top` up to `bottom`
// (exclusive): at least the line at `top`.
Band lines_of_client_rows(int32_t top, int32_t bottom);

// True in full screen.
inline bool full_screen() { return (window_state.flags & REQUEST_FULL_SCREEN) != 0; }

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

// What the window thread counts, for the benchmarks and tests; nothing in
// the program reads it.
struct WindowStats {
  volatile uint32_t passes;  // update passes since the program started
};
extern WindowStats window_stats;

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
// Destroys the driver's window (only the thread that made it can) and
// forgets it once it is gone; false, with the window kept in `hwnd`, when
// it could not be destroyed.
bool destroy_driver_window();
void drain_messages();
// Switches between full screen and a window (Alt+Enter, maximizing), on the
// window thread: a tracked pointer is told to have left (the event is posted
// here; the caller's message posts nothing more), then, unless switching is
// off, the presenter is stopped and started again in the other state (in the
// previous one when that fails) and the whole picture is drawn again.
void toggle_fullscreen();
void clip_cursor_to_client();

// The monitor that the window goes on (chosen at start from the pointer's
// position, and from the window at each switch): its rectangle and device
// name, or the primary screen's rectangle and no device where the platform
// cannot tell.
struct Monitor {
  RECT area;
  RECT work;  // the part a window may take: the area less task bars
  bool known;
  char device[CCHDEVICENAME];
  const char* device_name() const { return known ? device : nullptr; }
};
Monitor window_monitor();

// Where a window goes and the size of its client area.
struct Placement {
  int32_t x, y;
  int32_t outer_width, outer_height;    // frame included
  int32_t client_width, client_height;  // what the image is drawn into
};
// The style of a window that is not full screen: a popup without a frame,
// otherwise a caption with the system menu and the minimise box, and the
// maximise box unless switching to full screen is off.
DWORD windowed_style(int32_t flags);
// The window of the image: in full screen at the monitor's top-left corner
// without a frame; otherwise with the frame of `style` around the client
// area, centred on the monitor. A window that does not fit the monitor's
// work area gets the largest client area of the image's aspect ratio with
// which it fits, and is centred in the work area (its caption on the
// screen); a shaped window keeps the image's size.
Placement place_window(DWORD style);
// The client area of the image's aspect ratio that fits in `room`, no
// larger than the image: the image's size when it fits.
SIZE fitted_client(int32_t width, int32_t height, int32_t room_width, int32_t room_height);
// The top-left corner of a box of this size centred on the monitor (the
// primary screen when it is not known), halved by an arithmetic shift, so
// that a box larger than the screen sticks out evenly.
POINT centred_window_position(int32_t outer_width, int32_t outer_height);
// Makes the window, not yet shown: class, title, no parent, topmost when
// asked for, brought to the foreground. 0, or -1 when the platform refuses.
int32_t make_window(DWORD style, DWORD extended_style, const Placement& at);

// How full screen asks the display for a mode.
enum class Frequency {
  asked,  // the image's size and depth at the requested refresh rate
  any,    // the image's size and depth at any refresh rate
};
// Changes the window's monitor to the display mode of full screen; true
// when the display took it. restore_display_mode then gives the desktop's
// own mode back.
bool change_to_full_screen(Frequency frequency);
// Back to the desktop's display mode, after change_to_full_screen; nothing
// otherwise.
void restore_display_mode();
// The mode's refresh rate: the current display mode's, on the window's
// monitor (0, none known, where the platform says 0 or 1: the hardware's
// default).
void take_refresh_rate();

// A list of display modes as the drivers' list_modes return them: entries
// width << 16 | height, in the order added. A list that cannot grow is
// dropped whole (a part of the modes would pass for all of them).
class ModeList {
 public:
  ModeList() = default;
  ModeList(const ModeList&) = delete;
  ModeList& operator=(const ModeList&) = delete;
  ~ModeList();
  void add(uint32_t width, uint32_t height);
  // Whether any entry was added (a dropped list included).
  bool has_entries() const { return added_; }
  // The array (released by the caller with std::free) and its count in
  // `count` (when given); nullptr and 0 for an empty or dropped list.
  uint32_t* take(int32_t* count);

 private:
  uint32_t* entries_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  bool added_ = false;
  bool dropped_ = false;
};

// The display's modes (EnumDisplaySettingsA) whose depth `matches` the one
// asked for, as list_modes returns them.
uint32_t* list_display_settings(int32_t depth, bool (*matches)(int32_t listed, int32_t depth),
                                int32_t* count);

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

// Marks the dirty flags of `count` lines from line `first`, kept inside the
// mode's flags whatever the request.
void mark_dirty(int32_t first, int32_t count);

}  // namespace gfx::win32
