// The table of the console operations in graphics mode.
#include "gfx/console_hooks.h"

#include "gfx/key_input.h"
#include "gfx/keys.h"
#include "gfx/mouse.h"
#include "gfx/pages.h"
#include "gfx/ports.h"
#include "gfx/text_output.h"

namespace gfx {

namespace {

// Graphics mode has nothing to report to a console query.
int32_t console_query(int32_t) { return 0; }

}  // namespace

// Each console operation goes to its graphics-mode routine. The only routine defined here is
// console_query, which ignores its argument and returns 0 for every query. Fields not named in
// this list are value-initialized.
const rt::ConsoleHooks graphics_console_hooks = {
    .key_text = key_text,
    .wait_key = wait_key,
    .key_waiting = key_buffered,
    .clear_screen = clear_screen,
    .set_colours = set_colours,
    .locate = locate,
    .set_text_size = set_text_size,
    .text_column = text_column,
    .text_row = text_row,
    .cursor_position = cursor_position,
    .text_size = text_size,
    .print_text = print_text,
    .print_wide = print_wide,
    .read_line = read_line,
    .key_down = key_down_by_scan,
    .get_mouse = get_mouse,
    .set_mouse = set_mouse,
    .read_port = read_port,
    .write_port = write_port,
    .text_view_changed = text_view_changed,
    .line_input = line_input,
    .line_input_wide = line_input_wide,
    .screen_char = screen_char,
    .sleep = sleep_ms,
    .console_query = console_query,
    .copy_page = copy_page,
    .set_pages = set_pages,
};

// Replaces all of rt::console_hooks with the graphics table in one assignment, so there is no
// point where some hooks are set and others are not.
void install_console_hooks() { rt::console_hooks = graphics_console_hooks; }

// Assigning {} value-initializes every hook, so no graphics-mode routine remains installed.
void clear_console_hooks() { rt::console_hooks = {}; }

}  // namespace gfx
