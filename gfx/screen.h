// Screen modes held in memory: the one open mode, its pages and tables, and
// each thread's drawing state.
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

// Opens a screen mode of width x height pixels at `depth` bits per pixel.
// Returns 0, or 1 ("illegal function call") for a bad request or when no
// display driver can be opened.
int32_t set_mode_by_size(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                         int32_t refresh_rate);

// Opens a mode (width or height 0: only closes the open one). Returns 0, or
// 1 when no display driver could be opened.
int32_t set_screen_mode(int32_t mode_number, int32_t width, int32_t height, int32_t depth,
                        int32_t line_repeat, int32_t pages, int32_t refresh_rate,
                        int32_t palette_index, int32_t font_index, int32_t flags,
                        int32_t text_columns, int32_t text_rows);

// Closes the open mode, if any: the program's exit hook. When the program
// ends on a thread other than the one that opened the mode (after a signal or
// a fault there), only the driver is closed; the memory stays for the drawing
// thread until the process ends.
void close_screen();

}  // namespace gfx
