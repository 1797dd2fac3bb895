// The mouse in graphics mode.
#include "gfx/mouse.h"

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/error.h"

namespace gfx {

int32_t get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip) {
  int32_t scratch[5];
  // Null outputs are pointed at scratch slots, so the driver always gets five writable pointers
  // and the failure path can fill all five with -1.
  int32_t* values[5] = {x ? x : &scratch[0], y ? y : &scratch[1], wheel ? wheel : &scratch[2],
                        buttons ? buttons : &scratch[3], clip ? clip : &scratch[4]};
  const ScreenMode* mode = screen_mode;
  if (mode && mode->driver && mode->driver->get_mouse) {
    lock_screen();
    const int32_t result =
        mode->driver->get_mouse(values[0], values[1], values[2], values[3], values[4]);
    unlock_screen(1, 0);
    // A nonzero driver result means there is no known position; it falls through to the -1 values
    // and the error.
    if (result == 0) return 0;
  }
  for (int32_t* value : values) *value = -1;
  return rt::ERR_ILLEGAL_FUNCTION_CALL;
}

int32_t set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip) {
  const ScreenMode* mode = screen_mode;
  // The driver's set_mouse returns nothing here, so any mode with that slot gets 0.
  if (!mode || !mode->driver || !mode->driver->set_mouse) return rt::ERR_ILLEGAL_FUNCTION_CALL;
  lock_screen();
  mode->driver->set_mouse(x, y, cursor, clip);
  unlock_screen(1, 0);
  return 0;
}

}  // namespace gfx
