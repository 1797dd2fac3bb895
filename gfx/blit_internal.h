// Internal to the pixel-format blitters (gfx/blit.cpp, gfx/blit_mmx.cpp) and
// their tests: the member tables that select_blitter picks from.
#pragma once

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

}  // namespace gfx::blit_detail
