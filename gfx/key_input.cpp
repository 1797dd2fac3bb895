// Keyboard input in graphics mode. The key buffer is read under the screen
// lock (gfx/keys.h); every wait polls, taking the lock only for each test, so
// that the window thread can present and post keys in between.
#include "gfx/key_input.h"

#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/text_output.h"
#include "runtime/console.h"

namespace gfx {

namespace {

// Capacity of read_line's buffer; once it is full, further printable keys are neither stored nor
// echoed, though Backspace and Enter still work.
constexpr uint32_t LINE_CAPACITY = 1024;

}  // namespace

rt::Text key_text() {
  if (!screen_mode) return {};
  return rt::key_code_text(take_key());
}

int32_t wait_key() {
  const ScreenMode* mode = screen_mode;
  if (!mode) return 0;
  // The mode's id is kept so that the wait also ends when this mode closes and another opens in
  // its place, not only when no mode is left.
  const int32_t id = mode->id;
  while (screen_mode && screen_mode->id == id) {
    const int32_t code = take_key();
    // Negative codes are characters from a character message, so only the low byte is kept: -126 &
    // 0xFF gives 130.
    if (code != 0) return code < 0 ? code & 0xFF : code;
    rt::sleep_ms(20);
  }
  return 0;  // the mode closed while waiting
}

int32_t sleep_ms(int32_t milliseconds) {
  constexpr int32_t STEP = 50;
  if (milliseconds == -1) {
    while (take_key_hit() == 0) rt::pause_thread(STEP);
  } else if (milliseconds >= 100) {
    // Trace for 130 ms: test, pause 50 (left 80), test, pause 50 (left 30), then pause 30, a total
    // of 130; for 100 the loop pauses once and the remaining 50 is slept after it.
    int32_t left = milliseconds;
    do {
      // take_key_hit clears the flag but not the buffer, so the key that ends the sleep can still
      // be read afterwards.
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

rt::Text read_line() {
  char line[LINE_CAPACITY];
  uint32_t length = 0;
  while (screen_mode) {
    show_text_cursor(true);
    const int32_t code = wait_key();
    // The loop ends with the cursor still shown only when the mode has gone, so there is no cursor
    // left to hide.
    if (!screen_mode) break;
    show_text_cursor(false);
    // wait_key returns 0 only when the mode closed or was replaced, which ends the line with what
    // was typed so far.
    if (code == 0) break;
    if (code == '\r') {
      print_text("\r\n", 2);
      break;
    }
    if (code == '\b') {
      if (length > 0) {
        --length;
        erase_previous_cell();
      }
    } else if (code < 256 && code >= 32 && length < LINE_CAPACITY) {
      line[length++] = static_cast<char>(code);
      print_text(&line[length - 1], 1);
    }
  }
  // The runtime's print column is set to the window's text column, so that later printing
  // continues after the echoed line.
  if (screen_mode) rt::set_print_column(screen_mode->text_column);
  // The line is returned as a temporary text even when the mode closed part-way, holding whatever
  // was typed before that.
  return rt::new_temporary({line, length});
}

rt::Text line_input(rt::Text prompt, int32_t flags) {
  rt::print(0, prompt, 0);
  if (flags & rt::INPUT_QUESTION_MARK) rt::print(0, rt::literal("? "), 0);
  return rt::read_line();
}

int32_t line_input_wide(const uint16_t* prompt, uint32_t prompt_length, int32_t flags,
                        uint16_t* buffer, uint32_t capacity) {
  rt::print_wide(0, prompt, prompt_length, 0);
  if (flags & rt::INPUT_QUESTION_MARK) rt::print(0, rt::literal("? "), 0);
  rt::Text line = rt::read_line();
  // At most capacity units are written; the rest of the line is dropped.
  const uint32_t length = rt::text_length(line) < capacity ? rt::text_length(line) : capacity;
  // Casting through unsigned char turns bytes 128 to 255 into 128 to 255 rather than into negative
  // values.
  for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(line.bytes[i]);
  // The temporary text from read_line is released once its bytes have been copied out.
  rt::release_if_temporary(line);
  return static_cast<int32_t>(length);
}

}  // namespace gfx
