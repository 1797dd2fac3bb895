// The display drivers built on the platform's window services.
#pragma once

#include <cstdint>

#include "gfx/driver.h"

namespace gfx::win32 {

// "Direct2D": a Direct2D render target bound to the window (or, for shaped
// windows, a Direct3D 10.1 texture handed to UpdateLayeredWindow); tried
// first, from Windows 6 on.
extern const gfx::DisplayDriver direct2d_driver;

// "DirectX": DirectDraw presents, DirectInput reads the keyboard; both are
// loaded by name when the driver starts.
extern const gfx::DisplayDriver ddraw_driver;

// "GDI": device-independent bitmaps copied to the window by its own thread.
extern const gfx::DisplayDriver gdi_driver;

// "OpenGL": only for modes asked for with the OpenGL flag; the window gets a
// rendering context current on the opening thread, `flip` presents what the
// program drew with OpenGL and `poll_events` serves the window.
extern const gfx::DisplayDriver gl_driver;

// The GDI driver's blitter for shaped 32-bit windows: copies the changed
// lines with the top byte of every pixel cleared, so that the window's
// colour key matches every 0xFF00FF pixel whatever its top byte was.
void copy_clear_alpha(uint8_t* display, int32_t display_pitch);

}  // namespace gfx::win32
