// The keyboard side of graphics mode: the key buffer that the window thread
// fills and the console hooks drain, key code translation, and the
// per-mode key-state array.
//
// Key codes: below 256 a code-page-437 character (characters posted from a
// character message arrive sign-extended, -128 to -1, and readers use the low
// byte); 256 or more an extended key, 255 in the low byte and the extended
// code above it (0x3BFF F1, 0x48FF cursor up).
#pragma once

#include <atomic>
#include <cstdint>

namespace gfx {

constexpr int32_t KEY_BUFFER_LENGTH = 16;

// The code that closing the window posts (the code of Alt+F4).
constexpr int32_t KEY_CLOSE_WINDOW = 0x6BFF;

// Process-wide; survives mode changes. Empty when the indices are equal, so
// it holds at most 15 codes. Guarded by the screen lock, which is the
// window thread's lock while it posts.
struct KeyBuffer {
  int32_t codes[KEY_BUFFER_LENGTH];
  int32_t write_index;
  int32_t read_index;
};
extern KeyBuffer key_buffer;

// Set by every post_key; read and cleared by take_key_hit and take_key.
extern std::atomic<int32_t> key_hit_flag;

// Window thread, holding the driver's lock: stores the code; a full buffer
// drops its oldest code.
void post_key(int32_t code);
// Under the screen lock: the oldest code (0 when empty); clears the hit flag.
int32_t take_key();
// Under the screen lock: the hit flag, which is cleared.
int32_t take_key_hit();
// Under the screen lock: 1 when a code is buffered, else 0.
int32_t key_buffered();

// Modifier bits of `translate_key`.
constexpr int32_t KEY_RIGHT_ALT = 0x01;
constexpr int32_t KEY_LEFT_ALT = 0x02;
constexpr int32_t KEY_RIGHT_CTRL = 0x04;
constexpr int32_t KEY_LEFT_CTRL = 0x08;
constexpr int32_t KEY_SHIFT = 0x10;
constexpr int32_t KEY_ENHANCED = 0x100;

// The key code for a key message: typed character byte (0 for none), scan
// code, virtual key and modifier bits. -1 for none.
int32_t translate_key(int32_t character, int32_t scan_code, int32_t virtual_key, int32_t modifiers);

// The character a virtual key types without modifiers (the platform's
// mapping; on other systems a US keyboard's). Replaceable, e.g. to pin the
// layout.
using VirtualKeyToChar = int32_t (*)(int32_t virtual_key);
extern VirtualKeyToChar virtual_key_to_char;
int32_t us_virtual_key_to_char(int32_t virtual_key);

// Number of rows of the translation tables.
constexpr int32_t MAIN_KEY_ROWS = 89;
constexpr int32_t ENHANCED_KEY_ROWS = 12;
struct EnhancedKeyRow {
  uint16_t scan_code;
  uint16_t normal, shift, ctrl, alt;
};
extern const uint16_t main_key_table[MAIN_KEY_ROWS][4];
extern const EnhancedKeyRow enhanced_key_table[ENHANCED_KEY_ROWS];

// The open mode's key state: -1 while the key with that scan code is down,
// else 0; 0 without locking for scan codes outside 0-127 or with no mode.
int32_t key_down_by_scan(int32_t scan_code);
// Forgets every key that is down (the window gained or lost the focus).
void clear_key_state();

}  // namespace gfx
