// What the shaped-window program shows (tests/e2e/probes/shaped_window.cpp),
// shared with the end-to-end test that looks at it from the X side.
#pragma once

#include <cstdint>

namespace shaped {

constexpr char TITLE[] = "Brindle shaped window";
constexpr int32_t WIDTH = 120, HEIGHT = 80;
constexpr uint32_t KEY = 0xFF00FF;      // magenta: a hole in the window
constexpr uint32_t BACKING = 0x2040C0;  // the colour of the window beneath

// A framebuffer pixel: holes in a checkerboard of 4 x 4 squares, whatever
// their top byte, between colours that change from pixel to pixel.
constexpr uint32_t pixel(int32_t x, int32_t y) {
  if ((x / 4 + y / 4) % 2 == 0) return (static_cast<uint32_t>(x % 3) * 0x7Fu) << 24 | KEY;
  return static_cast<uint32_t>(y % 5) << 24 | 0x336600u | static_cast<uint32_t>((x * 4 + y) & 0xFF);
}

// The colour that the screen shows at (x, y) of the window: 0xRRGGBB.
constexpr uint32_t seen(int32_t x, int32_t y) {
  const uint32_t colour = pixel(x, y) & 0xFFFFFF;
  return colour == KEY ? BACKING : colour;
}

}  // namespace shaped
