// Palette operations of the open mode. The `palette` table holds the colour
// shown for each pixel value; `device_palette` the full set of colours of the
// mode's default palette; `colour_map` which of those the first sixteen
// pixel values show. Entries are red in bits 0-7, green 8-15, blue 16-23.
#include "gfx/palette.h"

#include <cstring>

#include "gfx/draw.h"

namespace gfx {

namespace {

constexpr int32_t PALETTE_ENTRIES = 256;
constexpr int32_t COLOUR_MAP_ENTRIES = 16;

uint32_t pack_rgb(int32_t red, int32_t green, int32_t blue) {
  return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
         static_cast<uint32_t>(blue) << 16;
}

// The mode, when it has palette tables to work on.
ScreenMode* palette_mode() {
  ScreenMode* mode = screen_mode;
  if (mode == nullptr || mode->palette == nullptr || mode->device_palette == nullptr)
    return nullptr;
  return mode;
}

// Number of entries of the default palette, which sets the range of
// indices. A mode without one still has 256 table entries, and a count out
// of the table's range is held to it, so the masked index always lands in
// the tables.
int32_t default_entries(const ScreenMode& mode) {
  if (mode.default_palette == nullptr) return PALETTE_ENTRIES;
  const int32_t count = mode.default_palette->count;
  if (count <= 0 || count > PALETTE_ENTRIES) return PALETTE_ENTRIES;
  return count;
}

int32_t masked_index(const ScreenMode& mode, int32_t index) {
  return index & (default_entries(mode) - 1) & (PALETTE_ENTRIES - 1);
}

void driver_set_palette(const ScreenMode& mode, int32_t index, int32_t red, int32_t green,
                        int32_t blue) {
  if (mode.driver != nullptr && mode.driver->set_palette != nullptr)
    mode.driver->set_palette(index, red, green, blue);
}

// 6-bit channel (0-63) to 8 bits (0-255).
int32_t widen_channel(uint32_t value) { return static_cast<int32_t>((value & 63) * 255 / 63); }

}  // namespace

void change_palette(int32_t index, int32_t colour_or_red, int32_t green, int32_t blue) {
  ScreenMode* mode = palette_mode();
  if (mode == nullptr || mode->depth > 8) return;
  lock_screen();
  if (index < 0) {
    reset_palette();
  } else if (green < 0 || blue < 0) {
    set_palette_packed(index, static_cast<uint32_t>(colour_or_red));
  } else {
    set_palette_entry(index, colour_or_red, green, blue);
  }
  // Every pixel may now show another colour, whichever page drawing goes
  // to, so the whole visible picture is marked for presenting again.
  if (mode->dirty != nullptr && mode->height > 0)
    std::memset(mode->dirty, 1, static_cast<size_t>(mode->height));
  unlock_screen(-1, -1);
}

void reset_palette() {
  ScreenMode* mode = palette_mode();
  if (mode == nullptr || mode->depth > 8 || mode->depth < 1) return;
  const PaletteDesc* source = mode->default_palette;
  if (source == nullptr || source->rgb == nullptr) return;
  const int32_t count = default_entries(*mode);
  const int32_t shown = 1 << mode->depth;  // pixel values the mode can hold
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* rgb = source->rgb + 3 * i;
    const uint32_t colour = pack_rgb(rgb[0], rgb[1], rgb[2]);
    mode->device_palette[i] = colour;
    if (i < shown) {
      mode->palette[i] = colour;
      driver_set_palette(*mode, i, rgb[0], rgb[1], rgb[2]);
    }
  }
}

void set_palette_entry(int32_t index, int32_t red, int32_t green, int32_t blue) {
  ScreenMode* mode = palette_mode();
  if (mode == nullptr || mode->depth > 8) return;
  index = masked_index(*mode, index);
  mode->palette[index] = pack_rgb(red, green, blue);
  driver_set_palette(*mode, index, red, green, blue);
}

void set_palette_packed(int32_t index, uint32_t value) {
  ScreenMode* mode = palette_mode();
  if (mode == nullptr || mode->depth > 8) return;
  const int32_t entries = default_entries(*mode);
  index = masked_index(*mode, index);
  if (entries == PALETTE_ENTRIES) {
    // Three 6-bit channels: red in bits 0-5, green 8-13, blue 16-21.
    set_palette_entry(index, widen_channel(value), widen_channel(value >> 8),
                      widen_channel(value >> 16));
    return;
  }
  // A smaller default palette: the value picks one of its colours.
  const uint32_t chosen = value & static_cast<uint32_t>(entries - 1);
  // The colour map covers only the first sixteen pixel values; a 64-colour
  // default palette allows indices beyond it, which keep no map entry.
  if (mode->colour_map != nullptr && index < COLOUR_MAP_ENTRIES)
    mode->colour_map[index] = static_cast<uint8_t>(chosen);
  const uint32_t colour = mode->device_palette[chosen];
  set_palette_entry(index, static_cast<int32_t>(colour & 0xFF),
                    static_cast<int32_t>(colour >> 8 & 0xFF),
                    static_cast<int32_t>(colour >> 16 & 0xFF));
}

void refresh_palette() {
  ScreenMode* mode = palette_mode();
  if (mode == nullptr || mode->driver == nullptr || mode->driver->set_palette == nullptr) return;
  for (int32_t i = 0; i < PALETTE_ENTRIES; ++i) {
    const uint32_t colour = mode->palette[i];
    mode->driver->set_palette(i, static_cast<int32_t>(colour & 0xFF),
                              static_cast<int32_t>(colour >> 8 & 0xFF),
                              static_cast<int32_t>(colour >> 16 & 0xFF));
  }
}

}  // namespace gfx
