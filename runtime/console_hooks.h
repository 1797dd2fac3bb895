// The table through which the console operations are redirected while a
// graphics screen is open. Each console operation looks at its slot first
// and, when the slot is filled, calls the handler instead of acting on the
// text console. The graphics layer fills slots 1 to 27 when it opens a mode
// and empties all of them when the mode closes.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace rt {

// One function-pointer type per slot, named after the operation. Every slot
// is empty (nullptr) unless filled; a table names only the slots it fills.
using KeyTextHook = Text (*)();                     // 1
using WaitKeyHook = int32_t (*)();                  // 2
using KeyWaitingHook = int32_t (*)();               // 3
using ClearScreenHook = int32_t (*)(int32_t area);  // 4
using SetColoursHook = int32_t (*)(uint32_t foreground, uint32_t background, uint32_t which,
                                   uint32_t* previous_foreground,
                                   uint32_t* previous_background);         // 5
using LocateHook = int32_t (*)(int32_t row, int32_t column);               // 6
using SetTextSizeHook = int32_t (*)(int32_t columns, int32_t rows);        // 7
using TextColumnHook = int32_t (*)();                                      // 8
using TextRowHook = int32_t (*)();                                         // 9
using CursorPositionHook = void (*)(int32_t* column, int32_t* row);        // 10
using TextSizeHook = void (*)(int32_t* columns, int32_t* rows);            // 11
using PrintTextHook = int32_t (*)(const char* bytes, uint32_t count);      // 12
using PrintWideHook = int32_t (*)(const uint16_t* chars, uint32_t count);  // 13
using ReadLineHook = Text (*)();                                           // 14
using KeyDownHook = int32_t (*)(int32_t scan_code);                        // 15
using GetMouseHook = int32_t (*)(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons,
                                 int32_t* clip);                                       // 16
using SetMouseHook = int32_t (*)(int32_t x, int32_t y, int32_t cursor, int32_t clip);  // 17
using ReadPortHook = int32_t (*)(int32_t port);                                        // 18
using WritePortHook = int32_t (*)(int32_t port, int32_t value);                        // 19
using TextViewHook = void (*)(int32_t top_row, int32_t bottom_row);                    // 20
using LineInputHook = Text (*)(Text prompt, int32_t flags);                            // 21
using LineInputWideHook = int32_t (*)(const uint16_t* prompt, uint32_t prompt_length, int32_t flags,
                                      uint16_t* buffer,
                                      uint32_t capacity);                              // 22
using ScreenCharHook = int32_t (*)(int32_t row, int32_t column, int32_t colour_flag);  // 23
using SleepHook = int32_t (*)(int32_t milliseconds);                                   // 24
using ConsoleQueryHook = int32_t (*)(int32_t what);                                    // 25
using CopyPageHook = int32_t (*)(int32_t source, int32_t destination);                 // 26
using SetPagesHook = int32_t (*)(int32_t work_page, int32_t visible_page);             // 27
using ReservedHook = void (*)();                                                       // 28

constexpr int32_t CONSOLE_HOOK_SLOTS = 28;

struct ConsoleHooks {
  KeyTextHook key_text = nullptr;                // 1
  WaitKeyHook wait_key = nullptr;                // 2
  KeyWaitingHook key_waiting = nullptr;          // 3
  ClearScreenHook clear_screen = nullptr;        // 4
  SetColoursHook set_colours = nullptr;          // 5
  LocateHook locate = nullptr;                   // 6
  SetTextSizeHook set_text_size = nullptr;       // 7
  TextColumnHook text_column = nullptr;          // 8
  TextRowHook text_row = nullptr;                // 9
  CursorPositionHook cursor_position = nullptr;  // 10
  TextSizeHook text_size = nullptr;              // 11
  PrintTextHook print_text = nullptr;            // 12
  PrintWideHook print_wide = nullptr;            // 13
  ReadLineHook read_line = nullptr;              // 14
  KeyDownHook key_down = nullptr;                // 15
  GetMouseHook get_mouse = nullptr;              // 16
  SetMouseHook set_mouse = nullptr;              // 17
  ReadPortHook read_port = nullptr;              // 18
  WritePortHook write_port = nullptr;            // 19
  TextViewHook text_view_changed = nullptr;      // 20
  LineInputHook line_input = nullptr;            // 21
  LineInputWideHook line_input_wide = nullptr;   // 22
  ScreenCharHook screen_char = nullptr;          // 23
  SleepHook sleep = nullptr;                     // 24
  ConsoleQueryHook console_query = nullptr;      // 25
  CopyPageHook copy_page = nullptr;              // 26
  SetPagesHook set_pages = nullptr;              // 27
  ReservedHook reserved = nullptr;               // 28, never filled
};

// The one table the runtime consults; all slots empty in the text console.
extern ConsoleHooks console_hooks;

}  // namespace rt
