// The "Direct2D" display driver's own record and routines: a render target
// bound to the window (or, for shaped windows, a Direct3D 10.1 texture
// handed to UpdateLayeredWindow) onto which each pass of the window thread
// draws the band of changed lines.
#pragma once

#include <d2d1.h>
#include <d3d10_1.h>
#include <dxgi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gfx/blit.h"

namespace gfx::win32 {

// The window property (an integer atom) that holds the driver's record.
constexpr WORD D2D_STATE_PROPERTY = 0x56A2;

// The end of a lost render target: the device objects must be made anew.
constexpr HRESULT D2DERR_TARGET_LOST = static_cast<HRESULT>(0x8899000Cu);

// How long after a window's first frame with the page's pixels every line
// is drawn once more (Wine can lose the first frames of a new window). Not
// before Wine has presented that frame, which takes the longer the more
// pixels the window has: a redraw begun sooner holds the picture back until
// the redraw itself is presented (docs/wine.md). One second, and 200 ms
// more per million pixels.
constexpr DWORD first_frame_redraw_ms(int32_t width, int32_t height) {
  return 1000 + static_cast<DWORD>(int64_t{width} * height / 5000);
}

using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF,
                                            BLENDFUNCTION*, DWORD);

struct D2dState;
using D2dReleaseDevice = void (*)(D2dState* state);
using D2dMakeDevice = int32_t (*)(D2dState* state, HWND window);
using D2dPresent = void (*)(D2dState* state);

// One record per open driver, zero-filled at creation, attached to the
// window as the property D2D_STATE_PROPERTY.
struct D2dState {
  WNDPROC old_window_proc;  // the window core's procedure, now behind d2d_window_proc
  HMODULE library;          // "d2d1.dll"
  ID2D1Factory* factory;
  ID2D1RenderTarget* target;  // drawn to: the window's target, or the shaped path's
  ID2D1Bitmap* bitmap;        // the window's size, in the bitmap format
  D2dReleaseDevice release_device;
  D2dMakeDevice recreate_device;  // called again after a lost target
  D2dPresent present;             // between drawing and its end, or none
  uint8_t* buffer;                // width x 4 x height converted pixels, or none
  Blitter blitter;                // fills `buffer`, or none
  // Fills `buffer` from the window core's reduced image (a window smaller
  // than the image) when the bitmap's channel order is not its own; or none.
  LineConverter scaled_line;
  uint8_t key_rows[256];  // virtual key -> its row of the scan-code table
  // A frame with pixels copied from the page has been shown. Until then, a
  // band of black lines is not drawn. The first such frame is followed, a
  // moment later, by a redraw of every line: the tick count when it is due,
  // or 0.
  bool page_copied;
  DWORD redraw_at;
  // The window lines [copied_top, copied_bottom) that the bitmap holds from
  // the page since it was made (one run of lines; a copy apart from it is
  // not counted). A redraw of a bitmap that holds every line draws it again
  // without copying anything: every copy costs Wine memory that it keeps
  // (docs/wine.md).
  UINT32 copied_top;
  UINT32 copied_bottom;
  // The window's own render target as the factory made it.
  ID2D1RenderTarget* created_target;
  // Shaped windows.
  HMODULE d3d_library;  // "d3d10_1.dll"
  ID3D10Device1* device;
  IDXGISurface* surface;
  ID2D1GdiInteropRenderTarget* gdi_target;
  UpdateLayeredWindowFn update_layered_window;
};

// The record of the window, or nullptr.
D2dState* d2d_state(HWND window);

// Pixel formats asked of the window's render target, in order, up to the
// first entry whose target format is DXGI_FORMAT_UNKNOWN. The bitmap takes
// the format of its entry; the driver's own entries name the same format
// twice.
struct D2dFormat {
  DXGI_FORMAT target;
  DXGI_FORMAT bitmap;
};
extern const D2dFormat D2D_HWND_FORMATS[];

// What the driver asks of Direct2D where the platform here cannot be made
// to answer otherwise (Wine refuses R8G8B8A8 targets but takes R8G8B8A8
// bitmaps, and never loses a target): the formats it asks for and the end
// of a frame. A test puts a record of its own in its place, with the
// driver's code around them unchanged.
struct D2dPlatform {
  const D2dFormat* hwnd_formats;
  HRESULT (*end_draw)(ID2D1RenderTarget* target);
};
// The driver's own formats and the target's EndDraw.
extern const D2dPlatform D2D_PLATFORM;
// The record in use: D2D_PLATFORM unless a test put another in its place.
extern std::atomic<const D2dPlatform*> d2d_platform;

// The driver's routines, for the window core and for tests.
int32_t d2d_start();
void d2d_paint();
void d2d_stop();
LRESULT CALLBACK d2d_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
uint32_t* d2d_list_modes(int32_t depth, int32_t* count);

}  // namespace gfx::win32
