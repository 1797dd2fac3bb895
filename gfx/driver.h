// The display driver record: a name and thirteen operation slots. The
// graphics core never talks to the platform except through these.
#pragma once

#include <cstdint>

namespace gfx {

struct DisplayDriver {
  const char* name;
  // Shows a framebuffer of width x height at `depth`; 0 = success. After any
  // other result the caller calls `close`, which must be safe then.
  int32_t (*open)(const char* title, int32_t width, int32_t height, int32_t depth,
                  int32_t refresh_rate, int32_t flags);
  void (*close)();
  void (*lock)();  // the lock held while presenting and handling window messages
  void (*unlock)();
  void (*set_palette)(int32_t index, int32_t red, int32_t green, int32_t blue);
  void (*wait_vsync)();
  // 0 and all five written when a mouse position is known.
  int32_t (*get_mouse)(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip);
  void (*set_mouse)(int32_t x, int32_t y, int32_t cursor, int32_t clip);
  void (*set_window_title)(const char* title);
  int32_t (*set_window_pos)(int32_t x, int32_t y);
  uint32_t* (*list_modes)(int32_t depth, int32_t* count);
  void (*flip)();
  void (*poll_events)();
};

// Request flags of a mode set-up, passed on to the driver's `open`.
constexpr int32_t REQUEST_FULL_SCREEN = 0x01;
constexpr int32_t REQUEST_OPENGL = 0x02;
constexpr int32_t REQUEST_SHAPED = 0x10;  // implies 0x04 and 0x08
constexpr int32_t REQUEST_ALPHA = 0x40;
constexpr int32_t REQUEST_NULL_DRIVER = -1;
constexpr int32_t REQUEST_CLOSE = static_cast<int32_t>(0x80000000u);

// The drivers in their order of trial, ending with nullptr.
extern const DisplayDriver* const* driver_list;

// Shows nothing: the framebuffer lives in memory only.
extern const DisplayDriver null_driver;

}  // namespace gfx
