// The "DirectX" display driver's own state and the routines of it that its
// tests reach: the display-mode search, the choice of display format, the
// key states from the keyboard device, and the table of the surface and
// input calls that a test can replace.
#pragma once

#include <windows.h>

#define DIRECTINPUT_VERSION 0x0300
#include <ddraw.h>
#include <dinput.h>

#include <atomic>
#include <cstdint>

#include "gfx/blit.h"
#include "gfx/downscale.h"

namespace gfx::win32 {

struct DdrawState {
  HMODULE ddraw_library;
  HMODULE dinput_library;
  IDirectDraw2* ddraw;
  IDirectDrawSurface* primary;  // the visible surface
  IDirectDrawSurface* back;     // what the blitter writes: the primary itself in full screen
  IDirectDrawPalette* palette;  // only on an 8-bit display
  IDirectDrawClipper* clipper;  // windowed only
  IDirectInputA* dinput;
  IDirectInputDeviceA* keyboard;
  int32_t window_x, window_y;  // windowed position: kept by stop for the next start
  bool window_placed;          // window_x, window_y hold a position (cleared by open)
  int32_t letterbox_offset;    // display lines above the image in full screen
  volatile int32_t vsync_requested;
  HANDLE vsync_event;  // manual reset, set after a vertical blank
  DIOBJECTDATAFORMAT key_objects[256];
  DIDATAFORMAT keyboard_format;
  LONG primary_width, primary_height;  // the primary surface's size
  // A copy to the window was refused and reported (to the debugger): only
  // the first of a driver's open is.
  bool refusal_reported;
  // A window smaller than the image: the off-screen surface has the client
  // area's size and takes the window core's reduced image, each row through
  // this converter; `rows_due` are the rows of it not yet written there (a
  // lock of the surface can fail).
  LineConverter scaled_line;
  DownscaleRows rows_due;
};

extern DdrawState ddraw_state;

// What the driver counts for the tests; nothing in the program reads it.
struct DdrawStats {
  // Copies to the window that the platform refused since the driver opened,
  // and the last refusal.
  volatile uint32_t refused_copies;
  HRESULT refusal;
};
extern DdrawStats ddraw_stats;

// Sets one display mode (width, height, depth, refresh rate, DDSDM_ flags);
// a result that is not negative means the mode is set.
using SetDisplayModeCall = HRESULT (*)(void* context, int32_t width, int32_t height, int32_t depth,
                                       int32_t refresh_rate, int32_t flags);

// The full-screen display-mode search: the framebuffer's size, or the
// neighbouring depth (24 and 32, 15 and 16), then the next larger standard
// height with the image centred. The width never changes. 0 and the number
// of display lines above the image in `letterbox_offset`, or -1.
int32_t search_display_mode(int32_t width, int32_t height, int32_t depth, int32_t refresh_rate,
                            SetDisplayModeCall set_mode, void* context, int32_t* letterbox_offset);

// What a display of this pixel format is, for the blitter choice.
struct DisplayFormat {
  int32_t depth;    // 8, 15, 16, 24, 32 (any other bit count as it is)
  int32_t red_low;  // red in the low bits
};
DisplayFormat display_format(const DDPIXELFORMAT& format);

// Cuts a copy to what lies on a surface of `width` x `height` pixels:
// `destination` (in the surface's coordinates) becomes its part on the
// surface, and `source` the part of it that goes there, each of its edges
// moved by the same share of its size as the destination's edge, so that a
// scaled copy keeps its scale. False when nothing of the destination is on
// the surface (the rectangles are then unchanged).
bool clip_copy(RECT& destination, RECT& source, LONG width, LONG height);

// The mode's key states (128 entries, by scan code) from the keyboard
// device's 256 state bytes: entry i is down when byte i or byte i + 128
// (the extended key of the same scan code) is.
void key_state_from_device(const uint8_t (&device)[256], uint8_t* key_state);

// The calls of DirectDraw and DirectInput whose results the platform here
// cannot be made to vary (a lost surface, a display mode changed under the
// driver, lost input): the driver makes them through this table, and a test
// puts a table of its own in its place, with the driver's code around the
// calls unchanged.
struct DdrawPlatform {
  HRESULT(*set_display_mode)
  (IDirectDraw2* ddraw, DWORD width, DWORD height, DWORD depth, DWORD refresh_rate, DWORD flags);
  HRESULT (*primary_lost)(IDirectDrawSurface* primary);     // IsLost
  HRESULT (*restore_primary)(IDirectDrawSurface* primary);  // Restore
  HRESULT (*lock_back)(IDirectDrawSurface* back, DDSURFACEDESC* surface);
  // The copy of the back surface into the primary one (windowed).
  HRESULT(*present)
  (IDirectDrawSurface* primary, RECT* destination, IDirectDrawSurface* back, RECT* source);
  // The colour fill of the primary surface on leaving full screen.
  HRESULT (*clear)(IDirectDrawSurface* primary);
  HRESULT (*restore_display_mode)(IDirectDraw2* ddraw);
  // Made on the caller's thread by wait_vsync.
  HRESULT (*wait_vertical_blank)(IDirectDraw2* ddraw);
  HRESULT (*read_keyboard)(IDirectInputDeviceA* keyboard, uint8_t (&state)[256]);
  HRESULT (*acquire_keyboard)(IDirectInputDeviceA* keyboard);
};
// The platform's own calls.
extern const DdrawPlatform DDRAW_PLATFORM;
// The table in use: DDRAW_PLATFORM unless a test put another in its place.
extern std::atomic<const DdrawPlatform*> ddraw_platform;

}  // namespace gfx::win32
