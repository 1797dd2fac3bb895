// Screen modes held in memory.
#pragma once

#include <cstdint>

namespace gfx {

// Opens a screen mode of width x height pixels at `depth` bits per pixel.
// Returns 0, or 1 ("illegal function call") for a bad request or when no
// display driver can be opened.
int32_t set_mode_by_size(int32_t width, int32_t height, int32_t depth, int32_t pages,
                         int32_t flags, int32_t refresh_rate);

}  // namespace gfx
