// Drawing, locking and the window title.
#pragma once

#include <cstdint>

#include "gfx/screen.h"
#include "runtime/text.h"

namespace gfx {

// Takes the screen lock (the driver's lock at the outermost level).
void lock_screen();
// Marks lines start..end of the visible page dirty (negative start: 0,
// negative end: the last line) and releases one lock level.
void unlock_screen(int32_t start_line, int32_t end_line);

// Coordinate forms of put_point (bits 0-2); bit 31: no colour given.
constexpr int32_t FORM_ABSOLUTE = 4;
constexpr int32_t FORM_RELATIVE = 5;
constexpr int32_t FORM_NO_COLOUR = static_cast<int32_t>(0x80000000u);

// Plots one point into `target` (nullptr: the screen).
void put_point(void* target, float x, float y, uint32_t colour, int32_t form,
               int32_t use_background);

// The value a colour is stored as in a target of `bytes_per_pixel`: 5-6-5
// in 2-byte targets, the low byte in 1-byte targets, unchanged in 4-byte ones.
inline uint32_t convert_colour(int32_t bytes_per_pixel, uint32_t c) {
  switch (bytes_per_pixel) {
    case 1:
      return c & 0xFF;
    case 2:
      return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
    default:
      return c;
  }
}

// Names the window; the text may be a temporary, which is released.
void set_title(rt::Text title);
// The current title (zero-terminated), or nullptr before any was set.
const char* current_title();

}  // namespace gfx
