// Pixel-format blitters: the SSE2 set. Chosen ahead of the MMX set when the
// mode has the MMX flag and the processor has SSE2; yields exactly the pixels
// of the plain set (gfx/blit.cpp), whose line walk it shares, so it serves any
// width and line_repeat: four 32-bit pixels per 16-byte step, the last one to
// three pixels of a line one at a time with the same arithmetic. Only the
// red-low 32-bit display from a 32-bit mode and the line copies are here,
// where the other sets fall short of a memcpy of the frame
// (docs/blitters.md).
//
// This file is compiled for SSE2 and runs only on processors that have it,
// so it includes only declarations from the other blitter files, never a
// header that defines inline functions for them (gfx/blit_scalar.h says why).
#include "gfx/blit_internal.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

namespace gfx::blit_detail {
namespace {

// Display memory and framebuffer lines have no alignment guarantee.
inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Red-low 32-bit display, one pixel per 32-bit lane:
// (p AND 0x0000ff00) OR (p << 16) OR ((p >> 16) AND 0xff): red and blue
// change places and the fourth byte receives green.
inline __m128i rgb32_to_32_red_low(__m128i p) {
  const __m128i green = _mm_and_si128(p, _mm_set1_epi32(0x0000ff00));
  const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0x000000ff));
  return _mm_or_si128(_mm_or_si128(green, _mm_slli_epi32(p, 16)), red);
}

void line_rgb32_32_red_low(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                           const uint32_t* __restrict) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, d += 32, s += 32) {
    const __m128i a = load128(s), b = load128(s + 16);
    store128(d, rgb32_to_32_red_low(a));
    store128(d + 16, rgb32_to_32_red_low(b));
  }
  if (x + 4 <= width) {
    store128(d, rgb32_to_32_red_low(load128(s)));
    x += 4, d += 16, s += 16;
  }
  for (; x < width; ++x, d += 4, s += 4) {
    int32_t p;
    std::memcpy(&p, s, 4);
    const int32_t q = _mm_cvtsi128_si32(rgb32_to_32_red_low(_mm_cvtsi32_si128(p)));
    std::memcpy(d, &q, 4);
  }
}

// The line copier's work (a paletted mode to an 8-bit display, a 5-6-5 mode
// to a native 16-bit display, a 32-bit mode to a native 32-bit display):
// `width` x Bytes bytes, 32 per step, then 16, then the rest.
template <int32_t Bytes>
void line_copy(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
               const uint32_t* __restrict) {
  const size_t count = static_cast<size_t>(width) * Bytes;
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i a = load128(s + i), b = load128(s + i + 16);
    store128(d + i, a);
    store128(d + i + 16, b);
  }
  if (i + 16 <= count) {
    store128(d + i, load128(s + i));
    i += 16;
  }
  std::memcpy(d + i, s + i, count - i);
}

// A member: the plain set's line walk with one of the converters above.
template <LineFn Line>
void walk(uint8_t* display, int32_t display_pitch) {
  walk_lines(display, display_pitch, Line, LineTable::NONE);
}

}  // namespace

const BlitterTable sse2_blitters = {
    // Native order.
    {
        {walk<line_copy<1>>},
        {nullptr, nullptr, walk<line_copy<2>>},
        {nullptr, nullptr, nullptr, nullptr, walk<line_copy<4>>},
    },
    // Red-low order.
    {
        {walk<line_copy<1>>},
        {},
        {nullptr, nullptr, nullptr, nullptr, walk<line_rgb32_32_red_low>},
    },
};

}  // namespace gfx::blit_detail

#else  // no SSE2 on this build target: the MMX and plain sets serve every mode.

namespace gfx::blit_detail {
const BlitterTable sse2_blitters = {};
}  // namespace gfx::blit_detail

#endif
