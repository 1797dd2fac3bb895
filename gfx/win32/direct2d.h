// The "Direct2D" display driver's own record and routines: a render target
// bound to the window (or, for shaped windows, a Direct3D 10.1 texture
// handed to UpdateLayeredWindow) onto which the window thread draws the
// band of changed lines about every 10 ms.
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
// is drawn once more: Wine can lose the first frames that a new window shows
// through its target, and then asks for no repaint. Not sooner: Wine is
// still presenting a first frame for a good while after its drawing ended,
// the longer the more pixels the window has (under Wine on one processor,
// 0.2 s at 1152 x 858 and 1.3 to 1.9 s at 4096 x 4096), and a redraw begun
// meanwhile holds the picture back until the redraw itself has been
// presented. One second, and 200 ms more per million pixels.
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
  uint8_t key_rows[256];          // virtual key -> its row of the scan-code table
  // A frame with pixels copied from the page has been shown. Until then, a
  // band of black lines is not drawn (d2d_paint). The first
  // such frame is followed, a moment later, by a redraw of every line: the
  // tick count when it is due, or 0.
  bool page_copied;
  DWORD redraw_at;
  // The window lines [copied_top, copied_bottom) that the bitmap holds from
  // the page since it was made (one run of lines; a copy apart from it is
  // not counted). A redraw of a bitmap that holds every line draws it again
  // without copying anything: every copy costs Wine memory that it keeps.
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
// the format of its entry; the viewer's entries name the same format twice.
struct D2dFormat {
  DXGI_FORMAT target;
  DXGI_FORMAT bitmap;
};
extern const D2dFormat D2D_HWND_FORMATS[];
// The list in use: D2D_HWND_FORMATS unless a test puts another in its place
// (Wine refuses R8G8B8A8 targets, but takes R8G8B8A8 bitmaps).
extern std::atomic<const D2dFormat*> d2d_hwnd_formats;

// Ends a frame: the target's EndDraw. A test may wrap it to report what
// Wine cannot provoke (a lost target).
using D2dEndDraw = HRESULT (*)(ID2D1RenderTarget* target);
HRESULT end_draw(ID2D1RenderTarget* target);
extern std::atomic<D2dEndDraw> d2d_end_draw;

// The driver's routines, for the window core and for tests.
int32_t d2d_open(const char* title, int32_t width, int32_t height, int32_t depth,
                 int32_t refresh_rate, int32_t flags);
unsigned __stdcall d2d_thread(void* ready_event);
int32_t d2d_start();
void d2d_paint();
void d2d_stop();
LRESULT CALLBACK d2d_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
uint32_t* d2d_list_modes(int32_t depth, int32_t* count);

}  // namespace gfx::win32
