// The screen mode record and its memory.
#include "gfx/screen.h"

#include <cstdlib>
#include <cstring>

namespace gfx {

ScreenMode* screen_mode = nullptr;
uint32_t* color16_lut = nullptr;

namespace {

int32_t next_mode_id = 1;

// A page is its own allocation; the page starts 16-byte aligned at least 4
// bytes in, and the allocation's address is kept just before it. It starts
// zero-filled: the driver's window may show it before the set-up clears it
// to the background, and zeros show black in every depth, where whatever
// the memory held before would show as noise.
uint8_t* allocate_page(size_t bytes) {
  auto* block = static_cast<uint8_t*>(std::calloc(bytes + PAGE_EXTRA_BYTES, 1));
  if (!block) return nullptr;
  auto* page = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + PAGE_EXTRA_BYTES) &
                                          ~uintptr_t{15});
  std::memcpy(page - sizeof(void*), &block, sizeof(void*));
  return page;
}

void release_page(uint8_t* page) {
  if (!page) return;
  void* block;
  std::memcpy(&block, page - sizeof(void*), sizeof(void*));
  std::free(block);
}

}  // namespace

bool mode_sizes(int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t line_repeat,
                int32_t text_columns, int32_t text_rows, ModeSizes& sizes) {
  constexpr int64_t LARGEST = INT32_MAX;
  if (width <= 0 || height <= 0 || bytes_per_pixel <= 0 || line_repeat <= 0) return false;
  const int64_t pitch = int64_t{width} * bytes_per_pixel;
  const int64_t dirty = int64_t{height} * line_repeat;
  const int64_t cells =
      int64_t{text_columns > 0 ? text_columns : 0} * (text_rows > 0 ? text_rows : 0);
  // Each factor is below 2^31, so no product above overflows 64 bits.
  if (pitch > LARGEST || dirty > LARGEST || cells > LARGEST / int64_t{sizeof(TextCell)})
    return false;
  const int64_t page = int64_t{height} * pitch;
  if (page > LARGEST - PAGE_EXTRA_BYTES) return false;
  sizes.pitch = static_cast<int32_t>(pitch);
  sizes.page_bytes = static_cast<size_t>(page);
  sizes.dirty_bytes = static_cast<size_t>(dirty);
  sizes.text_cells = static_cast<size_t>(cells);
  return true;
}

ScreenMode* new_mode_record() {
  auto* mode = static_cast<ScreenMode*>(std::calloc(1, sizeof(ScreenMode)));
  if (mode) mode->id = next_mode_id++;
  return mode;
}

bool allocate_mode_memory(ScreenMode* mode, int32_t pages, const ModeSizes& sizes) {
  const size_t page_bytes = sizes.page_bytes;
  mode->pages = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(pages), sizeof(uint8_t*)));
  if (!mode->pages) return false;
  mode->page_count = pages;
  for (int32_t i = 0; i < pages; ++i)
    if (!(mode->pages[i] = allocate_page(page_bytes))) return false;
  mode->visible_buffer = mode->pages[0];
  mode->dirty = static_cast<uint8_t*>(std::calloc(sizes.dirty_bytes, 1));
  mode->palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
  mode->device_palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
  mode->key_state = static_cast<uint8_t*>(std::calloc(KEY_STATE_SIZE, 1));
  // Until a palette write maps them elsewhere, the first 16 pixel values
  // show the device palette's entries of the same number.
  mode->colour_map = static_cast<uint8_t*>(std::malloc(16));
  if (mode->colour_map)
    for (uint8_t value = 0; value < 16; ++value) mode->colour_map[value] = value;
  mode->event_buffer = static_cast<uint8_t*>(std::malloc(EVENT_QUEUE_LENGTH * EVENT_SIZE));
  mode->event_lock = create_semaphore(1, 1);
  color16_lut = static_cast<uint32_t*>(std::malloc(512 * sizeof(uint32_t)));
  return mode->dirty && mode->palette && mode->device_palette && mode->key_state &&
         mode->colour_map && mode->event_buffer && mode->event_lock && color16_lut;
}

void mark_all_dirty(ScreenMode* mode) {
  if (mode->dirty)
    std::memset(mode->dirty, 1,
                static_cast<size_t>(mode->height) * static_cast<size_t>(mode->line_repeat));
}

void release_mode(ScreenMode* mode) {
  if (mode->text_cells) {
    for (int32_t i = 0; i < mode->page_count; ++i) std::free(mode->text_cells[i]);
    std::free(mode->text_cells);
  }
  if (mode->pages) {
    for (int32_t i = 0; i < mode->page_count; ++i) release_page(mode->pages[i]);
    std::free(mode->pages);
  }
  std::free(mode->palette);
  std::free(mode->device_palette);
  std::free(mode->colour_map);
  std::free(mode->dirty);
  std::free(mode->key_state);
  std::free(mode->event_buffer);
  destroy_semaphore(mode->event_lock);
  std::free(mode);
}

}  // namespace gfx
