// The emulated VGA palette and status registers. One palette index, shift
// and accumulator serve reads and writes alike, and outlive modes.
#include "gfx/ports.h"

#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"

namespace gfx {

namespace {

struct PortState {
  int32_t index = 0;
  int32_t shift = 2;
  uint32_t accumulator = 0;
};
PortState port_state;

// Entry count of the mode's default palette, or 0 when the palette ports do
// not apply.
int32_t palette_entries(const ScreenMode* mode) {
  if (!mode || mode->depth > 8 || !mode->default_palette || !mode->palette ||
      !mode->device_palette || mode->default_palette->count <= 0)
    return 0;
  return mode->default_palette->count;
}

// Stores a colour completed through the data port. With the full 256-entry
// palette the entry itself changes; with a smaller one the device palette's
// colour changes, and with it every pixel value that the colour map shows it
// for.
void store_port_colour(ScreenMode* mode, int32_t entries) {
  PortState& s = port_state;
  if (entries == 256) {
    change_palette(s.index, static_cast<int32_t>((s.accumulator >> 2) & 0x3F3F3F), -1, -1);
    return;
  }
  const uint32_t colour = s.accumulator;
  lock_screen();
  mode->device_palette[s.index] = colour;
  // Only the first 16 pixel values have a colour map entry.
  const int32_t values = mode->depth >= 4 ? 16 : 1 << mode->depth;
  if (mode->colour_map) {
    for (int32_t p = 0; p < values; ++p) {
      if (mode->colour_map[p] != s.index) continue;
      mode->palette[p] = colour;
      if (mode->driver && mode->driver->set_palette)
        mode->driver->set_palette(p, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
  }
  mark_all_dirty(mode);
  unlock_screen(1, 0);
}

}  // namespace

int32_t write_port(int32_t port, int32_t value) {
  ScreenMode* mode = screen_mode;
  const int32_t entries = palette_entries(mode);
  if (entries == 0) return -1;
  PortState& s = port_state;
  switch (port) {
    case PORT_PALETTE_READ_INDEX:
    case PORT_PALETTE_WRITE_INDEX:
      s.index = value & 0xFF & (entries - 1);
      s.shift = 2;
      s.accumulator = 0;
      return 0;
    case PORT_PALETTE_DATA:
      s.accumulator |= (static_cast<uint32_t>(value) & 0x3F) << s.shift;
      s.shift += 8;
      if (s.shift > 18) {  // red, green and blue are in
        s.index &= entries - 1;
        store_port_colour(mode, entries);
        s.shift = 2;
        s.accumulator = 0;
        s.index = (s.index + 1) & (entries - 1);
      }
      return 0;
    default:
      return -1;
  }
}

int32_t read_port(int32_t port) {
  ScreenMode* mode = screen_mode;
  if (!mode) return -1;
  if (port == PORT_INPUT_STATUS) {
    if (mode->driver && mode->driver->wait_vsync) mode->driver->wait_vsync();
    return STATUS_VERTICAL_RETRACE;
  }
  const int32_t entries = palette_entries(mode);
  if (port != PORT_PALETTE_DATA || entries == 0) return -1;
  PortState& s = port_state;
  s.index &= entries - 1;
  const int32_t value = static_cast<int32_t>((mode->palette[s.index] >> s.shift) & 0x3F);
  s.shift += 8;
  if (s.shift > 18) {
    s.shift = 2;
    s.index = (s.index + 1) & (entries - 1);
  }
  return value;
}

}  // namespace gfx
