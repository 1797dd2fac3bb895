// The mouse in graphics mode: the graphics-mode forms of rt::get_mouse and
// rt::set_mouse, reached through the console hooks. Both ask the driver
// under the screen lock.
#pragma once

#include <cstdint>

namespace gfx {

// 0 with x, y, wheel, buttons and clip written (the last three may be
// nullptr); error 1 with all five -1 when there is no mode, no driver slot or
// no known position.
int32_t get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip);
// Moves the pointer, shows or hides it, confines or frees it (the driver's
// set_mouse); error 1 when there is no mode or no driver slot.
int32_t set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip);

}  // namespace gfx
