#include "runtime/console.h"

#include <cstring>
#include <string>

#include "runtime/error.h"
#include "runtime/files.h"

#ifdef _WIN32
#include <conio.h>
#include <windows.h>
#else
#include <poll.h>
#include <time.h>
#include <unistd.h>
#endif

namespace rt {

namespace {

int argument_count = 0;
char** arguments = nullptr;
int print_column = 0;

// The console device: bytes go to the process's standard output handle
// unbuffered and in order.
bool console_write(const char* bytes, size_t count) {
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

void advance_column(int& column, std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\r' || c == '\n')
      column = 0;
    else
      ++column;
  }
}

bool console_key_available() {
#ifdef _WIN32
  return _kbhit() != 0;
#else
  if (!isatty(0)) return false;
  pollfd input{0, POLLIN, 0};
  return ::poll(&input, 1, 0) > 0;
#endif
}

}  // namespace

void keep_command_line(int argc, char** argv) {
  argument_count = argc;
  arguments = argv;
}

Text command_line_argument(int32_t index) {
  if (index >= 0) {
    if (index >= argument_count) return {};
    return new_temporary(arguments[index]);
  }
  std::string joined;
  for (int i = 1; i < argument_count; ++i) {
    if (i > 1) joined += ' ';
    joined += arguments[i];
  }
  return new_temporary(joined);
}

void reset_print_column() { print_column = 0; }

int32_t print(int32_t file_number, Text text, uint32_t flags) {
  std::string out(view(text));
  release_if_temporary(text);
  int* column = &print_column;
  if (file_number != 0) {
    if (file_number < 1 || file_number > FILE_SLOTS || !file_table[file_number - 1].ops)
      return set_error(ERR_ILLEGAL_FUNCTION_CALL);
    column = &file_table[file_number - 1].column;
  }
  advance_column(*column, out);
  if (flags & (PRINT_NEWLINE | 4)) {
    out += "\r\n";
    *column = 0;
  } else if (flags & PRINT_NEXT_ZONE) {
    const int pad = PRINT_ZONE_WIDTH - *column % PRINT_ZONE_WIDTH;
    out.append(static_cast<size_t>(pad), ' ');
    *column += pad;
  }
  if (file_number == 0) return set_error(console_write(out.data(), out.size()) ? 0 : ERR_FILE_IO);
  return write_block(file_number, out.data(), static_cast<uint32_t>(out.size()));
}

void pause_thread(uint32_t milliseconds) {
#ifdef _WIN32
  Sleep(milliseconds);
#else
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
#endif
}

int32_t sleep_ms(int32_t milliseconds) {
  if (milliseconds == -1) {
    while (!console_key_available()) pause_thread(50);
  } else if (milliseconds >= 100) {
    int32_t left = milliseconds;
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

}  // namespace rt
