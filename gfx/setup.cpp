// Opening and closing screen modes.
#include "gfx/setup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gfx/console_hooks.h"
#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace gfx {

namespace {

bool exit_hook_registered = false;
// The thread that opened the mode: the one that draws into it.
uint64_t mode_owner = 0;
// Set while the set-up tries the drivers: an open may be starting a window
// thread and its display. Cleared once the mode holds the driver that
// opened (or the set-up has failed and released the mode).
std::atomic<bool> opening_driver{false};
// How long an end of the program on another thread lets a driver's open
// finish before it closes that driver.
constexpr int32_t OPEN_WAIT_MS = 10000;

// The default title: the program's file name without its folder and its
// last extension.
void title_from_program_name() {
  char path[128] = {};
#ifdef _WIN32
  GetModuleFileNameA(nullptr, path, 127);
  const char* name = std::strrchr(path, '\\');
#else
  const ssize_t n = readlink("/proc/self/exe", path, 127);
  if (n > 0) path[n] = '\0';
  const char* name = std::strrchr(path, '/');
#endif
  name = name ? name + 1 : path;
  size_t length = std::strlen(name);
  if (const char* dot = std::strrchr(name, '.')) length = static_cast<size_t>(dot - name);
  set_title(rt::Text{const_cast<char*>(name), static_cast<uint32_t>(length)});
}

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// One pass over the list: each candidate (all, or only the one named) is
// tried with the requested refresh rate and then with 0; a failed open is
// followed by its close.
const DisplayDriver* try_drivers(const char* only, int32_t width, int32_t height, int32_t depth,
                                 int32_t refresh_rate, int32_t flags) {
  for (const DisplayDriver* const* entry = driver_list; *entry; ++entry) {
    const DisplayDriver* driver = *entry;
    if (only && !equals_ignoring_case(driver->name, only)) continue;
    for (int32_t rate : {refresh_rate, 0}) {
      if (driver->open(current_title(), width, height, depth, rate, flags) == 0) return driver;
      driver->close();
    }
  }
  return nullptr;
}

const DisplayDriver* choose_driver(int32_t width, int32_t height, int32_t depth,
                                   int32_t refresh_rate, int32_t& flags) {
  if (flags == REQUEST_NULL_DRIVER) return &null_driver;
  const char* wanted = std::getenv("VIRIZ");
  if (wanted && equals_ignoring_case(wanted, "null")) return &null_driver;
  // Named driver first, then all; then the same with full screen toggled.
  for (int toggle = 0; toggle < 2; ++toggle) {
    if (wanted)
      if (const DisplayDriver* d = try_drivers(wanted, width, height, depth, refresh_rate, flags))
        return d;
    if (const DisplayDriver* d = try_drivers(nullptr, width, height, depth, refresh_rate, flags))
      return d;
    flags ^= REQUEST_FULL_SCREEN;
  }
  return nullptr;
}

// The runtime's text view becomes all rows of the text grid (the hooks
// answer with the mode's rows) and, with a mode open, the cursor goes home.
void reset_text_view() {
  int32_t rows = 0;
  rt::text_size(nullptr, &rows);
  rt::set_text_view(1, rows);
  if (screen_mode) rt::locate(1, 1);
}

void close_current_mode() {
  ScreenMode* mode = screen_mode;
  if (!mode) return;
  if (mode->driver && mode->driver->close) mode->driver->close();
  screen_mode = nullptr;
  release_mode(mode);
}

// Undoes a set-up that could not be completed (the driver, when one was
// opened, is closed): the console is back and nothing of the mode is left.
int32_t abandon_setup() {
  close_current_mode();
  std::free(color16_lut);
  color16_lut = nullptr;
  clear_console_hooks();
  return rt::set_error(rt::ERR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace

int32_t set_mode_by_size(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                         int32_t refresh_rate) {
  switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return rt::set_error(rt::ERR_ILLEGAL_FUNCTION_CALL);
  }
  if (width <= 0 || height <= 0) return rt::set_error(rt::ERR_ILLEGAL_FUNCTION_CALL);
  const int32_t result = set_screen_mode(-1, width, height, depth, 1, pages <= 0 ? 1 : pages,
                                         refresh_rate, 3, 0, flags, width / 8, height / 8);
  if (result == 0) rt::reset_print_column();
  return result;
}

int32_t set_screen_mode(int32_t mode_number, int32_t width, int32_t height, int32_t depth,
                        int32_t line_repeat, int32_t pages, int32_t refresh_rate,
                        int32_t palette_index, int32_t font_index, int32_t flags,
                        int32_t text_columns, int32_t text_rows) {
  // Pixels are 1, 2 or 4 bytes: depths of 3-byte pixels (17 to 23 bits)
  // and depths outside 1 to 32 have no pixel routines, which would write
  // past the pages. Refused like set_mode_by_size's bad requests, before
  // anything changes.
  const bool opens = width != 0 && height != 0;
  if (opens && (depth < 1 || depth > 32 || (depth > 16 && depth < 24)))
    return rt::set_error(rt::ERR_ILLEGAL_FUNCTION_CALL);
  if (flags >= 0 && (flags & REQUEST_SHAPED))
    flags |= REQUEST_NO_SWITCH | REQUEST_NO_FRAME | REQUEST_SHAPED;
  close_current_mode();
  std::free(color16_lut);
  color16_lut = nullptr;

  if (!opens) {
    clear_console_hooks();
    rt::forget_console_cursor();
    if (flags != REQUEST_CLOSE) reset_text_view();
    return rt::set_error(0);
  }
  install_console_hooks();
  mode_owner = rt::current_thread_id();
  ScreenMode* mode = new_mode_record();
  if (!mode) return abandon_setup();
  screen_mode = mode;
  mode->mode_number = mode_number;
  mode->width = width;
  mode->height = height;
  mode->depth = depth;
  mode->line_repeat = line_repeat < 1 ? 1 : line_repeat;
  mode->default_palette =
      palette_index >= 0 && palette_index < 4 ? &builtin_palettes[palette_index] : nullptr;
  mode->font = font_index >= 0 && font_index < 3 ? &builtin_fonts[font_index] : nullptr;
  if (depth == 15 || depth == 16) {
    mode->colour_mask = 0xFFFF;
    mode->depth = 16;
    mode->bytes_per_pixel = 2;
  } else if (depth == 24 || depth == 32) {
    mode->colour_mask = 0xFFFFFFFF;
    mode->depth = 32;
    mode->bytes_per_pixel = 4;
  } else {
    mode->colour_mask = (1u << depth) - 1;
    mode->bytes_per_pixel = (depth + 7) / 8;
  }
  ModeSizes sizes;
  if (!mode_sizes(width, height, mode->bytes_per_pixel, mode->line_repeat, text_columns, text_rows,
                  sizes))
    return abandon_setup();
  mode->pitch = sizes.pitch;
  if (!allocate_mode_memory(mode, pages < 1 ? 1 : pages, sizes)) return abandon_setup();

  if (flags != REQUEST_NULL_DRIVER) {
    if (flags & REQUEST_ALPHA) mode->flags |= MODE_ALPHA_PIXELS;
    if (flags & REQUEST_OPENGL) mode->flags |= MODE_OPENGL;
  }
  select_pixel_routines(mode->bytes_per_pixel);
  expand_builtin_data();
  if (!current_title()) title_from_program_name();

  // The program's end closes the screen: registered before the first
  // driver is tried, so that an end during this very set-up (Ctrl+C, a
  // fault) also closes the window that a driver has begun to make.
  if (!exit_hook_registered) {
    rt::set_exit_hook(close_screen);
    exit_hook_registered = true;
  }
  opening_driver = true;
  // An end of the program that another thread claimed before the flag was
  // set has not seen it and does not wait for this open: no driver is
  // started then (a window thread killed half-way through making its
  // renderer can keep the process from ending), and this thread leaves to
  // that end. An end claimed after the flag was set sees it and waits: the
  // flag is cleared on the way out, or that end would wait its whole bound
  // for an open that never comes.
  if (rt::program_is_ending()) {
    opening_driver = false;
    rt::end_program(rt::error_context.error);
  }
  const DisplayDriver* driver =
      choose_driver(width, height * mode->line_repeat, mode->depth, refresh_rate, flags);
  if (!driver) {
    const int32_t result = abandon_setup();
    opening_driver = false;
    return result;
  }
  mode->driver = driver;
  opening_driver = false;
  change_palette(-1, 0, 0, 0);
  mode->text_columns = text_columns;
  mode->text_rows = text_rows;

  // Drawing needs the context's line table for the whole height.
  DrawContext* context = get_draw_context();
  if (context->lines_allocated < height) return abandon_setup();
  mode->text_cells = static_cast<TextCell**>(
      std::calloc(static_cast<size_t>(mode->page_count), sizeof(TextCell*)));
  if (!mode->text_cells) return abandon_setup();
  const size_t cells = sizes.text_cells;
  for (int32_t i = 0; i < mode->page_count; ++i) {
    mode->text_cells[i] = static_cast<TextCell*>(std::calloc(cells ? cells : 1, sizeof(TextCell)));
    if (!mode->text_cells[i]) return abandon_setup();
  }
  for (size_t i = 0; i < cells; ++i)
    mode->text_cells[0][i] = {32, context->fg_colour, context->bg_colour};

  for (int32_t page = 0; page < mode->page_count; ++page)
    for (int32_t y = 0; y < height; ++y)
      pixel_routines.fill_solid(mode->pages[page] + static_cast<size_t>(y) * mode->pitch,
                                context->bg_colour, context->view_w);

  if (flags != REQUEST_CLOSE) reset_text_view();
  return rt::set_error(0);
}

void close_screen() {
  ScreenMode* mode = screen_mode;
  if (!mode) return;
  if (rt::current_thread_id() == mode_owner || !rt::program_is_ending()) {
    set_screen_mode(0, 0, 0, 0, 0, 1, 0, 0, 0, REQUEST_CLOSE, 0, 0);
    return;
  }
  // The program ends on another thread (a signal's or the window thread's)
  // while the thread that draws may still be using the mode: the driver is
  // closed, so that the window goes and the display is restored, but the
  // mode's memory, hooks and lock stay for that thread until the process
  // has ended. A driver that is being opened is let finish first: a process
  // that ends while a window thread sets up its renderer can die far harder
  // than its report says.
  for (int32_t waited = 0; opening_driver && waited < OPEN_WAIT_MS; waited += 10)
    rt::pause_thread(10);
  mode = screen_mode;
  if (mode && mode->driver && mode->driver->close) mode->driver->close();
}

}  // namespace gfx
