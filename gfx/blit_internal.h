// Internal to the pixel-format blitters (gfx/blit.cpp, gfx/blit_mmx.cpp,
// gfx/blit_sse2.cpp) and their tests: the member tables that select_blitter
// picks from and the line walk that the plain and SSE2 sets share.
// Declarations only: the sets are compiled for different processors (see
// gfx/blit_scalar.h), and this header is included by all of them.
#pragma once

#include <cstdint>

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

// Converts `width` pixels of one framebuffer line `s` into the display line
// `d`. `table` is the palette for a paletted mode, color16_lut for a 5-6-5
// mode, nullptr for a 32-bit one.
using LineFn = void (*)(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t width,
                        const uint32_t* __restrict table);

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
