/*
 * Carries out the console operations for the text console. Most public functions first check their
 * slot in console_hooks and pass the call on when it is filled; otherwise they work on standard
 * output and standard input directly. Output goes through print, which counts columns for print
 * zones and, for the console, updates a remembered cursor before writing the bytes unbuffered.
 * console_cursor asks the console for that cursor once, and printing, locate, clear_screen and
 * read_line then keep it in step instead of asking again. Most functions end with set_error, so
 * the error number reflects the last call.
 */
#include "runtime/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/console_hooks.h"
#include "runtime/error.h"
#include "runtime/files.h"

#ifdef _WIN32
#include <conio.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace rt {

// Value-initialised, so the text-console paths below run until slots are filled.
ConsoleHooks console_hooks{};

namespace {

// argv is kept as given, not copied, so its strings are read again at each command_line_argument
// call.
int argument_count = 0;
char** arguments = nullptr;
// The console column as print counts it, for print zones; it also seeds the remembered cursor's
// column when the cursor is first queried.
int print_column = 0;

// The console's cursor as the runtime remembers it (0-based) and its size;
// asked from the console on first use and after `forget_console_cursor`.
struct ConsoleCursor {
  // False until console_cursor has queried the console; forget_console_cursor clears it.
  bool known;
  int32_t row, column;
  int32_t rows, columns;
  int32_t view_top, view_bottom;  // 0-based, inclusive
  // Only stored and read back by set_colours; console_cursor never resets them, so they survive
  // forget_console_cursor.
  uint32_t foreground, background;
};
// Starts unknown, so the first console_cursor call fills in position and size; foreground 7 and
// background 0 stay until set_colours changes them.
ConsoleCursor cursor{false, 0, 0, 25, 80, 0, 24, 7, 0};

// The console device: bytes go to the process's standard output handle
// unbuffered and in order.
bool console_write(const char* bytes, size_t count) {
  // Loops because a write may take fewer bytes than asked; a failed or zero-byte write stops with
  // false.
  while (count > 0) {
#ifdef _WIN32
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(count), &written,
                   nullptr) ||
        written == 0)
      return false;
#else
    const ssize_t written = ::write(1, bytes, count);
    if (written <= 0) return false;
#endif
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// Every byte except CR and LF counts as one column, without wrapping; e.g. "ab\r\nc" leaves column
// 1.
void advance_column(int& column, std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n')
      column = 0;
    else
      ++column;
  }
}

ConsoleCursor& console_cursor() {
  // Cached after the first query; later changes come from the functions that track output and
  // cursor moves.
  if (cursor.known) return cursor;
  cursor.known = true;
  // Defaults that are kept when the console cannot be asked.
  cursor.rows = 25;
  cursor.columns = 80;
  cursor.row = 0;
  // POSIX gives no cursor position here, so print's column is used and the row starts at 0.
  cursor.column = print_column;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    cursor.columns = info.srWindow.Right - info.srWindow.Left + 1;
    cursor.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    cursor.column = info.dwCursorPosition.X;
    // The row is made relative to the visible window: a window top of 100 and a cursor Y of 110
    // give row 10.
    cursor.row = info.dwCursorPosition.Y - info.srWindow.Top;
  }
#else
  winsize size{};
  // The size is taken only from a terminal that reports nonzero rows and columns.
  if (isatty(1) && ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    cursor.rows = size.ws_row;
    cursor.columns = size.ws_col;
  }
#endif
  // Clamps an out-of-range position to 0 so that later moves stay inside the grid.
  if (cursor.row < 0 || cursor.row >= cursor.rows) cursor.row = 0;
  if (cursor.column < 0 || cursor.column >= cursor.columns) cursor.column = 0;
  // A fresh query resets any view set by set_text_view to the whole screen.
  cursor.view_top = 0;
  cursor.view_bottom = cursor.rows - 1;
  return cursor;
}

// Keeps the remembered cursor in step with bytes written to the console.
void follow_console_output(std::string_view bytes) {
  ConsoleCursor& c = console_cursor();
  for (char ch : bytes) {
    if (ch == '\r') {
      c.column = 0;
    } else if (ch == '\n') {
      c.column = 0;
      // At the view's last row the console scrolls, so the row stays.
      if (c.row < c.view_bottom) ++c.row;
    } else if (ch == '\b') {
      if (c.column > 0) --c.column;
    } else if (++c.column >= c.columns) {
      c.column = 0;
      if (c.row < c.view_bottom) ++c.row;
    }
  }
}

// Moves the console's own cursor to the remembered position.
void move_console_cursor(const ConsoleCursor& c) {
#ifdef _WIN32
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out, &info))
    SetConsoleCursorPosition(
        out, COORD{static_cast<SHORT>(c.column), static_cast<SHORT>(info.srWindow.Top + c.row)});
#else
  if (!isatty(1)) return;
  char sequence[32];
  // ANSI cursor-position sequence, 1-based: row 0, column 4 becomes ESC [1;5H.
  const int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", static_cast<int>(c.row + 1),
                              static_cast<int>(c.column + 1));
  if (n > 0) console_write(sequence, static_cast<size_t>(n));
#endif
}

// One key from the console without waiting; 0 when none is waiting.
int32_t console_read_key(bool wait);

bool console_key_available() {
#ifdef _WIN32
  return _kbhit() != 0;
#else
  // With a zero timeout this only reports whether standard input has a byte ready and never
  // blocks; input that is not a terminal reports none.
  if (!isatty(0)) return false;
  pollfd input{0, POLLIN, 0};
  return ::poll(&input, 1, 0) > 0;
#endif
}

#ifdef _WIN32
int32_t console_read_key(bool wait) {
  if (!wait && !_kbhit()) return 0;
  const int first = _getch();
  // _getch reports an extended key as a 0 or 0xE0 prefix followed by a second code; the result
  // puts 0xFF in the low byte and that code above it, e.g. 72 gives 0xFF | 72 << 8 = 18687.
  if (first == 0 || first == 0xE0) return 0xFF | ((_getch() & 0xFF) << 8);
  return first & 0xFF;
}
#else
int32_t console_read_key(bool wait) {
  if (!wait && !console_key_available()) return 0;
  unsigned char byte = 0;
  // Retries a read that a signal interrupted; end of input or any other error gives 0, the same as
  // no key.
  while (true) {
    const ssize_t got = ::read(0, &byte, 1);
    if (got == 1) return byte;
    if (got == 0 || errno != EINTR) return 0;
  }
}
#endif

}  // namespace

void keep_command_line(int argc, char** argv) {
  argument_count = argc;
  arguments = argv;
}

Text command_line_argument(int32_t index) {
  if (index >= 0) {
    // An index past the last argument gives the empty text.
    if (index >= argument_count) return {};
    return new_temporary(arguments[index]);
  }
  // For a negative index, the arguments {"prog","a","b"} join to "a b".
  std::string joined;
  for (int i = 1; i < argument_count; ++i) {
    if (i > 1) joined += ' ';
    joined += arguments[i];
  }
  return new_temporary(joined);
}

void reset_print_column() { print_column = 0; }

void set_print_column(int32_t column) { print_column = column < 0 ? 0 : column; }

void forget_console_cursor() { cursor.known = false; }

int32_t print(int32_t file_number, Text text, uint32_t flags) {
  // Copied first, so the temporary is released at once and the early return below still leaves it
  // released.
  std::string out(view(text));
  release_if_temporary(text);
  // Console output counts in print_column, file output in the file slot's own column.
  int* column = &print_column;
  if (file_number != 0) {
    // A number outside 1..FILE_SLOTS, or a slot with no ops, fails before anything is written.
    if (file_number < 1 || file_number > FILE_SLOTS || !file_table[file_number - 1].ops)
      return set_error(ERR_ILLEGAL_FUNCTION_CALL);
    column = &file_table[file_number - 1].column;
  }
  // The column advances over the text before the line end is chosen, so zone padding is measured
  // from where the text ended.
  advance_column(*column, out);
  if (flags & (PRINT_NEWLINE | 4)) {
    out += "\r\n";
    *column = 0;
  } else if (flags & PRINT_NEXT_ZONE) {
    // Pads to the next multiple of 14: at column 20 the pad is 14 - 6 = 8, giving column 28; at
    // column 14 a whole zone of 14 is added.
    const int pad = PRINT_ZONE_WIDTH - *column % PRINT_ZONE_WIDTH;
    out.append(static_cast<size_t>(pad), ' ');
    *column += pad;
  }
  if (file_number == 0) {
    // The hook receives the finished bytes, line end included, and the remembered cursor is left
    // alone.
    if (console_hooks.print_text)
      return set_error(console_hooks.print_text(out.data(), static_cast<uint32_t>(out.size())));
    // Cursor tracking happens before the write, so it runs even when the write then fails.
    follow_console_output(out);
    return set_error(console_write(out.data(), out.size()) ? 0 : ERR_FILE_IO);
  }
  return write_block(file_number, out.data(), static_cast<uint32_t>(out.size()));
}

void pause_thread(uint32_t milliseconds) {
#ifdef _WIN32
  Sleep(milliseconds);
#else
  // 1500 ms becomes 1 s and 500,000,000 ns.
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the remaining time back into wait, so an interrupted sleep resumes for only
  // what is left.
  while (nanosleep(&wait, &wait) != 0) {
  }
#endif
}

int32_t sleep_ms(int32_t milliseconds) {
  if (console_hooks.sleep) return set_error(console_hooks.sleep(milliseconds));
  // Waits with no time limit; a key that is waiting ends the wait but stays unread.
  if (milliseconds == -1) {
    while (!console_key_available()) pause_thread(50);
  } else if (milliseconds >= 100) {
    int32_t left = milliseconds;
    // Checks for a key before each 50 ms step: 230 ms runs four steps (230, 180, 130 and 80 left),
    // then a final pause of 30 ms.
    while (left > 50) {
      if (console_key_available()) return set_error(0);
      pause_thread(50);
      left -= 50;
    }
    pause_thread(static_cast<uint32_t>(left));
  } else if (milliseconds >= 0) {
    pause_thread(static_cast<uint32_t>(milliseconds));
  }
  return set_error(0);
}

int32_t print_wide(int32_t file_number, const uint16_t* chars, uint32_t count, uint32_t flags) {
  // The wide hook is used only when no line end is asked for; otherwise the text is narrowed and
  // sent through print, which applies the flags and its own hook.
  if (file_number == 0 && console_hooks.print_wide &&
      !(flags & (PRINT_NEWLINE | 4 | PRINT_NEXT_ZONE)))
    return set_error(console_hooks.print_wide(chars, count));
  std::string narrow;
  narrow.reserve(count);
  // Characters 0..255 map to the byte of the same value; anything above becomes '?'.
  for (uint32_t i = 0; i < count; ++i) narrow += chars[i] < 256 ? static_cast<char>(chars[i]) : '?';
  return print(file_number,
               {narrow.data(), static_cast<uint32_t>(narrow.size()) & TEXT_LENGTH_MASK}, flags);
}

Text key_code_text(int32_t code) {
  // 0 means no key and gives the empty text.
  if (code == 0) return {};
  char bytes[2];
  if (code < 256) {  // characters may arrive sign-extended; the low byte counts
    bytes[0] = static_cast<char>(code & 0xFF);
    return new_temporary({bytes, 1});
  }
  // Extended key: byte 255, then bits 8..15 of the code, so 18687 gives the bytes 255 and 72.
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>((code >> 8) & 0xFF);
  return new_temporary({bytes, 2});
}

Text key_text() {
  if (console_hooks.key_text) {
    const Text key = console_hooks.key_text();
    // The error status is cleared after the hook returns, so this call leaves error 0 whatever the
    // hook set.
    set_error(0);
    return key;
  }
  set_error(0);
  // Never waits: console_read_key(false) gives 0 when no key is ready, and 0 becomes the empty
  // text.
  return key_code_text(console_read_key(false));
}

int32_t wait_key() {
  if (console_hooks.wait_key) {
    const int32_t code = console_hooks.wait_key();
    set_error(0);
    return code;
  }
  set_error(0);
  return console_read_key(true);
}

int32_t key_waiting() {
  const int32_t waiting = console_hooks.key_waiting ? console_hooks.key_waiting()
                          : console_key_available() ? 1
                                                    : 0;
  set_error(0);
  return waiting;
}

int32_t key_down(int32_t scan_code) {
  // The console reports typed characters only, not the state of keys.
  const int32_t down = console_hooks.key_down ? console_hooks.key_down(scan_code) : 0;
  set_error(0);
  return down;
}

int32_t clear_screen(int32_t area) {
  if (console_hooks.clear_screen) return set_error(console_hooks.clear_screen(area));
  // Fetched before clearing so that the cursor is known even on first use.
  ConsoleCursor& c = console_cursor();
#ifdef _WIN32
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    // Counts every cell of the screen buffer, not just the visible window, and fills from its
    // top-left corner with spaces in the current attributes.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD written = 0;
    FillConsoleOutputCharacterA(out, ' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(out, info.wAttributes, cells, COORD{0, 0}, &written);
  }
#else
  // Erases the display only when output is a terminal; redirected output gets no escape sequence.
  if (isatty(1)) console_write("\x1b[2J", 4);
#endif
  // CLEAR_TEXT puts the cursor at the top of the text view, the other areas at row 0; print_column
  // is reset too, so zones start afresh.
  c.row = area == CLEAR_TEXT ? c.view_top : 0;
  c.column = 0;
  print_column = 0;
  move_console_cursor(c);
  return set_error(0);
}

int32_t set_colours(uint32_t foreground, uint32_t background, uint32_t which,
                    uint32_t* previous_foreground, uint32_t* previous_background) {
  if (console_hooks.set_colours)
    return set_error(console_hooks.set_colours(foreground, background, which, previous_foreground,
                                               previous_background));
  // The console device keeps its own attributes; the runtime remembers the
  // numbers it was given so that they can be read back.
  ConsoleCursor& c = console_cursor();
  // The previous values are written out before the new ones are stored, so a caller can save them
  // and restore them later.
  if (previous_foreground) *previous_foreground = c.foreground;
  if (previous_background) *previous_background = c.background;
  if (which & SET_FOREGROUND) c.foreground = foreground;
  if (which & SET_BACKGROUND) c.background = background;
  return set_error(0);
}

int32_t locate(int32_t row, int32_t column) {
  if (console_hooks.locate) {
    const int32_t position = console_hooks.locate(row, column);
    set_error(0);
    return position;
  }
  ConsoleCursor& c = console_cursor();
  // A row past the grid is clamped to the last row (with 25 rows, row 30 becomes 0-based 24), and
  // a row of 0 or less leaves the row alone.
  if (row > 0) c.row = row > c.rows ? c.rows - 1 : row - 1;
  if (column > 0) c.column = column > c.columns ? c.columns - 1 : column - 1;
  // print counts zones from the new column.
  print_column = c.column;
  move_console_cursor(c);
  set_error(0);
  // Packed 1-based result: row 3, column 5 gives 3 * 256 + 5 = 773.
  return (c.row + 1) * 256 + c.column + 1;
}

int32_t set_text_size(int32_t columns, int32_t rows) {
  if (console_hooks.set_text_size) {
    const int32_t previous = console_hooks.set_text_size(columns, rows);
    set_error(0);
    return previous;
  }
  // The console window keeps the size its user gave it.
  const ConsoleCursor& c = console_cursor();
  set_error(0);
  // 80 columns and 25 rows give 80 + 25 * 65536 = 1638480.
  return packed_text_size(c.columns, c.rows);
}

int32_t text_column() {
  const int32_t column =
      console_hooks.text_column ? console_hooks.text_column() : console_cursor().column + 1;
  set_error(0);
  return column;
}

int32_t text_row() {
  const int32_t row = console_hooks.text_row ? console_hooks.text_row() : console_cursor().row + 1;
  set_error(0);
  return row;
}

void cursor_position(int32_t* column, int32_t* row) {
  // Cleared before the hook runs, so any error the hook sets stands.
  set_error(0);
  if (console_hooks.cursor_position) return console_hooks.cursor_position(column, row);
  const ConsoleCursor& c = console_cursor();
  if (column) *column = c.column + 1;
  if (row) *row = c.row + 1;
}

void text_size(int32_t* columns, int32_t* rows) {
  set_error(0);
  if (console_hooks.text_size) return console_hooks.text_size(columns, rows);
  const ConsoleCursor& c = console_cursor();
  if (columns) *columns = c.columns;
  if (rows) *rows = c.rows;
}

void set_text_view(int32_t top_row, int32_t bottom_row) {
  set_error(0);
  if (console_hooks.text_view_changed) return console_hooks.text_view_changed(top_row, bottom_row);
  ConsoleCursor& c = console_cursor();
  // An invalid or inverted range falls back to the whole screen, e.g. rows 5..3 become 1..rows.
  if (top_row < 1 || bottom_row > c.rows || top_row > bottom_row) {
    top_row = 1;
    bottom_row = c.rows;
  }
  c.view_top = top_row - 1;
  c.view_bottom = bottom_row - 1;
  // A cursor outside the new view moves to the view's top row.
  if (c.row < c.view_top || c.row > c.view_bottom) c.row = c.view_top;
}

Text read_line() {
  if (console_hooks.read_line) {
    const Text line = console_hooks.read_line();
    set_error(0);
    return line;
  }
  std::string line;
  // Reads until LF or end of input and drops every CR, so both CR LF line ends and stray CRs
  // disappear.
  for (int ch = std::fgetc(stdin); ch != EOF && ch != '\n'; ch = std::fgetc(stdin))
    if (ch != '\r') line += static_cast<char>(ch);
  ConsoleCursor& c = console_cursor();  // the user's Enter moved the cursor
  c.column = 0;
  if (c.row < c.view_bottom) ++c.row;
  print_column = 0;
  set_error(0);
  return new_temporary(line);
}

Text line_input(Text prompt, int32_t flags) {
  if (console_hooks.line_input) {
    const Text line = console_hooks.line_input(prompt, flags);
    set_error(0);
    return line;
  }
  // The prompt is printed without a line end, and print releases it if it is a temporary.
  print(0, prompt, 0);
  if (flags & INPUT_QUESTION_MARK) print(0, literal("? "), 0);
  return read_line();
}

int32_t line_input_wide(const uint16_t* prompt, uint32_t prompt_length, int32_t flags,
                        uint16_t* buffer, uint32_t capacity) {
  if (console_hooks.line_input_wide) {
    const int32_t length =
        console_hooks.line_input_wide(prompt, prompt_length, flags, buffer, capacity);
    set_error(0);
    return length;
  }
  print_wide(0, prompt, prompt_length, 0);
  // The wide prompt is already printed, so an empty prompt is passed on; the flags still add the
  // question mark.
  Text line = line_input({}, flags);
  // Lines longer than capacity are cut; each byte is widened as unsigned, so byte 0xE9 becomes
  // 0x00E9 rather than a negative value.
  const uint32_t length = text_length(line) < capacity ? text_length(line) : capacity;
  for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(line.bytes[i]);
  release_if_temporary(line);
  set_error(0);
  return static_cast<int32_t>(length);
}

int32_t screen_char(int32_t row, int32_t column, int32_t colour_flag) {
  // The console device keeps no record of its cells that the runtime reads.
  const int32_t value =
      console_hooks.screen_char ? console_hooks.screen_char(row, column, colour_flag) : -1;
  set_error(0);
  return value;
}

int32_t get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip) {
  if (console_hooks.get_mouse)
    return set_error(console_hooks.get_mouse(x, y, wheel, buttons, clip));
  // Every out-parameter that is given is set to -1 before ERR_ILLEGAL_FUNCTION_CALL is returned.
  for (int32_t* value : {x, y, wheel, buttons, clip})
    if (value) *value = -1;
  return set_error(ERR_ILLEGAL_FUNCTION_CALL);
}

int32_t set_mouse(int32_t x, int32_t y, int32_t cursor_shown, int32_t clip) {
  if (console_hooks.set_mouse) return set_error(console_hooks.set_mouse(x, y, cursor_shown, clip));
  return set_error(ERR_ILLEGAL_FUNCTION_CALL);
}

int32_t read_port(int32_t port) {
  // Without a hook every port reads as -1, and the error status is still 0.
  const int32_t value = console_hooks.read_port ? console_hooks.read_port(port) : -1;
  set_error(0);
  return value;
}

int32_t write_port(int32_t port, int32_t value) {
  const int32_t result = console_hooks.write_port ? console_hooks.write_port(port, value) : -1;
  set_error(0);
  return result;
}

int32_t console_query(int32_t what) {
  // Without a hook every query answers 0.
  const int32_t value = console_hooks.console_query ? console_hooks.console_query(what) : 0;
  set_error(0);
  return value;
}

int32_t copy_page(int32_t source, int32_t destination) {
  if (console_hooks.copy_page) return set_error(console_hooks.copy_page(source, destination));
  return set_error(ERR_ILLEGAL_FUNCTION_CALL);
}

int32_t set_pages(int32_t work_page, int32_t visible_page) {
  if (console_hooks.set_pages) return set_error(console_hooks.set_pages(work_page, visible_page));
  return set_error(ERR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace rt
