// Text in graphics mode. Glyphs and cleared areas are drawn with the solid
// span fill of the mode's pixel size (the pixel routines' own), straight into
// the work page: text goes to the screen even while an image is the drawing
// target. Every change happens under the screen lock, whose release marks the
// lines it touched for presenting.
#include "gfx/text_output.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/console.h"

namespace gfx {

namespace {

// Lines touched while the lock is held; marked dirty by the unlock.
struct Damage {
  // Starts as an empty range, with first above last, so the first add sets both ends; finish tests
  // last >= 0 to tell whether anything was drawn.
  int32_t first = INT32_MAX;
  int32_t last = -1;
  void add(int32_t from, int32_t to) {
    if (from < first) first = from;
    if (to > last) last = to;
  }
};

// Everything text output needs; valid only while `ok`.
struct TextTarget {
  ScreenMode* mode;
  DrawContext* context;
  uint8_t* page;
  TextCell* cells;
  int32_t cell_width, cell_height;
  bool ok;
};

// Gathers the work page, its text grid and the font's cell size, returning with ok false at the
// first missing piece. Fields filled before that return stay set, which is why screen_char tests
// cells and mode itself. It also pulls an out-of-range cursor back into the grid (column to 0, row
// to the last row), so callers can index the grid with the cursor once ok is set.
TextTarget text_target() {
  TextTarget t{};
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->pages || !mode->text_cells) return t;
  t.mode = mode;
  t.context = get_draw_context();
  const int32_t page = t.context->work_page;
  if (page < 0 || page >= mode->page_count) return t;
  t.page = mode->pages[page];
  t.cells = mode->text_cells[page];
  if (!mode->font || !mode->font->glyphs || !t.cells || mode->text_columns <= 0 ||
      mode->text_rows <= 0)
    return t;
  t.cell_width = mode->font->cell_width;
  t.cell_height = mode->font->cell_height;
  if (mode->text_column < 0 || mode->text_column >= mode->text_columns) mode->text_column = 0;
  if (mode->text_row < 0 || mode->text_row >= mode->text_rows) mode->text_row = mode->text_rows - 1;
  t.ok = t.cell_width > 0 && t.cell_height > 0;
  return t;
}

// The first pixel of column x in line y of a page.
uint8_t* pixel_address(const ScreenMode* mode, uint8_t* page, int32_t x, int32_t y) {
  return page + static_cast<size_t>(y) * mode->pitch +
         static_cast<size_t>(x) * mode->bytes_per_pixel;
}

// Fills a rectangle of the page, clipped to the mode.
void fill_rect(const ScreenMode* mode, uint8_t* page, int32_t x, int32_t y, int32_t w, int32_t h,
               uint32_t colour, Damage& damage) {
  // The left and top overshoot is taken off the size: x = -3, w = 10 becomes x = 0, w = 7. The
  // right and bottom edges are then cut to the mode, and a rectangle wholly off the page ends with
  // w or h <= 0 and draws nothing.
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (w > mode->width - x) w = mode->width - x;
  if (h > mode->height - y) h = mode->height - y;
  if (w <= 0 || h <= 0) return;
  const FillSpan fill = solid_span_fill(mode->bytes_per_pixel);
  for (int32_t row = y; row < y + h; ++row) fill(pixel_address(mode, page, x, row), colour, w);
  damage.add(y, y + h - 1);
}

// Draws one character cell and records it in the text grid. Each glyph row
// is drawn as runs of foreground and background; columns beyond the glyph's
// eight bits are background.
void draw_cell(const TextTarget& t, int32_t column, int32_t row, uint32_t character,
               uint32_t foreground, uint32_t background, Damage& damage) {
  const ScreenMode* mode = t.mode;
  // The grid is written before the bounds check, so a cell whose pixels would cross the page edge
  // can still be read back by screen_char, though nothing is drawn for it.
  t.cells[row * mode->text_columns + column] = {character, foreground, background};
  const int32_t x0 = column * t.cell_width, y0 = row * t.cell_height;
  if (x0 + t.cell_width > mode->width || y0 + t.cell_height > mode->height) return;
  const FillSpan fill = solid_span_fill(mode->bytes_per_pixel);
  // Glyphs are stored cell_height bytes apiece, one byte per row with the leftmost pixel in bit 7;
  // only the low byte of the character selects one.
  const uint8_t* glyph =
      mode->font->glyphs + (character & 0xFF) * static_cast<size_t>(t.cell_height);
  for (int32_t y = 0; y < t.cell_height; ++y) {
    const uint32_t bits = glyph[y];
    const auto lit = [bits](int32_t x) { return x < 8 && (bits & (0x80u >> x)) != 0; };
    // Equal neighbours are merged into one fill: a row of 0xF0 in an 8-wide cell takes one
    // foreground run of 4 and one background run of 4, not eight single-pixel fills.
    for (int32_t x = 0; x < t.cell_width;) {
      const bool on = lit(x);
      int32_t end = x + 1;
      while (end < t.cell_width && lit(end) == on) ++end;
      fill(pixel_address(mode, t.page, x0 + x, y0 + y), on ? foreground : background, end - x);
      x = end;
    }
  }
  damage.add(y0, y0 + t.cell_height - 1);
}

// Moves the text grid up one row and blanks the last row.
void scroll_text(const TextTarget& t, Damage& damage) {
  ScreenMode* mode = t.mode;
  const int32_t columns = mode->text_columns, rows = mode->text_rows;
  int32_t area_width = columns * t.cell_width;
  if (area_width > mode->width) area_width = mode->width;
  int32_t area_height = rows * t.cell_height;
  if (area_height > mode->height) area_height = mode->height;
  const size_t bytes = static_cast<size_t>(area_width) * mode->bytes_per_pixel;
  // Each pixel line of the text area takes the line one cell height below it. Source and
  // destination lie in the same page and overlap, hence memmove. Lines below the text area are
  // left alone.
  for (int32_t y = 0; y + t.cell_height < area_height; ++y)
    std::memmove(t.page + static_cast<size_t>(y) * mode->pitch,
                 t.page + static_cast<size_t>(y + t.cell_height) * mode->pitch, bytes);
  // Shifts rows 1 to rows - 1 of the grid up by one row; the last row is then refilled with spaces
  // in the current colours, to match the background band drawn below.
  std::memmove(t.cells, t.cells + columns,
               sizeof(TextCell) * static_cast<size_t>(columns) * (rows - 1));
  const uint32_t fg = t.context->fg_colour, bg = t.context->bg_colour;
  for (int32_t column = 0; column < columns; ++column)
    t.cells[(rows - 1) * columns + column] = {32, fg, bg};
  fill_rect(mode, t.page, 0, (rows - 1) * t.cell_height, area_width, t.cell_height, bg, damage);
  if (area_height > 0) damage.add(0, area_height - 1);
}

// A pending scroll is done before the next output that needs a row.
void settle_scroll(const TextTarget& t, Damage& damage) {
  if (!(t.mode->flags & MODE_SCROLL_PENDING)) return;
  t.mode->flags &= ~MODE_SCROLL_PENDING;
  scroll_text(t, damage);
}

// At the last row this does not scroll. It only sets the pending flag and leaves the row as it is,
// so a line that ends at the bottom keeps the top row visible until more output arrives.
// settle_scroll runs first, so a second newline in a row does the scroll that the first one left
// pending.
void new_line(const TextTarget& t, Damage& damage) {
  ScreenMode* mode = t.mode;
  settle_scroll(t, damage);
  mode->text_column = 0;
  if (mode->text_row + 1 < mode->text_rows)
    ++mode->text_row;
  else
    mode->flags |= MODE_SCROLL_PENDING;
}

// When nothing was drawn, the range 1 to 0 is empty, so the unlock marks no line dirty.
void finish(const Damage& damage) {
  if (damage.last >= 0)
    unlock_screen(damage.first, damage.last);
  else
    unlock_screen(1, 0);
}

void write_text(const TextTarget& t, const char* bytes, uint32_t count) {
  ScreenMode* mode = t.mode;
  Damage damage;
  lock_screen();
  for (uint32_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    switch (c) {
      case '\r':
        mode->text_column = 0;
        break;
      case '\n':
        new_line(t, damage);
        break;
      case '\b':
        if (mode->text_column > 0) --mode->text_column;
        break;
      case '\a':
        break;
      case '\t':
        // Moves to the next multiple of 8 strictly after the column: 5 goes to 8, and 8 goes to
        // 16. Reaching or passing the grid width starts a new line.
        mode->text_column = (mode->text_column / 8 + 1) * 8;
        if (mode->text_column >= mode->text_columns) new_line(t, damage);
        break;
      default:
        settle_scroll(t, damage);
        draw_cell(t, mode->text_column, mode->text_row, c, t.context->fg_colour,
                  t.context->bg_colour, damage);
        // Writing the last column wraps straight away, so the cursor always stays inside the grid.
        if (++mode->text_column >= mode->text_columns) new_line(t, damage);
        break;
    }
  }
  finish(damage);
}

// Blanks the text grid of the work page and puts the cursor home.
void blank_text_grid(const TextTarget& t) {
  ScreenMode* mode = t.mode;
  const size_t cells = static_cast<size_t>(mode->text_columns) * mode->text_rows;
  // Cells become spaces in the current colours. Through rt::set_print_column, the runtime's print
  // column is then kept in step with the cursor.
  for (size_t i = 0; i < cells; ++i) t.cells[i] = {32, t.context->fg_colour, t.context->bg_colour};
  mode->text_column = 0;
  mode->text_row = 0;
  mode->flags &= ~MODE_SCROLL_PENDING;
  rt::set_print_column(0);
}

// Only 8-wide cells of height 8, 14 or 16 have a font. The result indexes builtin_fonts in
// set_text_size; any other size gives -1.
int32_t font_index_for(int32_t cell_width, int32_t cell_height) {
  if (cell_width != 8) return -1;
  switch (cell_height) {
    case 8:
      return 0;
    case 14:
      return 1;
    case 16:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

int32_t print_text(const char* bytes, uint32_t count) {
  const TextTarget t = text_target();
  if (t.ok) write_text(t, bytes, count);
  return 0;
}

int32_t print_wide(const uint16_t* chars, uint32_t count) {
  char chunk[256];
  while (count > 0) {
    // Converts in chunks of at most 256, so the stack buffer bounds any count. Each chunk is a
    // separate print_text call, with its own lock and unlock.
    const uint32_t n = count < sizeof chunk ? count : static_cast<uint32_t>(sizeof chunk);
    for (uint32_t i = 0; i < n; ++i) chunk[i] = chars[i] < 256 ? static_cast<char>(chars[i]) : '?';
    print_text(chunk, n);
    chars += n;
    count -= n;
  }
  return 0;
}

int32_t clear_screen(int32_t area) {
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->pages) return 0;
  DrawContext* context = get_draw_context();
  if (context->work_page < 0 || context->work_page >= mode->page_count) return 0;
  uint8_t* page = mode->pages[context->work_page];
  const uint32_t bg = context->bg_colour;
  Damage damage;
  lock_screen();
  // Taken with the lock held, so the grid and cursor it returns cannot change while the area is
  // being cleared.
  const TextTarget t = text_target();
  if (area == rt::CLEAR_VIEW) {
    // The screen's view, also while an image is the drawing target.
    const bool image = (context->flags & CONTEXT_IMAGE_TARGET) != 0;
    fill_rect(mode, page, image ? context->saved_view_x : context->view_x,
              image ? context->saved_view_y : context->view_y,
              image ? context->saved_view_w : context->view_w,
              image ? context->saved_view_h : context->view_h, bg, damage);
  } else if (area == rt::CLEAR_TEXT) {
    if (t.ok) {
      fill_rect(mode, page, 0, 0, mode->text_columns * t.cell_width,
                mode->text_rows * t.cell_height, bg, damage);
      blank_text_grid(t);
    }
  } else {
    fill_rect(mode, page, 0, 0, mode->width, mode->height, bg, damage);
    // Whole-screen clears paint pixels even when the text target is unusable; the grid is blanked
    // only when it is usable.
    if (t.ok) blank_text_grid(t);
  }
  finish(damage);
  return 0;
}

int32_t set_colours(uint32_t foreground, uint32_t background, uint32_t which,
                    uint32_t* previous_foreground, uint32_t* previous_background) {
  ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  DrawContext* context = get_draw_context();
  if (previous_foreground) *previous_foreground = context->fg_colour;
  if (previous_background) *previous_background = context->bg_colour;
  // Colours are stored already converted to the mode's pixel size, ready for the span fills.
  if (which & rt::SET_FOREGROUND)
    context->fg_colour = convert_colour(mode->bytes_per_pixel, foreground);
  if (which & rt::SET_BACKGROUND)
    context->bg_colour = convert_colour(mode->bytes_per_pixel, background);
  return 0;
}

int32_t locate(int32_t row, int32_t column) {
  ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  mode->flags &= ~MODE_SCROLL_PENDING;
  // Kept inside the grid, so that the next output lands in a cell.
  if (column > 0)
    mode->text_column = (column > mode->text_columns ? mode->text_columns : column) - 1;
  if (row > 0) mode->text_row = (row > mode->text_rows ? mode->text_rows : row) - 1;
  if (mode->text_column < 0) mode->text_column = 0;
  if (mode->text_row < 0) mode->text_row = 0;
  rt::set_print_column(mode->text_column);
  return (mode->text_row + 1) * 256 + mode->text_column + 1;
}

int32_t set_text_size(int32_t columns, int32_t rows) {
  ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  const int32_t previous = rt::packed_text_size(mode->text_columns, mode->text_rows);
  const int32_t new_columns = columns > 0 ? columns : mode->text_columns;
  const int32_t new_rows = rows > 0 ? rows : mode->text_rows;
  const int32_t font_width = mode->font ? mode->font->cell_width : 0;
  const int32_t font_height = mode->font ? mode->font->cell_height : 0;
  // A given count sets the cell size from the mode's pixels: 640 / 80 = 8 wide and 480 / 30 = 16
  // high pick the 8 x 16 font. An omitted count keeps the current font's dimension. A size with no
  // built-in font returns the previous size, changing nothing.
  const int32_t cell_width = columns > 0 ? mode->width / columns : font_width;
  const int32_t cell_height = rows > 0 ? mode->height / rows : font_height;
  const int32_t font = font_index_for(cell_width, cell_height);
  if (font < 0 || new_columns <= 0 || new_rows <= 0 || !mode->text_cells) return previous;

  // The new grids are made before the old ones go, so that a failure leaves
  // the mode as it was.
  const size_t cells = static_cast<size_t>(new_columns) * static_cast<size_t>(new_rows);
  const auto pages = static_cast<size_t>(mode->page_count);
  auto** grids = static_cast<TextCell**>(std::calloc(pages, sizeof(TextCell*)));
  if (!grids) return previous;
  for (size_t i = 0; i < pages; ++i) {
    grids[i] = static_cast<TextCell*>(std::calloc(cells, sizeof(TextCell)));
    if (!grids[i]) {
      while (i-- > 0) std::free(grids[i]);
      std::free(grids);
      return previous;
    }
  }
  // The swap happens under the lock, so drawing never sees a grid that does not match the new
  // columns and rows.
  lock_screen();
  for (size_t i = 0; i < pages; ++i) {
    std::free(mode->text_cells[i]);
    mode->text_cells[i] = grids[i];
  }
  std::free(grids);
  mode->font = &builtin_fonts[font];
  mode->text_columns = new_columns;
  mode->text_rows = new_rows;
  DrawContext* context = get_draw_context();
  // The new grid invalidates any view. Both the saved and the live view become the whole screen,
  // but the live view is kept while an image is the drawing target.
  context->saved_view_x = context->saved_view_y = 0;
  context->saved_view_w = mode->width;
  context->saved_view_h = mode->height;
  if (!(context->flags & CONTEXT_IMAGE_TARGET)) {
    context->view_x = context->view_y = 0;
    context->view_w = mode->width;
    context->view_h = mode->height;
  }
  context->flags &= ~(CONTEXT_VIEW | CONTEXT_VIEW_ABSOLUTE);
  // Nothing has been drawn yet, so this unlock marks no line. clear_screen then paints the work
  // page and fills only that page's grid with spaces; the other pages' grids keep the zeroes from
  // calloc.
  unlock_screen(1, 0);
  rt::set_text_view(1, new_rows);
  clear_screen(rt::CLEAR_ALL);
  return previous;
}

int32_t text_column() { return screen_mode ? screen_mode->text_column + 1 : 0; }
int32_t text_row() { return screen_mode ? screen_mode->text_row + 1 : 0; }

void cursor_position(int32_t* column, int32_t* row) {
  if (!screen_mode) return;
  if (column) *column = screen_mode->text_column + 1;
  if (row) *row = screen_mode->text_row + 1;
}

void text_size(int32_t* columns, int32_t* rows) {
  if (!screen_mode) return;
  if (columns) *columns = screen_mode->text_columns;
  if (rows) *rows = screen_mode->text_rows;
}

int32_t screen_char(int32_t row, int32_t column, int32_t colour_flag) {
  const TextTarget t = text_target();
  if (!t.cells || !t.mode || row < 1 || column < 1 || row > t.mode->text_rows ||
      column > t.mode->text_columns)
    return -1;
  const TextCell& cell = t.cells[(row - 1) * t.mode->text_columns + (column - 1)];
  // A colour flag of 1 gives the foreground, and any other nonzero flag gives the background.
  if (colour_flag == 0) return static_cast<int32_t>(cell.character & 0xFFFF);
  return static_cast<int32_t>(colour_flag == 1 ? cell.foreground : cell.background);
}

void text_view_changed(int32_t, int32_t) {}

void show_text_cursor(bool shown) {
  const TextTarget t = text_target();
  // While a scroll is pending, the cursor's cell still shows the row that is about to move up, so
  // no block is drawn over it.
  if (!t.ok || (t.mode->flags & MODE_SCROLL_PENDING)) return;
  ScreenMode* mode = t.mode;
  Damage damage;
  lock_screen();
  if (shown) {
    fill_rect(mode, t.page, mode->text_column * t.cell_width, mode->text_row * t.cell_height,
              t.cell_width, t.cell_height, t.context->fg_colour, damage);
  } else {
    // Hiding redraws the cell from the grid with the cell's own colours, putting back what the
    // block covered.
    const TextCell cell = t.cells[mode->text_row * mode->text_columns + mode->text_column];
    draw_cell(t, mode->text_column, mode->text_row, cell.character, cell.foreground,
              cell.background, damage);
  }
  finish(damage);
}

void erase_previous_cell() {
  const TextTarget t = text_target();
  if (!t.ok) return;
  ScreenMode* mode = t.mode;
  // A pending scroll means the last character written filled the end of the last row. Clearing the
  // flag and moving to the last column erases that character, with no scroll. At the top-left cell
  // nothing happens.
  if (mode->flags & MODE_SCROLL_PENDING) {
    mode->flags &= ~MODE_SCROLL_PENDING;
    mode->text_column = mode->text_columns - 1;
  } else if (mode->text_column > 0) {
    --mode->text_column;
  } else if (mode->text_row > 0) {
    --mode->text_row;
    mode->text_column = mode->text_columns - 1;
  } else {
    return;
  }
  Damage damage;
  lock_screen();
  draw_cell(t, mode->text_column, mode->text_row, 32, t.context->fg_colour, t.context->bg_colour,
            damage);
  finish(damage);
}

}  // namespace gfx
