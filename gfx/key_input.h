// Keyboard input in graphics mode: keys taken from the key buffer that the
// window thread fills, the sleep that a key ends, and the line editor in the
// window. Each function is the graphics-mode form of the runtime operation of
// the same name (runtime/console.h), reached through the console hooks.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace gfx {

// The next key without waiting, as a temporary text (rt::key_code_text).
rt::Text key_text();
// Waits for a key, polling every 20 ms; its code (a character as 0 to 255),
// or 0 when the mode closes meanwhile.
int32_t wait_key();

// Sleeps: -1 until a key is posted, 100 ms or more in 50 ms steps that a key
// ends, 1 to 99 ms whatever happens, other values not at all. A key ends the
// wait but stays in the buffer.
int32_t sleep_ms(int32_t milliseconds);

// Reads a line in the window: typed characters are echoed at the text
// cursor under a block cursor, Backspace deletes, Enter ends.
rt::Text read_line();
// Prints the prompt (and "? " when asked), then reads a line.
rt::Text line_input(rt::Text prompt, int32_t flags);
int32_t line_input_wide(const uint16_t* prompt, uint32_t prompt_length, int32_t flags,
                        uint16_t* buffer, uint32_t capacity);

}  // namespace gfx
