// Pixel code that the plain set (gfx/blit.cpp) and the MMX set
// (gfx/blit_mmx.cpp) share, in integer registers: unaligned 32-bit loads and
// stores, and the red-low 32-to-32 line.
//
// Only files compiled for processors without SSE2 may include this header.
// An inline function is compiled into every file that uses it, with that
// file's options, and the linker keeps one of the copies for every caller.
// A copy compiled with -msse2 (gfx/blit_sse2.cpp) may hold SSE2
// instructions (the compiler vectorises with them there), and the plain set
// would then run it on a processor without SSE2. The MMX file is safe: with
// -mmmx the compiler uses MMX registers only where the code names them.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/blit_internal.h"

namespace gfx::blit_detail {

// Display memory has no alignment guarantee: 32-bit pixels are read and
// written through memcpy, which the compiler turns into a plain load or store.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Red-low 32-bit display pixel from a 32-bit framebuffer pixel (blue in bits
// 0-7, green 8-15, red 16-23): red and blue change places and the fourth byte
// gets green, (p AND 0xff00) OR (p << 16) OR ((p AND 0xff0000) >> 16).
// Rotating by 16 bits puts red, blue and the second green in place; the XOR
// then swaps what came into byte 1 for green. Four operations on whole
// registers: a write of bits 8-15 alone would stall the Pentium Pro, II and
// III at the next read of the whole register. The forms tried against it are
// in docs/blitters.md.
inline uint32_t rgb32_to_32_red_low(uint32_t p) {
  const uint32_t rotated = (p << 16) | (p >> 16);
  return rotated ^ ((rotated ^ p) & 0x0000ff00);
}

// A red-low 32-bit display line, eight pixels a step so that the loop's
// count and branch are shared (docs/blitters.md): the member of both the
// plain and the MMX set.
inline void line_rgb32_32_red_low_scalar(uint8_t* __restrict d, const uint8_t* __restrict s,
                                         int32_t width, const uint32_t* __restrict) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, d += 32, s += 32)
    for (int32_t i = 0; i < 32; i += 4) store32(d + i, rgb32_to_32_red_low(load32(s + i)));
  for (; x < width; ++x, d += 4, s += 4) store32(d, rgb32_to_32_red_low(load32(s)));
}

}  // namespace gfx::blit_detail
