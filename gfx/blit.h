// Pixel-format blitters: copy the changed lines of the visible page into a
// display surface, converting every pixel on the way.
#pragma once

#include <cstdint>

namespace gfx {

// Converts every dirty line of the current mode into the display memory at
// `display`, whose lines are `display_pitch` bytes apart.
using Blitter = void (*)(uint8_t* display, int32_t display_pitch);

// The blitter for the current mode and a display of `display_depth` bits
// (8, 15, 16, 24, 32), red in the low bits when `red_low` is nonzero; nullptr
// for a combination that has none. Refills color16_lut on every call.
Blitter select_blitter(int32_t display_depth, int32_t red_low);

}  // namespace gfx
