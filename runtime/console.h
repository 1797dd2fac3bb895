// Command line, console printing and sleeping.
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

}  // namespace rt
