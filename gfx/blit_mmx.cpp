// Pixel-format blitters: the MMX set. Chosen only when the mode has the MMX
// flag, line_repeat is 1 and width is a multiple of 4; yields exactly the
// pixels of the plain set (gfx/blit.cpp), four (or eight) pixels per step.
//
// Packed MMX arithmetic does the members with a 15- or 16-bit display. The
// members that only move whole colours to a 24- or 32-bit display (palette or
// table lookups, 32 to 24 bits) take their four pixels through integer
// registers instead: a byte swap does the channel exchange and three 32-bit
// stores take four 24-bit pixels. The red-low 32-to-32 exchange uses the
// plain set's line routine (gfx/blit_scalar.h). Integer registers serve these
// better than the i686 build's MMX unit (docs/blitters.md).
#include <cstddef>
#include <cstring>

#include "gfx/blit_internal.h"
#include "gfx/blit_scalar.h"
#include "gfx/screen.h"

#if defined(__MMX__)

#include <mmintrin.h>

namespace gfx::blit_detail {
namespace {

// Display memory has no alignment guarantee; memcpy becomes a single movq/movd.
inline __m64 load64(const uint8_t* p) {
  __m64 v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }

inline __m64 pair(uint32_t low, uint32_t high) {
  return _mm_set_pi32(static_cast<int>(high), static_cast<int>(low));
}
inline __m64 mask32(uint32_t m) { return pair(m, m); }
inline __m64 mask16(uint16_t m) {
  const short s = static_cast<short>(m);
  return _mm_set_pi16(s, s, s, s);
}

// ---- Packed channel arithmetic ------------------------------------------------

// Two 32-bit colours (one per 32-bit lane) to 15 or 16 bits, still one per
// 32-bit lane. `low_mul` multiplies the channel in bits 0-7 of the colour,
// `high_mul` the one in bits 16-23: 1 and 1024 (15 bits) or 2048 (16 bits)
// put that channel in the low or high field. Green is in bits 8-15 of both
// the framebuffer's colours and the palette's entries. Bits 24-31 are masked
// away with the red and blue lanes.
template <bool Sixteen>
inline __m64 to_16bit_lanes(__m64 c, __m64 multipliers) {
  const __m64 rb = _mm_and_si64(c, mask16(0x00f8));
  const __m64 sum = _mm_srli_pi32(_mm_madd_pi16(rb, multipliers), 3);
  const __m64 green = Sixteen ? _mm_srli_pi32(_mm_and_si64(c, mask32(0xfc00)), 5)
                              : _mm_srli_pi32(_mm_and_si64(c, mask32(0xf800)), 6);
  return _mm_or_si64(sum, green);
}
inline __m64 multipliers(short low_mul, short high_mul) {
  return _mm_set_pi16(high_mul, low_mul, high_mul, low_mul);
}

// Four 16-bit results held one per 32-bit lane in (x0, x1) and (x2, x3) as
// four 16-bit lanes x0..x3. Signed saturation (packs) would clip results of
// 0x8000 and above, so 16-bit displays interleave instead; 15-bit results
// never reach bit 15 and pack directly.
inline __m64 pack_lanes_16(__m64 x01, __m64 x23) {
  const __m64 a = _mm_unpacklo_pi16(x01, x23);  // x0 x2 0 0
  const __m64 b = _mm_unpackhi_pi16(x01, x23);  // x1 x3 0 0
  return _mm_unpacklo_pi16(a, b);               // x0 x1 x2 x3
}
template <bool Sixteen>
inline __m64 pack_lanes(__m64 x01, __m64 x23) {
  return Sixteen ? pack_lanes_16(x01, x23) : _mm_packs_pi32(x01, x23);
}

// A palette entry as the 32-bit display word, one at a time: native
// 0x00RRGGBB (bytes reversed, then shifted down), red-low the entry without
// bits 24-31.
template <bool RedLow>
inline uint32_t pal_colour(uint32_t entry) {
  return RedLow ? entry & 0x00ffffff : __builtin_bswap32(entry) >> 8;
}

// Four 24-bit colours (bits 24-31 zero) as three 32-bit words.
inline void store_24x4_scalar(uint8_t* d, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  store32(d, c0 | (c1 << 24));
  store32(d + 4, (c1 >> 8) | (c2 << 16));
  store32(d + 8, (c2 >> 16) | (c3 << 8));
}

// ---- Line converters: `width` (a multiple of 4) pixels from s to d --------------

// Paletted mode: four indices per 32-bit load, each looked up in the palette.
template <bool RedLow, bool Sixteen>
void line_pal_16bit(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                    const uint32_t* __restrict palette) {
  // Palette entries hold red in bits 0-7 and blue in bits 16-23.
  const short field = Sixteen ? 2048 : 1024;
  const __m64 mul = RedLow ? multipliers(1, field) : multipliers(field, 1);
  for (int32_t x = 0; x < width; x += 4, d += 8, s += 4) {
    const uint32_t i = load32(s);
    const uint32_t p0 = palette[i & 0xff], p1 = palette[(i >> 8) & 0xff];
    const uint32_t p2 = palette[(i >> 16) & 0xff], p3 = palette[i >> 24];
    if (Sixteen) {
      // Pixels 0 and 2 in the low halves of the lanes, 1 and 3 shifted into the high halves.
      const __m64 x02 = to_16bit_lanes<true>(pair(p0, p2), mul);
      const __m64 x13 = to_16bit_lanes<true>(pair(p1, p3), mul);
      store64(d, _mm_or_si64(x02, _mm_slli_pi32(x13, 16)));
    } else {
      store64(d, _mm_packs_pi32(to_16bit_lanes<false>(pair(p0, p1), mul),
                                to_16bit_lanes<false>(pair(p2, p3), mul)));
    }
  }
}

template <bool RedLow>
void line_pal_24(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict palette) {
  for (int32_t x = 0; x < width; x += 4, d += 12, s += 4) {
    const uint32_t i = load32(s);
    store_24x4_scalar(
        d, pal_colour<RedLow>(palette[i & 0xff]), pal_colour<RedLow>(palette[(i >> 8) & 0xff]),
        pal_colour<RedLow>(palette[(i >> 16) & 0xff]), pal_colour<RedLow>(palette[i >> 24]));
  }
}

template <bool RedLow>
void line_pal_32(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict palette) {
  for (int32_t x = 0; x < width; x += 4, d += 16, s += 4) {
    const uint32_t i = load32(s);
    store32(d, pal_colour<RedLow>(palette[i & 0xff]));
    store32(d + 4, pal_colour<RedLow>(palette[(i >> 8) & 0xff]));
    store32(d + 8, pal_colour<RedLow>(palette[(i >> 16) & 0xff]));
    store32(d + 12, pal_colour<RedLow>(palette[i >> 24]));
  }
}

// 5-6-5 mode to 15 or 16 bits: the formulas on four 16-bit lanes, eight
// pixels per step, then four.
enum class Op565 { TO_15_NATIVE, TO_15_RED_LOW, TO_16_RED_LOW };

template <Op565 Op>
inline __m64 convert_565(__m64 p) {
  switch (Op) {
    case Op565::TO_15_NATIVE:
      return _mm_or_si64(_mm_and_si64(p, mask16(0x001f)),
                         _mm_srli_pi16(_mm_and_si64(p, mask16(0xffc0)), 1));
    case Op565::TO_15_RED_LOW:
      return _mm_or_si64(
          _mm_or_si64(_mm_srli_pi16(p, 11), _mm_and_si64(_mm_slli_pi16(p, 10), mask16(0x7c00))),
          _mm_srli_pi16(_mm_and_si64(p, mask16(0x07c0)), 1));
    case Op565::TO_16_RED_LOW:
      return _mm_or_si64(_mm_or_si64(_mm_srli_pi16(p, 11), _mm_and_si64(p, mask16(0x07e0))),
                         _mm_slli_pi16(p, 11));
  }
  return p;
}

template <Op565 Op>
void line_565_16bit(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                    const uint32_t* __restrict) {
  int32_t x = 0;
  for (; x + 7 < width; x += 8, d += 16, s += 16) {
    const __m64 a = load64(s), b = load64(s + 8);
    store64(d, convert_565<Op>(a));
    store64(d + 8, convert_565<Op>(b));
  }
  if (x < width) store64(d, convert_565<Op>(load64(s)));
}

// 5-6-5 mode to 32 bits: each pixel widened by two table lookups and an
// OR, four pixels per step, as the plain set does (docs/blitters.md). (To 24
// bits the plain member, which works the same way, serves both sets.)
inline uint32_t widen(const uint8_t* s, const uint32_t* lut) {
  uint16_t word;
  std::memcpy(&word, s, 2);
  const uint32_t p = word;  // 32-bit index arithmetic: the 256 folds into the address
  return lut[p & 0xff] | lut[256 + (p >> 8)];
}

void line_565_32(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict lut) {
  for (int32_t x = 0; x < width; x += 4, d += 16, s += 8) {
    store32(d, widen(s, lut));
    store32(d + 4, widen(s + 2, lut));
    store32(d + 8, widen(s + 4, lut));
    store32(d + 12, widen(s + 6, lut));
  }
}

// 32-bit mode: two pixels per 64-bit load.
template <bool RedLow, bool Sixteen>
void line_rgb32_16bit(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                      const uint32_t* __restrict) {
  // Framebuffer colours hold blue in bits 0-7 and red in bits 16-23.
  const short field = Sixteen ? 2048 : 1024;
  const __m64 mul = RedLow ? multipliers(field, 1) : multipliers(1, field);
  for (int32_t x = 0; x < width; x += 4, d += 8, s += 16) {
    const __m64 x01 = to_16bit_lanes<Sixteen>(load64(s), mul);
    const __m64 x23 = to_16bit_lanes<Sixteen>(load64(s + 8), mul);
    store64(d, pack_lanes<Sixteen>(x01, x23));
  }
}

// 32-bit mode to 24 bits: native keeps the low three bytes, red-low reverses
// the four bytes and drops the lowest (bits 24-31 of the pixel).
template <bool RedLow>
inline uint32_t rgb32_colour(uint32_t p) {
  return RedLow ? __builtin_bswap32(p) >> 8 : p & 0x00ffffff;
}

template <bool RedLow>
void line_rgb32_24(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                   const uint32_t* __restrict) {
  for (int32_t x = 0; x < width; x += 4, d += 12, s += 16) {
    store_24x4_scalar(d, rgb32_colour<RedLow>(load32(s)), rgb32_colour<RedLow>(load32(s + 4)),
                      rgb32_colour<RedLow>(load32(s + 8)), rgb32_colour<RedLow>(load32(s + 12)));
  }
}

// ---- The line walk ---------------------------------------------------------------

enum class Table { NONE, PALETTE, LUT };

// Framebuffer line n to display line n; unchanged lines are skipped. The MMX
// state is cleared before returning.
template <LineFn Line, Table Which, int32_t SourceBytes>
void walk(uint8_t* display, int32_t display_pitch) {
  const ScreenMode* mode = screen_mode;
  const uint8_t* source = mode->visible_buffer;
  const uint8_t* dirty = mode->dirty;
  const int32_t width = mode->width, height = mode->height;
  const ptrdiff_t line_bytes = static_cast<ptrdiff_t>(width) * SourceBytes;
  const uint32_t* table = Which == Table::PALETTE ? mode->palette
                          : Which == Table::LUT   ? color16_lut
                                                  : nullptr;
  for (int32_t y = 0; y < height; ++y, source += line_bytes, display += display_pitch)
    if (dirty[y]) Line(display, source, width, table);
  _mm_empty();
}

}  // namespace

const BlitterTable mmx_blitters = {
    // Native order.
    {
        {nullptr, walk<line_pal_16bit<false, false>, Table::PALETTE, 1>,
         walk<line_pal_16bit<false, true>, Table::PALETTE, 1>,
         walk<line_pal_24<false>, Table::PALETTE, 1>, walk<line_pal_32<false>, Table::PALETTE, 1>},
        {nullptr, walk<line_565_16bit<Op565::TO_15_NATIVE>, Table::NONE, 2>, nullptr, nullptr,
         walk<line_565_32, Table::LUT, 2>},
        {nullptr, walk<line_rgb32_16bit<false, false>, Table::NONE, 4>,
         walk<line_rgb32_16bit<false, true>, Table::NONE, 4>,
         walk<line_rgb32_24<false>, Table::NONE, 4>, nullptr},
    },
    // Red-low order.
    {
        {nullptr, walk<line_pal_16bit<true, false>, Table::PALETTE, 1>,
         walk<line_pal_16bit<true, true>, Table::PALETTE, 1>,
         walk<line_pal_24<true>, Table::PALETTE, 1>, walk<line_pal_32<true>, Table::PALETTE, 1>},
        {nullptr, walk<line_565_16bit<Op565::TO_15_RED_LOW>, Table::NONE, 2>,
         walk<line_565_16bit<Op565::TO_16_RED_LOW>, Table::NONE, 2>, nullptr,
         walk<line_565_32, Table::LUT, 2>},
        {nullptr, walk<line_rgb32_16bit<true, false>, Table::NONE, 4>,
         walk<line_rgb32_16bit<true, true>, Table::NONE, 4>,
         walk<line_rgb32_24<true>, Table::NONE, 4>,
         walk<line_rgb32_32_red_low_scalar, Table::NONE, 4>},
    },
};

}  // namespace gfx::blit_detail

#else  // no MMX on this build target: the plain set serves every mode.

namespace gfx::blit_detail {
const BlitterTable mmx_blitters = {};
}  // namespace gfx::blit_detail

#endif
