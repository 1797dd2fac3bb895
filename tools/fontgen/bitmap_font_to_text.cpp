// Takes the code page 437 glyphs out of an 8-pixel-wide bitmap font that
// FreeType can read (PCF, BDF, OTB; gzip-compressed PCF too) and prints them
// as glyph text art, the form that make_builtin_block reads:
//
//   @41
//   ........
//   ...##...
//   ...
//
// One "@xx" line (the code page 437 byte in hex), then one line per glyph
// row, '#' for a set pixel and '.' for a clear one. Characters the font
// lacks are left out, with a note on stderr; make_builtin_block fills them.
//
//   bitmap_font_to_text FONT CELL_HEIGHT > glyphs.txt
//
// Built with: g++ -std=c++20 bitmap_font_to_text.cpp $(pkg-config --cflags --libs freetype2)
#include <ft2build.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include FT_FREETYPE_H

#include "cp437.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bitmap_font_to_text FONT CELL_HEIGHT > glyphs.txt\n");
    return 2;
  }
  const int height = std::atoi(argv[2]);
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
    std::fprintf(stderr, "%s: cannot read the font\n", argv[1]);
    return 1;
  }
  // A bitmap font has fixed sizes: take the one whose height is the cell's.
  int size = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i)
    if (face->available_sizes[i].height == height) size = i;
  if (size < 0 || FT_Select_Size(face, size) != 0) {
    std::fprintf(stderr, "%s: no %d-pixel size\n", argv[1], height);
    return 1;
  }
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);

  for (int code = 1; code < 256; ++code) {
    const FT_ULong character = fontgen::cp437_unicode[code];
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if (index == 0 ||
        FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) !=
            0) {
      std::fprintf(stderr, "byte %02X (U+%04lX): not in the font\n", code, character);
      continue;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    std::vector<unsigned> rows(height, 0);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      const int cell_y = ascent - slot->bitmap_top + static_cast<int>(y);
      for (unsigned x = 0; x < bitmap.width; ++x) {
        const int cell_x = slot->bitmap_left + static_cast<int>(x);
        const unsigned char* line = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        const bool set = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (line[x / 8] >> (7 - x % 8)) & 1
                                                                 : line[x] >= 128;
        if (!set) continue;
        if (cell_y < 0 || cell_y >= height || cell_x < 0 || cell_x >= 8) {
          std::fprintf(stderr, "byte %02X: pixel outside the cell\n", code);
          return 1;
        }
        rows[cell_y] |= 0x80u >> cell_x;
      }
    }
    std::printf("@%02X\n", code);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 8; ++x) std::putchar(rows[y] & (0x80u >> x) ? '#' : '.');
      std::putchar('\n');
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
