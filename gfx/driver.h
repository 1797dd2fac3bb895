// The display driver record: a name and thirteen operation slots. The
// graphics core never talks to the platform except through these.
#pragma once

#include <cstdint>

namespace gfx {

// Every slot may be empty (nullptr) unless its comment says otherwise;
// callers test the optional ones. A record names only the slots it fills.
struct DisplayDriver {
  const char* name = nullptr;
  // Shows a framebuffer of width x height at `depth`; 0 = success. After any
  // other result the caller calls `close`, which must be safe then.
  int32_t (*open)(const char* title, int32_t width, int32_t height, int32_t depth,
                  int32_t refresh_rate, int32_t flags) = nullptr;
  void (*close)() = nullptr;
  // The lock held while presenting and handling window messages; never empty.
  void (*lock)() = nullptr;
  void (*unlock)() = nullptr;
  void (*set_palette)(int32_t index, int32_t red, int32_t green, int32_t blue) = nullptr;
  void (*wait_vsync)() = nullptr;
  // 0 and all five written when a mouse position is known.
  int32_t (*get_mouse)(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons,
                       int32_t* clip) = nullptr;
  void (*set_mouse)(int32_t x, int32_t y, int32_t cursor, int32_t clip) = nullptr;
  void (*set_window_title)(const char* title) = nullptr;
  int32_t (*set_window_pos)(int32_t x, int32_t y) = nullptr;
  uint32_t* (*list_modes)(int32_t depth, int32_t* count) = nullptr;
  void (*flip)() = nullptr;
  void (*poll_events)() = nullptr;
};

// Request flags: what a mode set-up asks of the display (set_mode_by_size's
// `flags`, passed on to the driver's `open`). The set-up reads the alpha and
// OpenGL bits and turns a shaped request into a frameless one without
// switching; the window core and the drivers read the rest. Unscoped, so
// that they travel as int32_t through the set-up and every driver's `open`
// and combine freely with other values.
enum RequestFlag : int32_t {
  REQUEST_FULL_SCREEN = 0x01,      // full screen; the set-up may toggle it
  REQUEST_OPENGL = 0x02,           // an OpenGL window; only "OpenGL" takes it
  REQUEST_NO_SWITCH = 0x04,        // no maximize box; no switch to full screen
  REQUEST_NO_FRAME = 0x08,         // a popup window without a frame
  REQUEST_SHAPED = 0x10,           // layered, with a colour key; implies 0x04, 0x08
  REQUEST_TOPMOST = 0x20,          // always on top
  REQUEST_ALPHA = 0x40,            // colours with alpha below 255 blend (4 bytes)
  REQUEST_HIGH_PRIORITY = 0x80,    // window thread above normal while active
  REQUEST_STENCIL = 0x10000,       // OpenGL: a stencil buffer
  REQUEST_ACCUMULATION = 0x20000,  // OpenGL: an accumulation buffer
  REQUEST_MULTISAMPLE = 0x40000,   // OpenGL: 4 samples (fewer if none)
  // Whole values rather than bits: the null driver, chosen without trying
  // any other, and the close done by close_screen (the console is left
  // alone).
  REQUEST_NULL_DRIVER = -1,
  REQUEST_CLOSE = INT32_MIN,
};

// The drivers in their order of trial, ending with nullptr.
extern const DisplayDriver* const* driver_list;

// Shows nothing: the framebuffer lives in memory only.
extern const DisplayDriver null_driver;

}  // namespace gfx
