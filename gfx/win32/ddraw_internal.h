// The "DirectX" display driver's own state and the routines of it that its
// tests reach: the display-mode search, the choice of display format, the
// key states from the keyboard device, and the one point through which the
// surface and input calls are made.
#pragma once

#include <windows.h>

#define DIRECTINPUT_VERSION 0x0300
#include <ddraw.h>
#include <dinput.h>

#include <cstdint>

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
  RECT frame;
  int32_t letterbox_offset;  // display lines above the image in full screen
  volatile int32_t vsync_requested;
  HANDLE vsync_event;  // manual reset, set after a vertical blank
  DIOBJECTDATAFORMAT key_objects[256];
  DIDATAFORMAT keyboard_format;
  LONG primary_width, primary_height;  // the primary surface's size
  volatile uint32_t passes;            // update passes so far, for the benchmark
  // Copies to the window that the platform refused since the driver opened,
  // and the last refusal; only the first is reported (to the debugger).
  volatile uint32_t refused_copies;
  HRESULT refusal;
};

extern DdrawState ddraw_state;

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

// The calls that `ddraw_call_filter` may stand in for.
enum class DdrawCall {
  set_display_mode,
  is_lost,  // of the primary surface
  restore,  // of the primary surface
  lock,     // of the back surface
  present,  // the Blt of the back surface into the primary one
  clear,    // the colour fill of the primary surface on leaving full screen
  restore_display_mode,
  wait_vertical_blank,  // made on the caller's thread by wait_vsync
  get_device_state,
  acquire,
};

// Null in normal use. When set, it is asked before each of the calls above
// is made: when it answers true, the result it wrote stands in for the
// call, which is then not made. The tests' way to provoke what the platform
// here cannot (a lost surface, a changed display mode, lost input) with the
// driver's own code around it unchanged.
using DdrawCallFilter = bool (*)(DdrawCall call, HRESULT* result);
extern volatile DdrawCallFilter ddraw_call_filter;

}  // namespace gfx::win32
