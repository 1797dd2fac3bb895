// Opening and closing screen modes: the set-up allocates the mode, fills
// the console hooks, expands the built-in fonts and palettes, chooses and
// opens a display driver and clears the pages; the close undoes all of it.
// It sits above everything it wires (the mode record, drawing, palettes,
// hooks and drivers), and nothing below includes it.
#pragma once

#include <cstdint>

namespace gfx {

// Opens a screen mode of width x height pixels at `depth` bits per pixel.
// Returns 0, or 1 ("illegal function call") for a bad request or when no
// display driver can be opened. `flags` are the request flags of
// gfx/driver.h.
int32_t set_mode_by_size(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                         int32_t refresh_rate);

// Opens a mode (width or height 0: only closes the open one). Returns 0, or
// 1 when no display driver could be opened.
int32_t set_screen_mode(int32_t mode_number, int32_t width, int32_t height, int32_t depth,
                        int32_t line_repeat, int32_t pages, int32_t refresh_rate,
                        int32_t palette_index, int32_t font_index, int32_t flags,
                        int32_t text_columns, int32_t text_rows);

// Closes the open mode, if any: the program's exit hook. When the program
// ends on a thread other than the one that opened the mode (after a signal or
// a fault there), only the driver is closed; the memory stays for the drawing
// thread until the process ends.
void close_screen();

}  // namespace gfx
