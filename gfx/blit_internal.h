// Internal to the pixel-format blitters (gfx/blit.cpp, gfx/blit_mmx.cpp,
// gfx/blit_sse2.cpp) and their tests: the member tables that select_blitter
// picks from, the line walk that the plain and SSE2 sets share, and the
// red-low 32-to-32 line that the plain and MMX sets share.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/blit.h"

namespace gfx::blit_detail {

// Framebuffer layouts, by the mode's depth.
enum Source { SOURCE_PALETTE = 0, SOURCE_565 = 1, SOURCE_RGB32 = 2, SOURCE_COUNT = 3 };
// Display formats, by display depth.
enum Display {
  DISPLAY_8 = 0,
  DISPLAY_15 = 1,
  DISPLAY_16 = 2,
  DISPLAY_24 = 3,
  DISPLAY_32 = 4,
  DISPLAY_COUNT = 5
};
// Channel order: index 0 native (red in the high bits), 1 red-low.
constexpr int ORDER_COUNT = 2;

using BlitterTable = Blitter[ORDER_COUNT][SOURCE_COUNT][DISPLAY_COUNT];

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
// then swaps what came into byte 1 for green. Four integer operations, and no
// write of bits 8-15 alone (what the compiler made of the masks), which costs
// an extra step at the next read of the whole register on current processors.
// Nothing shorter exists that keeps to whole registers: a search over loads
// at any byte offset and width, rotates, shifts, byte swaps, masks and AND,
// OR or XOR of two values finds no pixel in under six instructions counting
// its load and store, and the six-instruction forms (a byte swap of p << 8
// with green ORed in, or a rotate after XORs with two more loads) ran no
// faster than this one over a whole frame. Writing part of a register (green
// loaded into bits 8-15, say) takes four or five, but stalls the Pentium Pro,
// II and III for several cycles at the next read of the whole register; as
// built (see README), the Pentium Pro is what runs the plain set, and the
// Pentium II and III run the MMX set.
inline uint32_t rgb32_to_32_red_low(uint32_t p) {
  const uint32_t rotated = (p << 16) | (p >> 16);
  return rotated ^ ((rotated ^ p) & 0x0000ff00);
}

// Converts `width` pixels of one framebuffer line `s` into the display line
// `d`. `table` is the palette for a paletted mode, color16_lut for a 5-6-5
// mode, nullptr for a 32-bit one.
using LineFn = void (*)(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                        const uint32_t* __restrict table);

// A red-low 32-bit display line through integer registers, eight pixels a
// step: shared by the plain set and the MMX set. The packed MMX forms take
// five or six operations for two pixels (five with loads two bytes off the
// pixel, which split cache lines), all on the two ports that current
// processors give the MMX unit for them, and came out slower. Eight pixels a
// step share the loop's own count and branch (one pixel a step spent a
// third of its work on them).
inline void line_rgb32_32_red_low_scalar(uint8_t* __restrict d, const uint8_t* __restrict s,
                                         int32_t width, const uint32_t* __restrict) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, d += 32, s += 32)
    for (int32_t i = 0; i < 32; i += 4) store32(d + i, rgb32_to_32_red_low(load32(s + i)));
  for (; x < width; ++x, d += 4, s += 4) store32(d, rgb32_to_32_red_low(load32(s)));
}

enum class LineTable { NONE, PALETTE, LUT };

// The line walk of the plain set, for any width and line_repeat: display
// line d belongs to framebuffer line d / line_repeat; `line` converts each
// display line of a changed framebuffer line, the others are left alone.
void walk_lines(uint8_t* display, int32_t display_pitch, LineFn line, LineTable table);

// Copies `pitch` bytes of each changed framebuffer line to each of its display
// lines with copy_bytes; honours line_repeat. Shared by both sets.
void copy_lines(uint8_t* display, int32_t display_pitch);

// The plain set (gfx/blit.cpp): nullptr for a combination that has no member
// (an 8-bit display from a 16- or 32-bit mode).
extern const BlitterTable plain_blitters;

// The MMX set (gfx/blit_mmx.cpp): usable only when line_repeat is 1 and width
// is a multiple of 4. nullptr where the plain set's member is used unchanged
// (the line copier), or everywhere when the build target has no MMX.
extern const BlitterTable mmx_blitters;

// The SSE2 set (gfx/blit_sse2.cpp): chosen ahead of the MMX set when the mode
// has the MMX flag and the processor has SSE2, for any width and line_repeat
// (it walks the lines as the plain set does). nullptr where the member of the
// MMX or plain set serves, or everywhere when the build target has no SSE2.
extern const BlitterTable sse2_blitters;

}  // namespace gfx::blit_detail
