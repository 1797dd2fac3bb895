/*
 * Key codes reach the program through a 16-slot ring buffer: the window thread turns each key
 * message into a code with translate_key and stores it with post_key, and the console hooks drain
 * it with take_key, take_key_hit and key_buffered under the screen lock. A separate hit flag
 * records that a key was posted since the last take, so a sleep can end on a key without removing
 * it from the buffer. translate_key picks a code from the main table by scan code and modifier
 * column, or from the enhanced table for enhanced keys that type no character. The open mode's
 * key-state array is read and cleared here as well.
 */
#include "gfx/keys.h"

#include "gfx/draw.h"
#include "gfx/screen.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace gfx {

// Zero-initialised, so both indices start at 0 and the buffer starts empty.
KeyBuffer key_buffer{};
std::atomic<int32_t> key_hit_flag{0};

void post_key(int32_t code) {
  KeyBuffer& buffer = key_buffer;
  buffer.codes[buffer.write_index] = code;
  // When the write index catches up with the read index, the read index is advanced as well: with
  // read 0 and write 15, a post fills slot 15, write wraps to 0, read moves to 1 and the code in
  // slot 0 is lost, leaving 15 codes.
  buffer.write_index = (buffer.write_index + 1) % KEY_BUFFER_LENGTH;
  if (buffer.write_index == buffer.read_index)  // full: the oldest code goes
    buffer.read_index = (buffer.read_index + 1) % KEY_BUFFER_LENGTH;
  // The flag is set even when the post dropped an old code.
  key_hit_flag.store(1);
}

int32_t take_key() {
  lock_screen();
  int32_t code = 0;
  KeyBuffer& buffer = key_buffer;
  if (buffer.read_index != buffer.write_index) {
    code = buffer.codes[buffer.read_index];
    buffer.read_index = (buffer.read_index + 1) % KEY_BUFFER_LENGTH;
  }
  // The hit flag is cleared on every take, including an empty one and one that leaves further
  // codes in the buffer.
  key_hit_flag.store(0);
  unlock_screen(1, 0);
  return code;
}

int32_t take_key_hit() {
  lock_screen();
  // The exchange reads and clears the flag in one step; the buffered codes are left in place.
  const int32_t hit = key_hit_flag.exchange(0);
  unlock_screen(1, 0);
  return hit;
}

int32_t key_buffered() {
  lock_screen();
  const int32_t buffered = key_buffer.read_index != key_buffer.write_index ? 1 : 0;
  unlock_screen(1, 0);
  return buffered;
}

// Rows by scan code (PC keyboard set 1); columns normal, Shift, Ctrl, Alt.
// A value of 256 or more is an extended code in the high byte.
const uint16_t main_key_table[MAIN_KEY_ROWS][4] = {
    {0x0000, 0x0000, 0x0000, 0x0000},  // 0
    {0x001B, 0x001B, 0x001B, 0x0100},  // 1
    {0x0031, 0x0021, 0x0000, 0x7800},  // 2
    {0x0032, 0x0040, 0x0300, 0x7900},  // 3
    {0x0033, 0x0023, 0x0000, 0x7A00},  // 4
    {0x0034, 0x0024, 0x0000, 0x7B00},  // 5
    {0x0035, 0x0025, 0x0000, 0x7C00},  // 6
    {0x0036, 0x005E, 0x001E, 0x7D00},  // 7
    {0x0037, 0x0026, 0x001F, 0x7E00},  // 8
    {0x0038, 0x002B, 0x0000, 0x7F00},  // 9
    {0x0039, 0x0028, 0x0000, 0x8000},  // 10
    {0x0030, 0x0029, 0x0000, 0x8100},  // 11
    {0x002D, 0x005F, 0x001F, 0x8200},  // 12
    {0x003D, 0x002B, 0x0000, 0x8300},  // 13
    {0x0008, 0x0008, 0x007F, 0xE000},  // 14
    {0x0009, 0x0F00, 0x9400, 0x0F00},  // 15
    {0x0071, 0x0051, 0x0011, 0x1000},  // 16
    {0x0077, 0x0057, 0x0017, 0x1100},  // 17
    {0x0065, 0x0045, 0x0005, 0x1200},  // 18
    {0x0072, 0x0052, 0x0012, 0x1300},  // 19
    {0x0074, 0x0054, 0x0014, 0x1400},  // 20
    {0x0079, 0x0059, 0x0019, 0x1500},  // 21
    {0x0075, 0x0055, 0x0015, 0x1600},  // 22
    {0x0069, 0x0049, 0x0009, 0x1700},  // 23
    {0x006F, 0x004F, 0x000F, 0x1800},  // 24
    {0x0070, 0x0050, 0x0010, 0x1900},  // 25
    {0x005B, 0x007B, 0x001B, 0x1A00},  // 26
    {0x005D, 0x007D, 0x001D, 0x1B00},  // 27
    {0x000D, 0x000D, 0x000A, 0x1C00},  // 28
    {0x0000, 0x0000, 0x0000, 0x0000},  // 29
    {0x0061, 0x0041, 0x0001, 0x1E00},  // 30
    {0x0073, 0x0053, 0x0013, 0x1F00},  // 31
    {0x0064, 0x0044, 0x0004, 0x2000},  // 32
    {0x0066, 0x0046, 0x0006, 0x2100},  // 33
    {0x0067, 0x0047, 0x0007, 0x2200},  // 34
    {0x0068, 0x0048, 0x0008, 0x2300},  // 35
    {0x006A, 0x004A, 0x000A, 0x2400},  // 36
    {0x006B, 0x004B, 0x000B, 0x2500},  // 37
    {0x006C, 0x004C, 0x000C, 0x2600},  // 38
    {0x003B, 0x003A, 0x0000, 0x2700},  // 39
    {0x0027, 0x0022, 0x0000, 0x2800},  // 40
    {0x0060, 0x007E, 0x0000, 0x2900},  // 41
    {0x0000, 0x0000, 0x0000, 0x0000},  // 42
    {0x005C, 0x007C, 0x001C, 0x0000},  // 43
    {0x007A, 0x005A, 0x001A, 0x2C00},  // 44
    {0x0078, 0x0058, 0x0018, 0x2D00},  // 45
    {0x0063, 0x0043, 0x0003, 0x2E00},  // 46
    {0x0076, 0x0056, 0x0016, 0x2F00},  // 47
    {0x0062, 0x0042, 0x0002, 0x3000},  // 48
    {0x006E, 0x004E, 0x000E, 0x3100},  // 49
    {0x006D, 0x004D, 0x000D, 0x3200},  // 50
    {0x002C, 0x003C, 0x0000, 0x3300},  // 51
    {0x002E, 0x003E, 0x0000, 0x3400},  // 52
    {0x002F, 0x003F, 0x0000, 0x3500},  // 53
    {0x0000, 0x0000, 0x0000, 0x0000},  // 54
    {0x002A, 0x0000, 0x0072, 0x0000},  // 55
    {0x0000, 0x0000, 0x0000, 0x0000},  // 56
    {0x0020, 0x0020, 0x0020, 0x0020},  // 57
    {0x0000, 0x0000, 0x0000, 0x0000},  // 58
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 59
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 60
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 61
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 62
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 63
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 64
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 65
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 66
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 67
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 68
    {0x0000, 0x0000, 0x0000, 0x0000},  // 69
    {0x0000, 0x0000, 0x0000, 0x0000},  // 70
    {0x4700, 0x0037, 0x7700, 0x0000},  // 71
    {0x4800, 0x0038, 0x8D00, 0x0000},  // 72
    {0x4900, 0x0039, 0x8400, 0x0000},  // 73
    {0x0000, 0x002D, 0x0000, 0x0000},  // 74
    {0x4B00, 0x0034, 0x7300, 0x0000},  // 75
    {0x4C00, 0x0035, 0x8F00, 0x4C00},  // 76
    {0x4D00, 0x0036, 0x7400, 0x0000},  // 77
    {0x0000, 0x002B, 0x0000, 0x0000},  // 78
    {0x4F00, 0x0031, 0x7500, 0x0000},  // 79
    {0x5000, 0x0032, 0x9100, 0x0000},  // 80
    {0x5100, 0x0033, 0x7600, 0x0000},  // 81
    {0x5200, 0x0030, 0x9200, 0x0000},  // 82
    {0x5300, 0x002E, 0x9300, 0x0000},  // 83
    {0x0000, 0x0000, 0x0000, 0x0000},  // 84
    {0x0000, 0x0000, 0x0000, 0x0000},  // 85
    {0x0000, 0x0000, 0x0000, 0x0000},  // 86
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 87
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 88
};

// Keys that the keyboard reports with the enhanced-key bit: keypad Enter and
// divide, and the separate cursor and editing keys.
const EnhancedKeyRow enhanced_key_table[ENHANCED_KEY_ROWS] = {
    {28, 0x000D, 0x000D, 0x000A, 0xA600}, {53, 0x002F, 0x003F, 0x9500, 0xA400},
    {71, 0x4700, 0x4700, 0x7700, 0x9700}, {72, 0x4800, 0x4800, 0x8D00, 0x9800},
    {73, 0x4900, 0x4900, 0x8400, 0x9900}, {75, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {77, 0x4D00, 0x4D00, 0x7400, 0x9D00}, {79, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {80, 0x5000, 0x5000, 0x9100, 0xA000}, {81, 0x5100, 0x5100, 0x7600, 0xA100},
    {82, 0x5200, 0x5200, 0x9200, 0xA200}, {83, 0x5300, 0x5300, 0x9300, 0xA300},
};

// Digits and capital letters are returned as they are, and the keypad digit keys 0x60 to 0x69 give
// '0' to '9'. The other listed keys give the US layout's unshifted character, and anything else
// gives 0. Letters come back in upper case, which translate_key allows for by also testing the
// swapped case.
int32_t us_virtual_key_to_char(int32_t virtual_key) {
  if ((virtual_key >= '0' && virtual_key <= '9') || (virtual_key >= 'A' && virtual_key <= 'Z'))
    return virtual_key;
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return '0' + (virtual_key - 0x60);  // keypad
  switch (virtual_key) {
    case 0x08:
      return 8;  // Backspace
    case 0x09:
      return 9;  // Tab
    case 0x0D:
      return 13;  // Enter
    case 0x1B:
      return 27;  // Esc
    case 0x20:
      return ' ';
    case 0x6A:
      return '*';
    case 0x6B:
      return '+';
    case 0x6D:
      return '-';
    case 0x6E:
      return '.';
    case 0x6F:
      return '/';
    case 0xBA:
      return ';';
    case 0xBB:
      return '=';
    case 0xBC:
      return ',';
    case 0xBD:
      return '-';
    case 0xBE:
      return '.';
    case 0xBF:
      return '/';
    case 0xC0:
      return '`';
    case 0xDB:
      return '[';
    case 0xDC:
      return '\\';
    case 0xDD:
      return ']';
    case 0xDE:
      return '\'';
    default:
      return 0;
  }
}

#ifdef _WIN32
namespace {
int32_t platform_virtual_key_to_char(int32_t virtual_key) {
  // Dead keys come back with the top bit set; the character is below it.
  return static_cast<int32_t>(
      MapVirtualKeyA(static_cast<UINT>(virtual_key), 2 /* MAPVK_VK_TO_CHAR */) & 0xFFFF);
}
}  // namespace
// This default and the one below can be replaced at run time through the pointer.
VirtualKeyToChar virtual_key_to_char = platform_virtual_key_to_char;
#else
VirtualKeyToChar virtual_key_to_char = us_virtual_key_to_char;
#endif

namespace {

constexpr int32_t ALT_KEYS = KEY_LEFT_ALT | KEY_RIGHT_ALT;
// Both masks accept either the left or the right key of the pair.
constexpr int32_t CTRL_KEYS = KEY_LEFT_CTRL | KEY_RIGHT_CTRL;

// The column a modifier state picks: Alt before Ctrl before Shift; -1 for
// none of them.
int32_t modifier_column(int32_t modifiers) {
  // With Alt and Ctrl both held, the Alt column is used.
  if (modifiers & ALT_KEYS) return 3;
  if (modifiers & CTRL_KEYS) return 2;
  if (modifiers & KEY_SHIFT) return 1;
  return -1;
}

int32_t swap_case(int32_t ch) {
  // The mapped character of a letter may differ in case from the typed one, so translate_key
  // accepts a match in either case.
  if (ch >= 'A' && ch <= 'Z') return ch + ('a' - 'A');
  if (ch >= 'a' && ch <= 'z') return ch - ('a' - 'A');
  return ch;
}

// Keeps the extended code in the high byte and puts 255 in the low byte: 0x3B00 becomes 0x3BFF.
constexpr int32_t extended(int32_t value) { return (value & 0xFF00) | 0xFF; }

}  // namespace

int32_t translate_key(int32_t character, int32_t scan_code, int32_t virtual_key,
                      int32_t modifiers) {
  // Keys without the enhanced bit, and enhanced keys that do type a character, are looked up in
  // the main table.
  if (!(modifiers & KEY_ENHANCED) || character != 0) {
    if (scan_code >= 0 && scan_code < MAIN_KEY_ROWS) {
      const int32_t ch = virtual_key_to_char ? virtual_key_to_char(virtual_key) : 0;
      const int32_t swapped = swap_case(ch);
      const uint16_t* row = main_key_table[scan_code];
      const int32_t column = modifier_column(modifiers);
      // With no modifier and a typed character, the mapped character is used, which is below 256,
      // so the typed character is returned.
      const int32_t e = column >= 0 ? row[column] : character != 0 ? ch : row[0];
      // The table's extended code is returned only when the typed character agrees with the key's
      // mapped one in either case. F1 (scan 59) with no character and no modifier gives row[0],
      // 0x3B00, and 0x3BFF, because 0 equals the unmapped 0. Alt+Q (scan 16) typing 'q' with a
      // mapped 'Q' gives 0x1000 and 0x10FF.
      if (e >= 256 && (character == ch || character == swapped)) return extended(e);
    }
    // A table value below 256 (Shift+1 gives 0x21) still returns the typed character; with no
    // character and no extended code (scan 29) the result is -1.
    return character != 0 ? character : -1;
  }
  // This path is reached only for enhanced keys that type no character, and the table is searched
  // linearly by scan code.
  for (const EnhancedKeyRow& row : enhanced_key_table) {
    if (row.scan_code != scan_code) continue;
    const uint16_t columns[4] = {row.normal, row.shift, row.ctrl, row.alt};
    const int32_t column = modifier_column(modifiers);
    const int32_t value = columns[column >= 0 ? column : 0];
    if (value == 0) return -1;
    // Values below 256 are plain characters (keypad Enter gives 13, Ctrl+keypad Enter gives 10);
    // Ctrl+Home (scan 71) gives 0x7700, which becomes 0x77FF.
    return value < 256 ? value : extended(value);
  }
  // An enhanced scan code that is not in the table gives no code.
  return -1;
}

int32_t key_down_by_scan(int32_t scan_code) {
  // The range is checked before any lock is taken, so an out-of-range scan code costs nothing.
  if (scan_code < 0 || scan_code >= KEY_STATE_SIZE) return 0;
  ScreenMode* mode = screen_mode;
  if (!mode || !mode->key_state) return 0;
  lock_screen();
  // Only the array entry is read under the lock; the mode and its array pointer were checked
  // before it was taken.
  const int32_t down = mode->key_state[scan_code] != 0 ? -1 : 0;
  unlock_screen(1, 0);
  return down;
}

void clear_key_state() {
  if (ScreenMode* mode = screen_mode; mode && mode->key_state)
    for (int32_t i = 0; i < KEY_STATE_SIZE; ++i) mode->key_state[i] = 0;
}

}  // namespace gfx
