// The graphics handlers of the console operations. The text handlers draw
// the glyphs of the mode's font straight into the work page, one cell per
// character, and keep the page's text grid in step so that characters can be
// read back; the keyboard handlers drain the key buffer under the screen
// lock; the port handlers emulate the VGA palette and status registers.
#include "gfx/hooks.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/error.h"

namespace gfx {

namespace {

// ---------------------------------------------------------------- text output

// Lines touched while the lock is held; marked dirty by the unlock.
struct Damage {
  // An empty range starts with first above last, so `finish` can test `last >= 0` to tell whether
  // anything was drawn; each `add` only widens the range.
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
  // False whenever any piece is missing; every other field is then zero or partly set, and callers
  // must test it before using the target.
  bool ok;
};

// Gathers the open mode, the draw context, the work page and its text grid, giving up with `ok`
// false at the first missing piece or out-of-range page. It also puts a stray cursor back into the
// grid: with 80 columns, column 90 becomes 0, and a row outside the grid becomes the last row.
// `cells` is set before the font is checked, so it can be valid while `ok` is false.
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

// Widths 1 and 2 store the low bytes of `colour` in native byte order; any other width stores all
// four bytes. memcpy keeps unaligned addresses usable.
inline void store_pixel(uint8_t* address, int32_t bytes_per_pixel, uint32_t colour) {
  switch (bytes_per_pixel) {
    case 1:
      *address = static_cast<uint8_t>(colour);
      break;
    case 2: {
      const uint16_t value = static_cast<uint16_t>(colour);
      std::memcpy(address, &value, 2);
      break;
    }
    default:
      std::memcpy(address, &colour, 4);
      break;
  }
}

// Fills a rectangle of the page, clipped to the mode.
void fill_rect(const ScreenMode* mode, uint8_t* page, int32_t x, int32_t y, int32_t w, int32_t h,
               uint32_t colour, Damage& damage) {
  // Clipping shrinks the size by whatever lies off the page: x -3 with w 10 becomes x 0, w 7; on a
  // 640-wide mode, x 635 with w 10 becomes w 5.
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (w > mode->width - x) w = mode->width - x;
  if (h > mode->height - y) h = mode->height - y;
  if (w <= 0 || h <= 0) return;
  const int32_t bpp = mode->bytes_per_pixel;
  for (int32_t row = y; row < y + h; ++row) {
    // The size_t casts keep row * pitch from overflowing int32_t on large pages.
    uint8_t* line = page + static_cast<size_t>(row) * mode->pitch + static_cast<size_t>(x) * bpp;
    for (int32_t i = 0; i < w; ++i) store_pixel(line + static_cast<size_t>(i) * bpp, bpp, colour);
  }
  damage.add(y, y + h - 1);
}

// Draws one character cell and records it in the text grid.
void draw_cell(const TextTarget& t, int32_t column, int32_t row, uint32_t character,
               uint32_t foreground, uint32_t background, Damage& damage) {
  const ScreenMode* mode = t.mode;
  // The grid is written even when the cell's pixels fall outside the mode, so characters beyond
  // the pixel area can still be read back.
  t.cells[row * mode->text_columns + column] = {character, foreground, background};
  const int32_t x0 = column * t.cell_width, y0 = row * t.cell_height;
  if (x0 + t.cell_width > mode->width || y0 + t.cell_height > mode->height) return;
  const int32_t bpp = mode->bytes_per_pixel;
  // The glyph table holds `cell_height` bytes per character for 256 characters, picked by the low
  // byte: with 16-pixel cells, character 65 starts at byte 1040.
  const uint8_t* glyph =
      mode->font->glyphs + (character & 0xFF) * static_cast<size_t>(t.cell_height);
  for (int32_t y = 0; y < t.cell_height; ++y) {
    uint8_t* line =
        t.page + static_cast<size_t>(y0 + y) * mode->pitch + static_cast<size_t>(x0) * bpp;
    // Bit 7 is the leftmost pixel; columns past the eighth always get the background.
    const uint32_t bits = glyph[y];
    for (int32_t x = 0; x < t.cell_width; ++x)
      store_pixel(line + static_cast<size_t>(x) * bpp, bpp,
                  x < 8 && (bits & (0x80u >> x)) ? foreground : background);
  }
  damage.add(y0, y0 + t.cell_height - 1);
}

// Moves the text grid up one row and blanks the last row.
void scroll_text(const TextTarget& t, Damage& damage) {
  ScreenMode* mode = t.mode;
  const int32_t columns = mode->text_columns, rows = mode->text_rows;
  // The moved area is the grid's pixel size clipped to the mode, so a grid wider or taller than
  // the screen only moves what is shown.
  int32_t area_width = columns * t.cell_width;
  if (area_width > mode->width) area_width = mode->width;
  int32_t area_height = rows * t.cell_height;
  if (area_height > mode->height) area_height = mode->height;
  const size_t bytes = static_cast<size_t>(area_width) * mode->bytes_per_pixel;
  // Each pixel row takes the row one cell height below it: with a 480-row area and 16-row cells,
  // rows 16..479 move to 0..463.
  for (int32_t y = 0; y + t.cell_height < area_height; ++y)
    std::memmove(t.page + static_cast<size_t>(y) * mode->pitch,
                 t.page + static_cast<size_t>(y + t.cell_height) * mode->pitch, bytes);
  // memmove because source and destination overlap; rows - 1 rows of cells move up by one row.
  std::memmove(t.cells, t.cells + columns,
               sizeof(TextCell) * static_cast<size_t>(columns) * (rows - 1));
  const uint32_t fg = t.context->fg_colour, bg = t.context->bg_colour;
  // The new last row is spaces in the current colours, matching the background fill of its pixels
  // below.
  for (int32_t column = 0; column < columns; ++column)
    t.cells[(rows - 1) * columns + column] = {32, fg, bg};
  fill_rect(mode, t.page, 0, (rows - 1) * t.cell_height, area_width, t.cell_height, bg, damage);
  if (area_height > 0) damage.add(0, area_height - 1);
}

// A pending scroll is done before the next output that needs a row.
void settle_scroll(const TextTarget& t, Damage& damage) {
  // new_line at the last row only sets MODE_SCROLL_PENDING, so output that ends with a line feed
  // on the bottom row does not scroll until something else needs the row.
  if (!(t.mode->flags & MODE_SCROLL_PENDING)) return;
  t.mode->flags &= ~MODE_SCROLL_PENDING;
  scroll_text(t, damage);
}

// A scroll already pending is done first, so two line feeds on the bottom row scroll once and
// leave a second scroll pending.
void new_line(const TextTarget& t, Damage& damage) {
  ScreenMode* mode = t.mode;
  settle_scroll(t, damage);
  mode->text_column = 0;
  if (mode->text_row + 1 < mode->text_rows)
    ++mode->text_row;
  else
    mode->flags |= MODE_SCROLL_PENDING;
}

// With nothing drawn it passes 1..0, a range whose first line lies above its last.
void finish(const Damage& damage) {
  if (damage.last >= 0)
    unlock_screen(damage.first, damage.last);
  else
    unlock_screen(1, 0);
}

// Writes bytes at the text cursor: CR returns to the first column, LF moves
// to the next row, BS steps back, TAB moves to the next multiple of 8, BEL
// is silent; every other byte is drawn with the font's glyph.
void write_text(const TextTarget& t, const char* bytes, uint32_t count) {
  ScreenMode* mode = t.mode;
  Damage damage;
  // The lock is held across the whole write, so the window thread never presents a half-drawn
  // line.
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
        // Tabs go to the next multiple of 8: column 5 goes to 8 and column 8 to 16; past the last
        // column they start a new line.
        mode->text_column = (mode->text_column / 8 + 1) * 8;
        if (mode->text_column >= mode->text_columns) new_line(t, damage);
        break;
      default:
        settle_scroll(t, damage);
        draw_cell(t, mode->text_column, mode->text_row, c, t.context->fg_colour,
                  t.context->bg_colour, damage);
        // Reaching the end of the row wraps through new_line, which may leave a scroll pending
        // rather than scrolling now.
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
  // Only the grid is blanked; callers fill the pixels themselves.
  for (size_t i = 0; i < cells; ++i) t.cells[i] = {32, t.context->fg_colour, t.context->bg_colour};
  mode->text_column = 0;
  mode->text_row = 0;
  mode->flags &= ~MODE_SCROLL_PENDING;
  // The runtime's own print column is kept in step with the graphics cursor.
  rt::set_print_column(0);
}

// ------------------------------------------------------------------- keyboard

rt::Text key_as_text(int32_t code) {
  // Code 0 means no key and gives empty text. Codes of 256 and above become two bytes, 0xFF and
  // the high byte: 0x4800 gives 0xFF, 0x48.
  if (code == 0) return {};
  char bytes[2];
  if (code < 256) {  // characters may arrive sign-extended; the low byte counts
    bytes[0] = static_cast<char>(code & 0xFF);
    return rt::new_temporary({bytes, 1});
  }
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>((code >> 8) & 0xFF);
  return rt::new_temporary({bytes, 2});
}

rt::Text hook_key_text() {
  if (!screen_mode) return {};
  return key_as_text(take_key());
}

// Polls the key buffer every 20 ms. A negative code comes back as its low byte, so -1 gives 255.
int32_t hook_wait_key() {
  const ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  const int32_t id = mode->id;
  // Comparing ids notices a mode that closed, and one that was replaced by another, during the
  // sleep.
  while (screen_mode && screen_mode->id == id) {
    const int32_t code = take_key();
    if (code != 0) return code < 0 ? code & 0xFF : code;
    rt::sleep_ms(20);
  }
  return 0;  // the mode closed while waiting
}

int32_t hook_key_waiting() { return key_buffered(); }

int32_t hook_key_down(int32_t scan_code) { return key_down_by_scan(scan_code); }

// ------------------------------------------------------------ screen and text

int32_t hook_clear_screen(int32_t area) {
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->pages) return 0;
  DrawContext* context = get_draw_context();
  if (context->work_page < 0 || context->work_page >= mode->page_count) return 0;
  uint8_t* page = mode->pages[context->work_page];
  const uint32_t bg = context->bg_colour;
  Damage damage;
  // The target is taken under the lock, so its cursor clamping cannot race the window thread.
  lock_screen();
  const TextTarget t = text_target();
  // While an image is the target, the view fields describe the image and the saved fields hold the
  // screen's view.
  if (area == rt::CLEAR_VIEW) {
    // The screen's view, also while an image is the drawing target.
    const bool image = (context->flags & CONTEXT_IMAGE_TARGET) != 0;
    fill_rect(mode, page, image ? context->saved_view_x : context->view_x,
              image ? context->saved_view_y : context->view_y,
              image ? context->saved_view_w : context->view_w,
              image ? context->saved_view_h : context->view_h, bg, damage);
  } else if (area == rt::CLEAR_TEXT) {
    // Only the grid's pixel area is filled (fill_rect clips it to the mode), then the grid and the
    // cursor are reset.
    if (t.ok) {
      fill_rect(mode, page, 0, 0, mode->text_columns * t.cell_width,
                mode->text_rows * t.cell_height, bg, damage);
      blank_text_grid(t);
    }
  } else {
    // Any other area value clears the whole page and, when there is a usable grid, the grid too.
    fill_rect(mode, page, 0, 0, mode->width, mode->height, bg, damage);
    if (t.ok) blank_text_grid(t);
  }
  finish(damage);
  return 0;
}

// The previous colours are reported before any change; the new ones are converted to the mode's
// pixel format. With no mode the outputs are left untouched.
int32_t hook_set_colours(uint32_t foreground, uint32_t background, uint32_t which,
                         uint32_t* previous_foreground, uint32_t* previous_background) {
  ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  DrawContext* context = get_draw_context();
  if (previous_foreground) *previous_foreground = context->fg_colour;
  if (previous_background) *previous_background = context->bg_colour;
  if (which & rt::SET_FOREGROUND)
    context->fg_colour = convert_colour(mode->bytes_per_pixel, foreground);
  if (which & rt::SET_BACKGROUND)
    context->bg_colour = convert_colour(mode->bytes_per_pixel, background);
  return 0;
}

// Takes 1-based coordinates; a value of 0 or less leaves that coordinate alone. The result packs
// the new position: locate(5, 10) returns 5 * 256 + 10 = 1290. A column of 200 on an 80-column
// grid lands on column 80.
int32_t hook_locate(int32_t row, int32_t column) {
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

// Only 8-pixel-wide cells have a font; heights 8, 14 and 16 pick built-in fonts 0, 1 and 2.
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

// The cell size comes from dividing the mode by the requested counts: 640 x 480 with 80 columns
// and 30 rows gives 8 x 16 cells and font 2. 25 rows would give 19-pixel cells, which have no
// font, so nothing changes. A count of 0 or less keeps the current count and the font's cell size.
// The previous packed size comes back in every case.
int32_t hook_set_text_size(int32_t columns, int32_t rows) {
  ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  const int32_t previous = rt::packed_text_size(mode->text_columns, mode->text_rows);
  const int32_t new_columns = columns > 0 ? columns : mode->text_columns;
  const int32_t new_rows = rows > 0 ? rows : mode->text_rows;
  const int32_t font_width = mode->font ? mode->font->cell_width : 0;
  const int32_t font_height = mode->font ? mode->font->cell_height : 0;
  const int32_t cell_width = columns > 0 ? mode->width / columns : font_width;
  const int32_t cell_height = rows > 0 ? mode->height / rows : font_height;
  const int32_t font = font_index_for(cell_width, cell_height);
  if (font < 0 || new_columns <= 0 || new_rows <= 0 || !mode->text_cells) return previous;

  // The new grids are made before the old ones go, so that a failure leaves
  // the mode as it was.
  const size_t cells = static_cast<size_t>(new_columns) * static_cast<size_t>(new_rows);
  const auto pages = static_cast<size_t>(mode->page_count);
  // One new grid per page, all zeroed; if any allocation fails, the grids already made are freed
  // before returning.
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
  // The swap happens under the lock because the window thread shares the mode.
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
  // The saved view always becomes the whole screen; the live view is reset only when the screen,
  // not an image, is the target, since otherwise it belongs to the image.
  context->saved_view_x = context->saved_view_y = 0;
  context->saved_view_w = mode->width;
  context->saved_view_h = mode->height;
  if (!(context->flags & CONTEXT_IMAGE_TARGET)) {
    context->view_x = context->view_y = 0;
    context->view_w = mode->width;
    context->view_h = mode->height;
  }
  context->flags &= ~(CONTEXT_VIEW | CONTEXT_VIEW_ABSOLUTE);
  // hook_clear_screen takes the lock itself, so it runs after the unlock; it then paints the page
  // and blanks the new grids.
  unlock_screen(1, 0);
  rt::set_text_view(1, new_rows);
  hook_clear_screen(rt::CLEAR_ALL);
  return previous;
}

// Positions are reported 1-based, and 0 when no mode is open.
int32_t hook_text_column() { return screen_mode ? screen_mode->text_column + 1 : 0; }
int32_t hook_text_row() { return screen_mode ? screen_mode->text_row + 1 : 0; }

void hook_cursor_position(int32_t* column, int32_t* row) {
  if (!screen_mode) return;
  if (column) *column = screen_mode->text_column + 1;
  if (row) *row = screen_mode->text_row + 1;
}

void hook_text_size(int32_t* columns, int32_t* rows) {
  if (!screen_mode) return;
  if (columns) *columns = screen_mode->text_columns;
  if (rows) *rows = screen_mode->text_rows;
}

// Converts in 256-character chunks: 600 characters print as 256, 256 and 88. Characters above 255
// print as '?'.
int32_t hook_print_wide(const uint16_t* chars, uint32_t count) {
  char chunk[256];
  while (count > 0) {
    const uint32_t n = count < sizeof chunk ? count : static_cast<uint32_t>(sizeof chunk);
    for (uint32_t i = 0; i < n; ++i) chunk[i] = chars[i] < 256 ? static_cast<char>(chars[i]) : '?';
    graphics_print_text(chunk, n);
    chars += n;
    count -= n;
  }
  return 0;
}

// Redraws the cell under the cursor from the text grid (removing the
// block cursor), or covers it with the foreground colour (showing it).
void show_cursor(bool shown) {
  const TextTarget t = text_target();
  // While a scroll is pending, the cell under the cursor still belongs to the row the scroll will
  // move up, so nothing is drawn.
  if (!t.ok || (t.mode->flags & MODE_SCROLL_PENDING)) return;
  ScreenMode* mode = t.mode;
  Damage damage;
  lock_screen();
  if (shown) {
    fill_rect(mode, t.page, mode->text_column * t.cell_width, mode->text_row * t.cell_height,
              t.cell_width, t.cell_height, t.context->fg_colour, damage);
  } else {
    // Restoring from the grid uses the cell's own colours, not the current ones.
    const TextCell cell = t.cells[mode->text_row * mode->text_columns + mode->text_column];
    draw_cell(t, mode->text_column, mode->text_row, cell.character, cell.foreground,
              cell.background, damage);
  }
  finish(damage);
}

// Steps the cursor back one cell (to the end of the previous row at the
// first column) and blanks that cell.
void erase_previous_cell() {
  const TextTarget t = text_target();
  if (!t.ok) return;
  ScreenMode* mode = t.mode;
  // With a scroll pending, the cursor already stands at column 0 of a row not yet made; stepping
  // back puts it on the last cell of the current row (column 79 of 80) without scrolling.
  if (mode->flags & MODE_SCROLL_PENDING) {
    mode->flags &= ~MODE_SCROLL_PENDING;
    mode->text_column = mode->text_columns - 1;
  } else if (mode->text_column > 0) {
    --mode->text_column;
  } else if (mode->text_row > 0) {
    --mode->text_row;
    mode->text_column = mode->text_columns - 1;
  } else {
    // At the first cell of the grid there is nothing to erase.
    return;
  }
  Damage damage;
  lock_screen();
  draw_cell(t, mode->text_column, mode->text_row, 32, t.context->fg_colour, t.context->bg_colour,
            damage);
  finish(damage);
}

constexpr uint32_t LINE_CAPACITY = 1024;

// Shows the block cursor, waits for a key and hides the cursor again. Enter ends the line and
// echoes CR LF; backspace removes the last byte and its cell; bytes 32..255 are stored and echoed
// while there is room, and later ones are dropped. A key code of 0 or a closed mode ends the line
// early.
rt::Text hook_read_line() {
  char line[LINE_CAPACITY];
  uint32_t length = 0;
  while (screen_mode) {
    show_cursor(true);
    const int32_t code = hook_wait_key();
    // If the mode closed during the wait, the loop stops before drawing on it.
    if (!screen_mode) break;
    show_cursor(false);
    if (code == 0) break;
    if (code == '\r') {
      graphics_print_text("\r\n", 2);
      break;
    }
    if (code == '\b') {
      if (length > 0) {
        --length;
        erase_previous_cell();
      }
    } else if (code < 256 && code >= 32 && length < LINE_CAPACITY) {
      line[length++] = static_cast<char>(code);
      graphics_print_text(&line[length - 1], 1);
    }
  }
  // The runtime's print column follows wherever the typed text left the cursor.
  if (screen_mode) rt::set_print_column(screen_mode->text_column);
  return rt::new_temporary({line, length});
}

rt::Text hook_line_input(rt::Text prompt, int32_t flags) {
  rt::print(0, prompt, 0);
  if (flags & rt::INPUT_QUESTION_MARK) rt::print(0, rt::literal("? "), 0);
  return rt::read_line();
}

int32_t hook_line_input_wide(const uint16_t* prompt, uint32_t prompt_length, int32_t flags,
                             uint16_t* buffer, uint32_t capacity) {
  rt::print_wide(0, prompt, prompt_length, 0);
  if (flags & rt::INPUT_QUESTION_MARK) rt::print(0, rt::literal("? "), 0);
  rt::Text line = rt::read_line();
  const uint32_t length = rt::text_length(line) < capacity ? rt::text_length(line) : capacity;
  // Each byte is widened as unsigned, so bytes 128..255 keep their values; the line is cut to
  // `capacity` characters.
  for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(line.bytes[i]);
  rt::release_if_temporary(line);
  return static_cast<int32_t>(length);
}

// Row and column are 1-based; -1 outside the grid. The grid is read even without a usable font,
// since only `cells` is tested. Flag 0 gives the character, 1 the foreground, any other value the
// background.
int32_t hook_screen_char(int32_t row, int32_t column, int32_t colour_flag) {
  const TextTarget t = text_target();
  if (!t.cells || !t.mode || row < 1 || column < 1 || row > t.mode->text_rows ||
      column > t.mode->text_columns)
    return -1;
  const TextCell& cell = t.cells[(row - 1) * t.mode->text_columns + (column - 1)];
  if (colour_flag == 0) return static_cast<int32_t>(cell.character & 0xFFFF);
  return static_cast<int32_t>(colour_flag == 1 ? cell.foreground : cell.background);
}

void hook_text_view_changed(int32_t, int32_t) {}

int32_t hook_console_query(int32_t) { return 0; }

// ---------------------------------------------------------------------- mouse

int32_t hook_get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip) {
  // Missing outputs point at scratch slots, so the driver always gets five writable pointers.
  int32_t scratch[5];
  int32_t* values[5] = {x ? x : &scratch[0], y ? y : &scratch[1], wheel ? wheel : &scratch[2],
                        buttons ? buttons : &scratch[3], clip ? clip : &scratch[4]};
  const ScreenMode* mode = screen_mode;
  if (mode && mode->driver && mode->driver->get_mouse) {
    lock_screen();
    const int32_t result =
        mode->driver->get_mouse(values[0], values[1], values[2], values[3], values[4]);
    unlock_screen(1, 0);
    if (result == 0) return 0;
  }
  // Without a driver slot, or when it fails, every output reads -1.
  for (int32_t* value : values) *value = -1;
  return rt::ERR_ILLEGAL_FUNCTION_CALL;
}

int32_t hook_set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip) {
  const ScreenMode* mode = screen_mode;
  if (!mode || !mode->driver || !mode->driver->set_mouse) return rt::ERR_ILLEGAL_FUNCTION_CALL;
  lock_screen();
  mode->driver->set_mouse(x, y, cursor, clip);
  unlock_screen(1, 0);
  return 0;
}

// ---------------------------------------------------------------------- ports

// One palette index, shift and accumulator for reads and writes alike; they
// outlive modes.
struct PortState {
  // Shared by reads and writes and kept across modes, so each port access re-masks the index
  // against the current palette size.
  int32_t index = 0;
  // Each 6-bit component sits at bits 2..7 of its byte: red at shift 2, green at 10, blue at 18.
  int32_t shift = 2;
  uint32_t accumulator = 0;
};
PortState port_state;

// Entry count of the mode's default palette, or 0 when the palette ports do
// not apply.
int32_t palette_entries(const ScreenMode* mode) {
  // The palette ports work only at 8 bits or fewer and with all three palettes present.
  if (!mode || mode->depth > 8 || !mode->default_palette || !mode->palette ||
      !mode->device_palette || mode->default_palette->count <= 0)
    return 0;
  return mode->default_palette->count;
}

void mark_all_dirty(ScreenMode* mode) {
  // The dirty table has one byte per output line, height times line_repeat.
  if (mode->dirty)
    std::memset(mode->dirty, 1,
                static_cast<size_t>(mode->height) * static_cast<size_t>(mode->line_repeat));
}

// Stores a colour completed through the data port.
void store_port_colour(ScreenMode* mode, int32_t entries) {
  PortState& s = port_state;
  if (entries == 256) {
    // 256-entry palettes go through change_palette; shifting right by 2 restores the 6-bit values:
    // red 63 stored as 252 reads back as 63.
    change_palette(s.index, static_cast<int32_t>((s.accumulator >> 2) & 0x3F3F3F), -1, -1);
    return;
  }
  const uint32_t colour = s.accumulator;
  lock_screen();
  mode->device_palette[s.index] = colour;
  // Only the first 16 pixel values have a colour map entry.
  const int32_t values = mode->depth >= 4 ? 16 : 1 << mode->depth;
  if (mode->colour_map) {
    for (int32_t p = 0; p < values; ++p) {
      if (mode->colour_map[p] != s.index) continue;
      mode->palette[p] = colour;
      if (mode->driver && mode->driver->set_palette)
        mode->driver->set_palette(p, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
  }
  // Pixels already drawn change colour, so every line is redrawn.
  mark_all_dirty(mode);
  unlock_screen(1, 0);
}

}  // namespace

int32_t graphics_write_port(int32_t port, int32_t value) {
  ScreenMode* mode = screen_mode;
  const int32_t entries = palette_entries(mode);
  if (entries == 0) return -1;
  PortState& s = port_state;
  switch (port) {
    case PORT_PALETTE_READ_INDEX:
    case PORT_PALETTE_WRITE_INDEX:
      // The mask assumes a power-of-two entry count: with 16 entries, index 20 becomes 4. Both
      // index ports share one index, and a new index restarts the colour.
      s.index = value & 0xFF & (entries - 1);
      s.shift = 2;
      s.accumulator = 0;
      return 0;
    case PORT_PALETTE_DATA:
      // Writes of 10, 20 and 30 fill shifts 2, 10 and 18; the third pushes the shift past 18,
      // stores the colour and moves to the next index, wrapping 15 to 0 with 16 entries.
      s.accumulator |= (static_cast<uint32_t>(value) & 0x3F) << s.shift;
      s.shift += 8;
      if (s.shift > 18) {  // red, green and blue are in
        s.index &= entries - 1;
        store_port_colour(mode, entries);
        s.shift = 2;
        s.accumulator = 0;
        s.index = (s.index + 1) & (entries - 1);
      }
      return 0;
    default:
      return -1;
  }
}

int32_t graphics_read_port(int32_t port) {
  ScreenMode* mode = screen_mode;
  if (!mode) return -1;
  if (port == PORT_INPUT_STATUS) {
    // Waits for the driver's vertical sync where it has one; either way the retrace bit is
    // reported set.
    if (mode->driver && mode->driver->wait_vsync) mode->driver->wait_vsync();
    return STATUS_VERTICAL_RETRACE;
  }
  const int32_t entries = palette_entries(mode);
  if (port != PORT_PALETTE_DATA || entries == 0) return -1;
  PortState& s = port_state;
  s.index &= entries - 1;
  // Reads come from the mode's palette in the same 6-bit, shift-by-8 order that writes use.
  const int32_t value = static_cast<int32_t>((mode->palette[s.index] >> s.shift) & 0x3F);
  s.shift += 8;
  if (s.shift > 18) {
    s.shift = 2;
    s.index = (s.index + 1) & (entries - 1);
  }
  return value;
}

int32_t graphics_print_text(const char* bytes, uint32_t count) {
  const TextTarget t = text_target();
  // Without a usable text target the text is dropped and 0 is still returned.
  if (t.ok) write_text(t, bytes, count);
  return 0;
}

// The −1 sleep and the long sleeps look at the key-hit flag every 50 ms,
// taking the screen lock only for that test, so that the window thread can
// present in between. A key ends the wait but stays in the buffer.
int32_t graphics_sleep(int32_t milliseconds) {
  constexpr int32_t STEP = 50;
  if (milliseconds == -1) {
    while (take_key_hit() == 0) rt::pause_thread(STEP);
  } else if (milliseconds >= 100) {
    int32_t left = milliseconds;
    do {
      if (take_key_hit() != 0) return 0;
      rt::pause_thread(STEP);
      left -= STEP;
    } while (left > STEP);
    rt::pause_thread(static_cast<uint32_t>(left));
  } else if (milliseconds > 0) {
    rt::pause_thread(static_cast<uint32_t>(milliseconds));
  }
  return 0;
}

namespace {

// ---------------------------------------------------------------------- pages

int32_t hook_copy_page(int32_t source, int32_t destination) {
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->pages || source < 0 || destination < 0 || source >= mode->page_count ||
      destination >= mode->page_count)
    return rt::ERR_ILLEGAL_FUNCTION_CALL;
  if (source != destination) {
    lock_screen();
    // The whole page, height times pitch bytes, is copied, and the text grid with it when both
    // pages have one.
    copy_bytes(mode->pages[destination], mode->pages[source],
               static_cast<size_t>(mode->height) * static_cast<size_t>(mode->pitch));
    if (mode->text_cells && mode->text_cells[source] && mode->text_cells[destination] &&
        mode->text_columns > 0 && mode->text_rows > 0)
      std::memcpy(mode->text_cells[destination], mode->text_cells[source],
                  sizeof(TextCell) * static_cast<size_t>(mode->text_columns) * mode->text_rows);
    // Only a copy onto the visible page needs redrawing.
    if (destination == mode->visible_page) mark_all_dirty(mode);
    unlock_screen(1, 0);
  }
  // A driver that does not present on a thread of its own shows it now.
  if (destination == mode->visible_page && mode->driver && mode->driver->flip) {
    mode->driver->flip();
    if (mode->driver->poll_events) mode->driver->poll_events();
  }
  return 0;
}

// A negative page argument leaves that page as it is: set_pages(-1, 1) changes only the visible
// page.
int32_t hook_set_pages(int32_t work_page, int32_t visible_page) {
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->pages || work_page >= mode->page_count || visible_page >= mode->page_count)
    return rt::ERR_ILLEGAL_FUNCTION_CALL;
  DrawContext* context = get_draw_context();
  if (work_page >= 0 && work_page != context->work_page) {
    context->work_page = work_page;
    if (!(context->flags & CONTEXT_IMAGE_TARGET)) {
      // Re-aim the line table at the new page, keeping the current view.
      context->saved_view_x = context->view_x;
      context->saved_view_y = context->view_y;
      context->saved_view_w = context->view_w;
      context->saved_view_h = context->view_h;
      context->flags |= CONTEXT_SETUP_PENDING;
      set_draw_target(context, nullptr);
    }
  }
  if (visible_page >= 0 && visible_page != mode->visible_page) {
    lock_screen();
    mode->visible_page = visible_page;
    // The presented buffer follows the visible page, and every line is marked for redrawing.
    mode->visible_buffer = mode->pages[visible_page];
    mark_all_dirty(mode);
    unlock_screen(1, 0);
  }
  return 0;
}

}  // namespace

// The runtime calls these by position; the numbers give each slot's place, and slot 28 stays
// empty.
const rt::ConsoleHooks graphics_console_hooks = {
    hook_key_text,           // 1
    hook_wait_key,           // 2
    hook_key_waiting,        // 3
    hook_clear_screen,       // 4
    hook_set_colours,        // 5
    hook_locate,             // 6
    hook_set_text_size,      // 7
    hook_text_column,        // 8
    hook_text_row,           // 9
    hook_cursor_position,    // 10
    hook_text_size,          // 11
    graphics_print_text,     // 12
    hook_print_wide,         // 13
    hook_read_line,          // 14
    hook_key_down,           // 15
    hook_get_mouse,          // 16
    hook_set_mouse,          // 17
    graphics_read_port,      // 18
    graphics_write_port,     // 19
    hook_text_view_changed,  // 20
    hook_line_input,         // 21
    hook_line_input_wide,    // 22
    hook_screen_char,        // 23
    graphics_sleep,          // 24
    hook_console_query,      // 25
    hook_copy_page,          // 26
    hook_set_pages,          // 27
    nullptr,                 // 28
};

// Copies the table into the runtime's hooks; clear_console_hooks replaces them with a
// value-initialized table.
void install_console_hooks() { rt::console_hooks = graphics_console_hooks; }

void clear_console_hooks() { rt::console_hooks = {}; }

}  // namespace gfx
