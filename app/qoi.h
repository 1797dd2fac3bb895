// The viewer's QOI decoder and its two small routines.
#pragma once

#include <cstdint>

#include "runtime/error.h"

// Module name of every report the viewer raises.
inline constexpr const char* BRINDLE_MODULE = "brindle";

struct alignas(4) PIXEL {
  uint8_t r, g, b, a;
};

// The colour index: 64 pixels, zero at start, never cleared.
extern PIXEL CACHE[64];

// The four bytes of `value` in reverse order.
uint32_t SWAPLONG(uint32_t value);

// The colour index slot of a pixel, (r * 3 + g * 5 + b * 7 + a * 11) mod 64,
// with two multiplications: each product below has its weighted pair in its
// upper 16 bits (the lower halves, 7r and 11g, never carry into them).
constexpr uint32_t cache_slot(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint32_t red_blue = r | static_cast<uint32_t>(b) << 16;
  const uint32_t green_alpha = g | static_cast<uint32_t>(a) << 16;
  return ((red_blue * (7u + (3u << 16)) + green_alpha * (11u + (5u << 16))) >> 16) % 64u;
}

// Whether a run of `length` elements (1 to 62) from `pos` stays within an
// array whose last index is `upper`, for every pos from 0 to upper and every
// upper an array can have (below 2^31 - 1): the room left is worked out, so
// nothing can overflow, however close the image comes to 2^31 pixels.
constexpr bool run_fits(int32_t pos, int32_t length, int32_t upper) {
  return length <= upper - pos + 1;
}

// Files a pixel under its slot.
inline void CACHE_ADD(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const rt::ErrorScope scope(BRINDLE_MODULE, "CACHE_ADD");
  const uint32_t slot = cache_slot(r, g, b, a);
  // The four stores (r, g, b, a) are checked as lines 61 to 64 and made as
  // one, so that the compiler need not assume they touch anything else.
  rt::check_upper_bound(slot, 63, 61, BRINDLE_MODULE);
  rt::check_upper_bound(slot, 63, 62, BRINDLE_MODULE);
  rt::check_upper_bound(slot, 63, 63, BRINDLE_MODULE);
  rt::check_upper_bound(slot, 63, 64, BRINDLE_MODULE);
  CACHE[slot] = PIXEL{r, g, b, a};
}

// Decodes the chunk stream of open file `file_number`, from its current
// position, into `image`: width * height + 1 elements. Stops once width *
// height pixels are placed; bytes past the end of the file read as zero.
void DECODE(int32_t file_number, int32_t width, int32_t height, PIXEL* image);
