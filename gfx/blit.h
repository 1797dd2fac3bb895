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

// Converts `width` 32-bit pixels (blue bits 0-7, green 8-15, red 16-23) of
// one line into a display line: for pictures prepared in memory at another
// size than the framebuffer's (a reduced copy of it).
using LineConverter = void (*)(uint8_t* display, const uint8_t* line, int32_t width);

// The converter to a display of `display_depth` bits (15, 16, 24, 32), red
// in the low bits when `red_low` is nonzero; nullptr for any other depth.
LineConverter select_line_converter(int32_t display_depth, int32_t red_low);

}  // namespace gfx
