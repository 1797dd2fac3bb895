// Built-in fonts and palettes, and the palette operations of a mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/screen.h"

namespace gfx {

// The built-in fonts (0: 8x8, 1: 8x14, 2: 8x16) and palettes (0: 2 colours,
// 1: 16, 2: 64, 3: 256). They point into the expanded data block.
extern const FontDesc builtin_fonts[3];
extern const PaletteDesc builtin_palettes[4];

// Expands a block of 12-bit codes; `length` is the destination's capacity on
// entry and the bytes written on return. 0, or -1 for a corrupt block or a
// destination that is too small.
int32_t expand_block(const uint8_t* source, size_t source_length, uint8_t* destination,
                     size_t& length);

// Expands the built-in block, once per process.
void expand_builtin_data();

// Palette operation of the open mode: a negative index resets the palette;
// a negative green or blue sets a packed value; otherwise one entry.
void change_palette(int32_t index, int32_t colour_or_red, int32_t green, int32_t blue);
void reset_palette();
void set_palette_entry(int32_t index, int32_t red, int32_t green, int32_t blue);
void set_palette_packed(int32_t index, uint32_t value);
// Hands all 256 palette entries to the driver again.
void refresh_palette();

}  // namespace gfx
