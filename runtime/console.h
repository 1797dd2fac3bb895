// Command line, console printing, sleeping and the other console
// operations. While a graphics screen is open each console operation is
// redirected through its slot of the hook table (runtime/console_hooks.h).
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace rt {

// Keeps the command line for the whole run (called once at process start).
void keep_command_line(int argc, char** argv);

// Argument `index` (0 is the program) as a temporary; for a negative index,
// arguments 1 onwards joined with single blanks; otherwise the empty text.
Text command_line_argument(int32_t index);

// Line-end flags of `print`.
constexpr uint32_t PRINT_NEWLINE = 1;    // CR LF (bit 2 does the same)
constexpr uint32_t PRINT_NEXT_ZONE = 2;  // advance to the next print zone
constexpr int PRINT_ZONE_WIDTH = 14;

// Writes the text's bytes unchanged to file `file_number` (0: the console,
// standard output), then the line end the flags ask for. Releases a
// temporary. Returns the error number.
int32_t print(int32_t file_number, Text text, uint32_t flags);

// The console's remembered print column (for print zones).
void reset_print_column();

// Console sleep: -1 waits for a key, polling every 50 ms; other negatives
// return at once; 100 ms or more waits in 50 ms steps, returning early on a
// key; shorter waits just wait.
int32_t sleep_ms(int32_t milliseconds);

// Sleeps the calling thread without looking at keys.
void pause_thread(uint32_t milliseconds);

// Sets the remembered print column (0-based), e.g. after the cursor moved.
void set_print_column(int32_t column);

// Drops the cached console cursor and size, so that the next query asks the
// console again (after a graphics screen was closed).
void forget_console_cursor();

// Writes wide text: characters above 255 become "?". Otherwise as `print`.
int32_t print_wide(int32_t file_number, const uint16_t* chars, uint32_t count, uint32_t flags);

// The next key as a temporary text without waiting: empty when none is
// waiting, otherwise key_code_text of its code.
Text key_text();
// A key code as a temporary text: empty for 0, one character for a code
// below 256 (its low byte: characters may arrive sign-extended), otherwise
// the two characters 255 and the extended code.
Text key_code_text(int32_t code);
// Waits for a key and returns its code (a character below 256, otherwise
// 255 in the low byte and the extended code above it); 0 when none can come.
int32_t wait_key();
// 1 when a key is waiting, else 0.
int32_t key_waiting();
// 1 while the key with that scan code is down; 0 when unknown.
int32_t key_down(int32_t scan_code);

// Areas of `clear_screen`.
constexpr int32_t CLEAR_ALL = 0;
constexpr int32_t CLEAR_VIEW = 1;
constexpr int32_t CLEAR_TEXT = 2;
int32_t clear_screen(int32_t area);

// `which` of `set_colours`.
constexpr uint32_t SET_FOREGROUND = 1;
constexpr uint32_t SET_BACKGROUND = 2;
// Sets the colours selected by `which`; writes the previous ones into the
// out-parameters that are given. Returns the error number.
int32_t set_colours(uint32_t foreground, uint32_t background, uint32_t which,
                    uint32_t* previous_foreground, uint32_t* previous_background);

// Text cursor, 1-based; a row or column <= 0 stays unchanged. Returns
// row * 256 + column of the new position.
int32_t locate(int32_t row, int32_t column);
// Changes the text grid (<= 0: unchanged); returns the previous size as
// columns + rows * 65536.
int32_t set_text_size(int32_t columns, int32_t rows);
// A text size as set_text_size returns it: columns + rows * 65536, taken
// modulo 2^32 (a grid of 32,768 rows or more has no positive answer, and the
// sum must not overflow).
constexpr int32_t packed_text_size(int32_t columns, int32_t rows) {
  return static_cast<int32_t>(static_cast<uint32_t>(columns) + (static_cast<uint32_t>(rows) << 16));
}
int32_t text_column();
int32_t text_row();
// Each out-parameter may be nullptr.
void cursor_position(int32_t* column, int32_t* row);
void text_size(int32_t* columns, int32_t* rows);
// The rows that text output scrolls within, 1-based and inclusive.
void set_text_view(int32_t top_row, int32_t bottom_row);

// Reads one line of input (without its line end) as a temporary.
Text read_line();
// `line_input` flags: bit 0 prints "? " after the prompt.
constexpr int32_t INPUT_QUESTION_MARK = 1;
// Prints the prompt, then reads a line. The prompt may be a temporary.
Text line_input(Text prompt, int32_t flags);
// The same for wide text: the line goes into `buffer` (at most `capacity`
// characters); returns its length.
int32_t line_input_wide(const uint16_t* prompt, uint32_t prompt_length, int32_t flags,
                        uint16_t* buffer, uint32_t capacity);
// `screen_char` colour flags: 0 the character, 1 its foreground, 2 its
// background; -1 when unknown.
int32_t screen_char(int32_t row, int32_t column, int32_t colour_flag);

// The mouse: error 1 and all values -1 when no position is known. The last
// three out-parameters may be nullptr.
int32_t get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip);
int32_t set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip);

// Emulated hardware ports: -1 for a port that does not exist.
int32_t read_port(int32_t port);
int32_t write_port(int32_t port, int32_t value);

int32_t console_query(int32_t what);

// Pages of a graphics screen; the text console has none (error 1).
int32_t copy_page(int32_t source, int32_t destination);
int32_t set_pages(int32_t work_page, int32_t visible_page);

}  // namespace rt
