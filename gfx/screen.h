// The screen mode record: the one open mode, its pages and tables, and the
// memory that belongs to it. Everything in the graphics layer reads the mode
// through `screen_mode`; the set-up that opens one is gfx/setup.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/driver.h"
#include "gfx/sync.h"

namespace gfx {

// A built-in font: 256 glyphs, one byte per glyph row, leftmost pixel in
// the most significant bit.
struct FontDesc {
  int32_t cell_width;
  int32_t cell_height;
  const uint8_t* glyphs;
};

// A built-in palette: `count` RGB triples.
struct PaletteDesc {
  int32_t count;
  const uint8_t* rgb;
};

struct TextCell {
  uint32_t character;  // low 16 bits
  uint32_t foreground;
  uint32_t background;
};

constexpr int32_t EVENT_QUEUE_LENGTH = 128;
constexpr int32_t EVENT_SIZE = 20;
constexpr int32_t KEY_STATE_SIZE = 128;

// Mode flags.
constexpr uint32_t MODE_SCROLL_PENDING = 0x00000004;
constexpr uint32_t MODE_ALPHA_PIXELS = 0x00000008;
constexpr uint32_t MODE_MMX = 0x01000000;
// The processor has SSE2: plotting converts coordinates with it, and the
// blitters that have an SSE2 form take it.
constexpr uint32_t MODE_SSE2 = 0x02000000;
constexpr uint32_t MODE_OPENGL = 0x20000000;

struct ScreenMode {
  int32_t id;
  int32_t mode_number;  // -1 for a mode opened by size
  uint8_t** pages;      // page_count page buffers, 16-byte aligned
  int32_t page_count;
  int32_t visible_page;
  uint8_t* visible_buffer;
  int32_t width;
  int32_t height;
  int32_t depth;  // 1, 2, 4, 8, 16 or 32
  int32_t bytes_per_pixel;
  int32_t pitch;             // width * bytes_per_pixel, no padding
  uint32_t* device_palette;  // 256 entries: red bits 0-7, green 8-15, blue 16-23
  uint32_t* palette;         // 256 entries, the colour shown for each pixel value
  uint8_t* colour_map;       // 16 entries
  uint8_t* dirty;            // one byte per line: changed since last presented
  const DisplayDriver* driver;
  uint32_t colour_mask;
  const PaletteDesc* default_palette;
  int32_t line_repeat;
  int32_t text_column;
  int32_t text_row;
  const FontDesc* font;
  int32_t text_columns;
  int32_t text_rows;
  int32_t refresh_rate;
  uint8_t* key_state;     // 128 bytes, by scan code
  TextCell** text_cells;  // one grid per page
  uint8_t* event_buffer;  // EVENT_QUEUE_LENGTH records of EVENT_SIZE bytes
  int32_t event_head;
  int32_t event_tail;
  Semaphore* event_lock;
  uint32_t flags;
  int32_t lock_count;
};

// The open mode, or nullptr in the text console.
extern ScreenMode* screen_mode;

// The byte fill and copy primitives (MMX versions when the processor has MMX).
using FillBytes = void (*)(void* destination, int value, size_t count);
using CopyBytes = void (*)(void* destination, const void* source, size_t count);
extern FillBytes fill_bytes;
extern CopyBytes copy_bytes;

// Colour lookup table of the blitters: 512 entries, allocated by every
// successful set-up, released by the next set-up or close.
extern uint32_t* color16_lut;

// Bytes allocated with every page beyond its lines: room to align the page
// to 16 bytes and to keep the allocation's address just before it.
constexpr int64_t PAGE_EXTRA_BYTES = 18;

// The sizes of a mode's memory. Every block of a mode is addressed with
// signed 32-bit offsets (and the 32-bit build cannot address more), so a
// block of more than 2^31 - 1 bytes cannot be had, in either build.
struct ModeSizes {
  int32_t pitch;       // bytes per line
  size_t page_bytes;   // height x pitch
  size_t dirty_bytes;  // height x line_repeat
  size_t text_cells;   // text_columns x text_rows
};
// False when a size does not fit (or an argument is not positive; a text
// grid of 0 or fewer columns or rows has no cells).
bool mode_sizes(int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t line_repeat,
                int32_t text_columns, int32_t text_rows, ModeSizes& sizes);

// A zero-filled record with the next serial number (ids count from 1 over
// the whole process); nullptr when it cannot be had.
ScreenMode* new_mode_record();

// The memory of a new mode: `pages` pages, the dirty flags, palettes, key
// state, event queue and its semaphore, and color16_lut. False when any of it
// cannot be had; what was had stays in the record for release_mode.
bool allocate_mode_memory(ScreenMode* mode, int32_t pages, const ModeSizes& sizes);

// Marks every display line of the mode (height x line_repeat) for
// presenting again.
void mark_all_dirty(ScreenMode* mode);

// Releases everything a mode record holds, and the record (not color16_lut,
// which outlives it until the next set-up or close).
void release_mode(ScreenMode* mode);

}  // namespace gfx
