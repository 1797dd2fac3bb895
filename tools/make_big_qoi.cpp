// Makes a large QOI picture for the start-up benchmark: 4096 x 4096 pixels
// (or W x H) of varied content, so that every kind of chunk occurs: smooth
// gradients (diff and luma chunks), flat bands (runs), a palette of repeated
// colours (index chunks), noisy tiles (RGB chunks) and a translucent pane
// (RGBA chunks). Then it prints a few pixels of the picture, one a line, as
// "sample X Y RRGGBB", so that a watcher can tell when the picture is shown.
// Usage: make-big-qoi out.qoi [W H]
//
// With --reduced it writes nothing and prints the same points of a window
// of TW x TH pixels that shows the W x H picture area-averaged (a picture
// larger than the screen is shown reduced): each colour is the exact average
// of the picture under that window pixel, partly covered picture pixels
// weighted by the part covered, rounded to the nearest level; the alpha of
// the translucent pane is left out, as the viewer draws every pixel opaque.
// Usage: make-big-qoi --reduced W H TW TH
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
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

// Corners, edge middles, the centre and two points inside tiles, of a
// window of width x height.
std::vector<std::pair<int, int>> sample_points(int width, int height) {
  return {{0, 0},
          {width - 1, 0},
          {0, height - 1},
          {width - 1, height - 1},
          {width / 2, 0},
          {0, height / 2},
          {width / 2, height / 2},
          {width * 5 / 7, height * 2 / 9},
          {width / 5, height * 7 / 8}};
}

// Window pixel `at` of `target` pixels covers the picture's positions
// [at * source / target, (at + 1) * source / target); in units of 1 / target
// of a picture pixel, [at * source, (at + 1) * source). Calls
// covered(i, weight) for each picture pixel i it meets, weight in those
// units; the weights add up to `source`.
template <typename Covered>
void footprint(int at, int source, int target, Covered covered) {
  const int64_t low = int64_t{at} * source, high = low + source;
  for (int64_t i = low / target; i * target < high; ++i) {
    const int64_t begin = std::max(low, i * target), end = std::min(high, (i + 1) * target);
    covered(static_cast<int>(i), end - begin);
  }
}

// The colour 0xRRGGBB of window pixel (x, y) of a target_width x
// target_height window showing the width x height picture.
uint32_t shown_colour(int x, int y, int width, int height, int target_width, int target_height) {
  int64_t sum[3] = {};
  footprint(y, height, target_height, [&](int source_y, int64_t weight_y) {
    footprint(x, width, target_width, [&](int source_x, int64_t weight_x) {
      const Rgba p = pixel_at(source_x, source_y, width, height);
      const int64_t weight = weight_x * weight_y;
      sum[0] += p.r * weight;
      sum[1] += p.g * weight;
      sum[2] += p.b * weight;
    });
  });
  const int64_t area = int64_t{width} * height;
  uint32_t colour = 0;
  for (const int64_t channel : sum)
    colour = colour << 8 | static_cast<uint32_t>((channel + area / 2) / area);
  return colour;
}

void print_samples(int width, int height, int target_width, int target_height) {
  for (const auto& [x, y] : sample_points(target_width, target_height))
    std::printf("sample %d %d %06X\n", x, y,
                shown_colour(x, y, width, height, target_width, target_height));
}

}  // namespace

int main(int argc, char** argv) {
  const bool reduced = argc == 6 && std::strcmp(argv[1], "--reduced") == 0;
  if (!reduced && argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: make-big-qoi out.qoi [W H] | make-big-qoi --reduced W H TW TH\n");
    return 2;
  }
  const int width = argc >= 4 ? std::atoi(argv[2]) : 4096;
  const int height = argc >= 4 ? std::atoi(argv[3]) : 4096;
  const int target_width = reduced ? std::atoi(argv[4]) : width;
  const int target_height = reduced ? std::atoi(argv[5]) : height;
  if (width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0 ||
      target_width > width || target_height > height) {
    std::fprintf(stderr, "make-big-qoi: bad size\n");
    return 2;
  }

  if (!reduced &&
      !qoi_tools::write_file(argv[1], qoi_tools::encode(width, height, [&](int x, int y) {
                               return pixel_at(x, y, width, height);
                             })))
    return 1;
  print_samples(width, height, target_width, target_height);
  return 0;
}
