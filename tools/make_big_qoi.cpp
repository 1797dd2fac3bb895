// Makes a large QOI picture for the start-up benchmark: 4096 x 4096 pixels
// (or W x H) of varied content, so that every kind of chunk occurs: smooth
// gradients (diff and luma chunks), flat bands (runs), a palette of repeated
// colours (index chunks), noisy tiles (RGB chunks) and a translucent pane
// (RGBA chunks). Then it prints a few pixels of the picture, one a line, as
// "sample X Y RRGGBB", so that a watcher can tell when the picture is shown.
// Usage: make-big-qoi out.qoi [W H]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/test_images.h"

namespace {

using qoi_tools::Rgba;

Rgba pixel_at(int x, int y, int width, int height) {
  // Never opaque black at the origin: a run of the start pixel is the one
  // case where QOI decoders may disagree about the colour index.
  const int u = x * 255 / (width > 1 ? width - 1 : 1), v = y * 255 / (height > 1 ? height - 1 : 1);
  Rgba p{static_cast<uint8_t>(20 + u * 3 / 4), static_cast<uint8_t>(60 + v / 2),
         static_cast<uint8_t>(230 - (u + v) / 3), 255};
  const int tile_x = x / 256, tile_y = y / 256;
  switch ((tile_x * 7 + tile_y * 3) % 6) {
    case 0: {  // noise
      const uint32_t n = qoi_tools::noise(x, y);
      p = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
           255};
      break;
    }
    case 1:  // flat bands
      p = {static_cast<uint8_t>(tile_x * 16), static_cast<uint8_t>(y / 32 * 8), 90, 255};
      break;
    case 2: {  // a small palette in a checker pattern
      static const Rgba palette[4] = {
          {250, 200, 40, 255}, {30, 140, 220, 255}, {200, 40, 90, 255}, {240, 240, 240, 255}};
      p = palette[((x / 8) + (y / 8) * 3) % 4];
      break;
    }
    case 3:  // rings
      p.g = static_cast<uint8_t>(((x - tile_x * 256 - 128) * (x - tile_x * 256 - 128) +
                                  (y - tile_y * 256 - 128) * (y - tile_y * 256 - 128)) /
                                 64);
      break;
    default:  // the gradient
      break;
  }
  if (x >= width / 3 && x < width / 2 && y >= height / 3 && y < height / 2)
    p.a = static_cast<uint8_t>(64 + (x + y) % 128);  // drawn opaque by the viewer
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: make-big-qoi out.qoi [W H]\n");
    return 2;
  }
  const int width = argc == 4 ? std::atoi(argv[2]) : 4096;
  const int height = argc == 4 ? std::atoi(argv[3]) : 4096;
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "make-big-qoi: bad size\n");
    return 2;
  }

  if (!qoi_tools::write_file(argv[1], qoi_tools::encode(width, height, [&](int x, int y) {
                               return pixel_at(x, y, width, height);
                             })))
    return 1;

  // Corners, edge middles, the centre and two points inside tiles.
  const int points[][2] = {{0, 0},
                           {width - 1, 0},
                           {0, height - 1},
                           {width - 1, height - 1},
                           {width / 2, 0},
                           {0, height / 2},
                           {width / 2, height / 2},
                           {width * 5 / 7, height * 2 / 9},
                           {width / 5, height * 7 / 8}};
  for (const auto& point : points) {
    const Rgba p = pixel_at(point[0], point[1], width, height);
    std::printf("sample %d %d %02X%02X%02X\n", point[0], point[1], p.r, p.g, p.b);
  }
  return 0;
}
