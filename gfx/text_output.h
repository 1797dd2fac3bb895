// Text in graphics mode: the console's text operations drawn into the work
// page with the mode's font, one cell per character, with the page's text
// grid kept in step so that characters can be read back. Each function is
// the graphics-mode form of the runtime operation of the same name
// (runtime/console.h), reached through the console hooks.
#pragma once

#include <cstdint>

namespace gfx {

// Writes bytes at the text cursor: CR returns to the first column, LF moves
// to the next row, BS steps back, TAB moves to the next multiple of 8, BEL
// is silent; every other byte is drawn with the font's glyph. Past the last
// row the grid scrolls, but only once more output follows.
int32_t print_text(const char* bytes, uint32_t count);
// The same for wide text; characters above 255 become "?".
int32_t print_wide(const uint16_t* chars, uint32_t count);

// Clears the whole screen, the view or the text area (rt::CLEAR_*) in the
// background colour; clearing text also blanks the grid and homes the cursor.
int32_t clear_screen(int32_t area);
// Sets the colours selected by `which` (converted to the mode's pixels);
// writes the previous ones into the out-parameters that are given.
int32_t set_colours(uint32_t foreground, uint32_t background, uint32_t which,
                    uint32_t* previous_foreground, uint32_t* previous_background);

// The text cursor, 1-based, kept inside the grid; <= 0 leaves a coordinate.
// Cancels a pending scroll. Returns row * 256 + column.
int32_t locate(int32_t row, int32_t column);
// Changes the grid to a cell of one of the built-in fonts (8 x 8, 8 x 14,
// 8 x 16), or leaves it; returns the previous size as columns + rows * 65536.
int32_t set_text_size(int32_t columns, int32_t rows);
int32_t text_column();
int32_t text_row();
void cursor_position(int32_t* column, int32_t* row);
void text_size(int32_t* columns, int32_t* rows);
// The character at a cell of the work page's grid, or with colour flag 1
// or 2 its foreground or background; -1 outside the grid.
int32_t screen_char(int32_t row, int32_t column, int32_t colour_flag);
// Text output keeps no view of its own rows: nothing to do.
void text_view_changed(int32_t top_row, int32_t bottom_row);

// For the line editor: shows the block cursor over the cell under the text
// cursor, or draws that cell again from the grid.
void show_text_cursor(bool shown);
// Steps the cursor back one cell (to the end of the previous row from the
// first column) and blanks that cell.
void erase_previous_cell();

}  // namespace gfx
