// Makes the sample picture that the run command shows when no file is named:
// a colour study drawn here, encoded as QOI. Usage: make-sample out.qoi
//
// The encoder (tools/qoi_encoder.h) files pixels in its colour index as
// Brindle's decoder does, so any decoder that follows the format shows the
// same picture.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/qoi_encoder.h"

namespace {

using qoi_tools::Rgba;

constexpr int WIDTH = 480;
constexpr int HEIGHT = 320;

Rgba pixel_at(int x, int y) {
  // A soft diagonal gradient, a sun, stripes of hills and a translucent pane.
  const double u = static_cast<double>(x) / (WIDTH - 1), v = static_cast<double>(y) / (HEIGHT - 1);
  Rgba p{static_cast<uint8_t>(40 + 120 * u), static_cast<uint8_t>(70 + 90 * v),
         static_cast<uint8_t>(200 - 80 * v), 255};
  const double dx = x - 340.0, dy = y - 90.0;
  if (dx * dx + dy * dy < 55.0 * 55.0) p = {250, 210, 60, 255};
  const double hill = 230 + 25 * std::sin(x / 37.0) + 12 * std::sin(x / 11.0);
  if (y > hill)
    p = {static_cast<uint8_t>(40 + (y - 230) / 2), static_cast<uint8_t>(120 + (x % 64) / 8), 50,
         255};
  if (x >= 40 && x < 200 && y >= 40 && y < 140) {
    p.a = 128;
    if ((x / 16 + y / 16) % 2 == 0) p = {230, 230, 240, 128};
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample out.qoi\n");
    return 2;
  }
  if (!qoi_tools::write_file(
          argv[1], qoi_tools::encode(WIDTH, HEIGHT, [](int x, int y) { return pixel_at(x, y); })))
    return 1;
  return 0;
}
