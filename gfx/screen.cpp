#include "gfx/screen.h"

#include "runtime/error.h"

namespace gfx {

// No display driver exists yet, so every request is refused.
int32_t set_mode_by_size(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return rt::set_error(rt::ERR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace gfx
