// Pixel-format blitters: selection, the plain set, its line walk and the line
// copier.
#include "gfx/blit.h"

#include <cstddef>
#include <cstring>

#include "gfx/blit_internal.h"
#include "gfx/blit_scalar.h"
#include "gfx/screen.h"
#include "runtime/error.h"

namespace gfx {
namespace blit_detail {
namespace {

// Display memory has no alignment guarantee: every access goes through memcpy
// (load32 and store32 in blit_scalar.h), which the compiler turns into a
// plain load or store.
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline void store24(uint8_t* p, uint32_t v) {  // the low three bytes of v, low byte first
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// ---- Channel arithmetic, one pixel -------------------------------------------

// Palette entry (red bits 0-7, green 8-15, blue 16-23).
inline uint32_t pal_to_15(uint32_t p, bool red_low) {
  const uint32_t r = (p & 0xff) >> 3, g = ((p >> 8) & 0xff) >> 3, b = ((p >> 16) & 0xff) >> 3;
  return red_low ? (b << 10) | (g << 5) | r : (r << 10) | (g << 5) | b;
}
inline uint32_t pal_to_16(uint32_t p, bool red_low) {
  const uint32_t r = (p & 0xff) >> 3, g = ((p >> 8) & 0xff) >> 2, b = ((p >> 16) & 0xff) >> 3;
  return red_low ? (b << 11) | (g << 5) | r : (r << 11) | (g << 5) | b;
}
// The palette entry as a 32-bit display word: native 0x00RRGGBB, red-low the
// entry itself (0x00BBGGRR); the fourth byte is always zero.
inline uint32_t pal_to_32(uint32_t p, bool red_low) {
  return red_low ? p & 0x00ffffff : ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
}

// 5-6-5 pixel.
inline uint32_t rgb565_to_15(uint32_t p, bool red_low) {
  return red_low ? (p >> 11) | ((p << 10) & 0x7c00) | ((p & 0x07c0) >> 1)
                 : (p & 0x001f) | ((p & 0xffc0) >> 1);
}
inline uint32_t rgb565_to_16_red_low(uint32_t p) {
  return (p >> 11) | (p & 0x07e0) | ((p << 11) & 0xffff);
}
inline uint32_t rgb565_to_32(uint32_t p, const uint32_t* lut) {
  return lut[p & 0xff] | lut[256 + (p >> 8)];
}

// 32-bit framebuffer pixel (blue bits 0-7, green 8-15, red 16-23).
inline uint32_t rgb32_to_15(uint32_t p, bool red_low) {
  const uint32_t r = ((p >> 16) & 0xff) >> 3, g = ((p >> 8) & 0xff) >> 3, b = (p & 0xff) >> 3;
  return red_low ? (b << 10) | (g << 5) | r : (r << 10) | (g << 5) | b;
}
inline uint32_t rgb32_to_16(uint32_t p, bool red_low) {
  const uint32_t r = ((p >> 16) & 0xff) >> 3, g = ((p >> 8) & 0xff) >> 2, b = (p & 0xff) >> 3;
  return red_low ? (b << 11) | (g << 5) | r : (r << 11) | (g << 5) | b;
}
// ---- Line converters: `width` pixels from `s` to `d` ---------------------------
// `table` is the palette for a paletted mode, color16_lut for a 5-6-5 mode.

// To a 15- or 16-bit display: two pixels per 32-bit store, then the odd one.
template <uint32_t (*Pixel)(const uint8_t*, const uint32_t*)>
void line_to_16bit(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                   const uint32_t* __restrict table, int32_t source_bytes) {
  int32_t x = 0;
  for (; x + 1 < width; x += 2, d += 4, s += 2 * source_bytes)
    store32(d, Pixel(s, table) | (Pixel(s + source_bytes, table) << 16));
  if (x < width) store16(d, Pixel(s, table));
}

template <bool RedLow>
uint32_t px_pal_15(const uint8_t* s, const uint32_t* t) {
  return pal_to_15(t[*s], RedLow);
}
template <bool RedLow>
uint32_t px_pal_16(const uint8_t* s, const uint32_t* t) {
  return pal_to_16(t[*s], RedLow);
}
template <bool RedLow>
uint32_t px_565_15(const uint8_t* s, const uint32_t*) {
  return rgb565_to_15(load16(s), RedLow);
}
uint32_t px_565_16_red_low(const uint8_t* s, const uint32_t*) {
  return rgb565_to_16_red_low(load16(s));
}
template <bool RedLow>
uint32_t px_rgb32_15(const uint8_t* s, const uint32_t*) {
  return rgb32_to_15(load32(s), RedLow);
}
template <bool RedLow>
uint32_t px_rgb32_16(const uint8_t* s, const uint32_t*) {
  return rgb32_to_16(load32(s), RedLow);
}

template <uint32_t (*Pixel)(const uint8_t*, const uint32_t*), int32_t SourceBytes>
void line16(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
            const uint32_t* __restrict table) {
  line_to_16bit<Pixel>(d, s, width, table, SourceBytes);
}

// Paletted mode to a 24- or 32-bit display: one pixel at a time.
template <bool RedLow>
void line_pal_24(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict palette) {
  for (int32_t x = 0; x < width; ++x, d += 3) store24(d, pal_to_32(palette[s[x]], RedLow));
}
template <bool RedLow>
void line_pal_32(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict palette) {
  for (int32_t x = 0; x < width; ++x, d += 4) store32(d, pal_to_32(palette[s[x]], RedLow));
}

// 5-6-5 mode to a 24-bit display through the table (whose contents carry the
// channel order): four pixels per three 32-bit stores, then two, then one.
void line_565_24(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict lut) {
  int32_t x = 0;
  for (; x + 3 < width; x += 4, d += 12, s += 8) {
    const uint32_t c0 = rgb565_to_32(load16(s), lut), c1 = rgb565_to_32(load16(s + 2), lut);
    const uint32_t c2 = rgb565_to_32(load16(s + 4), lut), c3 = rgb565_to_32(load16(s + 6), lut);
    store32(d, c0 | (c1 << 24));
    store32(d + 4, (c1 >> 8) | (c2 << 16));
    store32(d + 8, (c2 >> 16) | (c3 << 8));
  }
  if (x + 1 < width) {
    const uint32_t c0 = rgb565_to_32(load16(s), lut), c1 = rgb565_to_32(load16(s + 2), lut);
    store32(d, c0 | (c1 << 24));
    store16(d + 4, c1 >> 8);
    x += 2, d += 6, s += 4;
  }
  if (x < width) {
    const uint32_t c0 = rgb565_to_32(load16(s), lut);
    store16(d, c0);
    d[2] = static_cast<uint8_t>(c0 >> 16);
  }
}

// 5-6-5 mode to a 32-bit display through the table: two pixels per step.
void line_565_32(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                 const uint32_t* __restrict lut) {
  int32_t x = 0;
  for (; x + 1 < width; x += 2, d += 8, s += 4) {
    const uint32_t pair = load32(s);
    store32(d, rgb565_to_32(pair & 0xffff, lut));
    store32(d + 4, rgb565_to_32(pair >> 16, lut));
  }
  if (x < width) store32(d, rgb565_to_32(load16(s), lut));
}

// 32-bit mode to a 24- or 32-bit display: one pixel at a time.
template <bool RedLow>
void line_rgb32_24(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                   const uint32_t* __restrict) {
  for (int32_t x = 0; x < width; ++x, d += 3, s += 4) {
    d[0] = s[RedLow ? 2 : 0];
    d[1] = s[1];
    d[2] = s[RedLow ? 0 : 2];
  }
}

// Display line d belongs to framebuffer line d / line_repeat; the display
// address advances by the pitch after every display line, converted or not.
// Inlined into every plain member, so that its line converter is inlined
// into the loop rather than called through a pointer once per line
// (docs/blitters.md).
[[gnu::always_inline]] inline void walk_with(uint8_t* display, int32_t display_pitch, LineFn line,
                                             LineTable which) {
  const ScreenMode* mode = screen_mode;
  const uint8_t* source = mode->visible_buffer;
  const uint8_t* dirty = mode->dirty;
  const int32_t width = mode->width, height = mode->height, repeat = mode->line_repeat;
  const ptrdiff_t pitch = mode->pitch;
  const uint32_t* table = which == LineTable::PALETTE ? mode->palette
                          : which == LineTable::LUT   ? color16_lut
                                                      : nullptr;
  for (int32_t y = 0; y < height; ++y, source += pitch) {
    if (dirty[y]) {
      for (int32_t r = 0; r < repeat; ++r, display += display_pitch)
        line(display, source, width, table);
    } else if (repeat > 0) {
      display += static_cast<ptrdiff_t>(display_pitch) * repeat;
    }
  }
}

template <LineFn Line, LineTable Which>
void walk(uint8_t* display, int32_t display_pitch) {
  walk_with(display, display_pitch, Line, Which);
}

}  // namespace

void walk_lines(uint8_t* display, int32_t display_pitch, LineFn line, LineTable which) {
  walk_with(display, display_pitch, line, which);
}

void copy_lines(uint8_t* display, int32_t display_pitch) {
  const ScreenMode* mode = screen_mode;
  const uint8_t* source = mode->visible_buffer;
  const uint8_t* dirty = mode->dirty;
  const int32_t height = mode->height, repeat = mode->line_repeat;
  const size_t pitch = static_cast<size_t>(mode->pitch);
  const CopyBytes copy = copy_bytes;
  for (int32_t y = 0; y < height; ++y, source += pitch) {
    if (dirty[y]) {
      for (int32_t r = 0; r < repeat; ++r, display += display_pitch) copy(display, source, pitch);
    } else if (repeat > 0) {
      display += static_cast<ptrdiff_t>(display_pitch) * repeat;
    }
  }
}

const BlitterTable plain_blitters = {
    // Native order.
    {
        {copy_lines, walk<line16<px_pal_15<false>, 1>, LineTable::PALETTE>,
         walk<line16<px_pal_16<false>, 1>, LineTable::PALETTE>,
         walk<line_pal_24<false>, LineTable::PALETTE>,
         walk<line_pal_32<false>, LineTable::PALETTE>},
        {nullptr, walk<line16<px_565_15<false>, 2>, LineTable::NONE>, copy_lines,
         walk<line_565_24, LineTable::LUT>, walk<line_565_32, LineTable::LUT>},
        {nullptr, walk<line16<px_rgb32_15<false>, 4>, LineTable::NONE>,
         walk<line16<px_rgb32_16<false>, 4>, LineTable::NONE>,
         walk<line_rgb32_24<false>, LineTable::NONE>, copy_lines},
    },
    // Red-low order.
    {
        {copy_lines, walk<line16<px_pal_15<true>, 1>, LineTable::PALETTE>,
         walk<line16<px_pal_16<true>, 1>, LineTable::PALETTE>,
         walk<line_pal_24<true>, LineTable::PALETTE>, walk<line_pal_32<true>, LineTable::PALETTE>},
        {nullptr, walk<line16<px_565_15<true>, 2>, LineTable::NONE>,
         walk<line16<px_565_16_red_low, 2>, LineTable::NONE>, walk<line_565_24, LineTable::LUT>,
         walk<line_565_32, LineTable::LUT>},
        {nullptr, walk<line16<px_rgb32_15<true>, 4>, LineTable::NONE>,
         walk<line16<px_rgb32_16<true>, 4>, LineTable::NONE>,
         walk<line_rgb32_24<true>, LineTable::NONE>,
         walk<line_rgb32_32_red_low_scalar, LineTable::NONE>},
    },
};

// A line converter of the plain set, for 32-bit lines (no table).
template <LineFn Line>
void convert_rgb32(uint8_t* display, const uint8_t* line, int32_t width) {
  Line(display, line, width, nullptr);
}

void copy_rgb32(uint8_t* display, const uint8_t* line, int32_t width) {
  std::memcpy(display, line, static_cast<size_t>(width) * 4);
}

}  // namespace blit_detail

using namespace blit_detail;

LineConverter select_line_converter(int32_t display_depth, int32_t red_low) {
  const bool low = red_low != 0;
  switch (display_depth) {
    case 15:
      return low ? convert_rgb32<line16<px_rgb32_15<true>, 4>>
                 : convert_rgb32<line16<px_rgb32_15<false>, 4>>;
    case 16:
      return low ? convert_rgb32<line16<px_rgb32_16<true>, 4>>
                 : convert_rgb32<line16<px_rgb32_16<false>, 4>>;
    case 24:
      return low ? convert_rgb32<line_rgb32_24<true>> : convert_rgb32<line_rgb32_24<false>>;
    case 32:
      return low ? convert_rgb32<line_rgb32_32_red_low_scalar> : copy_rgb32;
    default:
      return nullptr;
  }
}

namespace {

bool has_sse2() {
#if defined(__i386__) || defined(__x86_64__)
  return (rt::processor_features() & rt::CPU_FEATURE_SSE2) != 0;
#else
  return false;
#endif
}

}  // namespace

Blitter select_blitter(int32_t display_depth, int32_t red_low) {
  // 1. The 16-bit colour table, in the channel order asked for. Without a
  // table (no mode set up) there is nothing a blitter could rely on.
  uint32_t* lut = color16_lut;
  if (!lut) return nullptr;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t blue = red_low ? (i << 19) & 0xf80000 : (i << 3) & 0xff;
    const uint32_t red = red_low ? i & 0xf8 : (i << 16) & 0xf80000;
    lut[i] = ((i << 5) & 0x1c00) | blue;
    lut[256 + i] = ((i << 13) & 0xffff) | red;
  }

  const ScreenMode* mode = screen_mode;
  if (!mode) return nullptr;

  int source;
  switch (mode->depth) {
    case 1:
    case 2:
    case 4:
    case 8:
      source = SOURCE_PALETTE;
      break;
    case 15:
    case 16:
      source = SOURCE_565;
      break;
    case 24:
    case 32:
      source = SOURCE_RGB32;
      break;
    default:
      return nullptr;
  }
  int display;
  switch (display_depth) {
    case 8:
      display = DISPLAY_8;
      break;
    case 15:
      display = DISPLAY_15;
      break;
    case 16:
      display = DISPLAY_16;
      break;
    case 24:
      display = DISPLAY_24;
      break;
    case 32:
      display = DISPLAY_32;
      break;
    default:
      return nullptr;
  }
  const int order = red_low ? 1 : 0;

  // 2. The SSE2 set when the processor has SSE2 (a mode without the MMX flag
  // stands for a processor without either). It walks the lines as the plain
  // set does, so any geometry takes it; its empty slots fall through.
  if ((mode->flags & MODE_MMX) && has_sse2()) {
    if (Blitter sse2 = sse2_blitters[order][source][display]) return sse2;
  }
  // 3. The MMX set when the processor has MMX and the geometry allows it; its
  // empty slots are the line copier, shared with the plain set.
  if ((mode->flags & MODE_MMX) && mode->line_repeat == 1 && mode->width % 4 == 0) {
    if (Blitter mmx = mmx_blitters[order][source][display]) return mmx;
  }
  return plain_blitters[order][source][display];
}

}  // namespace gfx
