// The project's own test images, drawn here and encoded with the project's
// QOI encoder (tools/qoi_encoder.h), so that the tests need no pictures from
// outside: `make-test-images` writes each as NAME.qoi beside NAME.rgba (its
// pixels, 4 bytes each, rows top to bottom), the layout of the public QOI
// test images, and the decoder's test encodes them itself.
//
// Between them they hold every kind of chunk (RGB, RGBA, index, diff, luma
// and run, runs of 62 and longer ones split), files of 3 and of 4 channels,
// an image one pixel wide, one a pixel tall, a single pixel and odd widths.
// Each image is made of square bands, each of one kind of content:
// - noise: RGB chunks;
// - a flat colour: runs;
// - a checker of four colours: index chunks;
// - a gentle gradient (each channel one more per pixel): diff chunks;
// - a steep gradient (red 12, green 9, blue 5 more): luma chunks;
// - translucent noise in images of 4 channels (RGBA chunks), opaque noise in
//   those of 3;
// and of a stretch of pixels in reading order all of one colour, longer
// than a run chunk holds.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/qoi_encoder.h"

namespace qoi_tools {

struct TestImage {
  const char* name;
  int width, height;
  uint8_t channels;      // 3: every pixel opaque; 4: translucent bands too
  int band;              // side of the square bands, in pixels
  int run_from, run_to;  // the stretch [run_from, run_to) of one colour
};

inline constexpr TestImage TEST_IMAGES[] = {
    {"bands-rgb", 37, 29, 3, 8, 600, 711},
    {"bands-rgba", 41, 33, 4, 8, 900, 963},
    {"column", 1, 300, 4, 8, 150, 250},
    {"row", 257, 1, 3, 8, 180, 250},
    {"dot", 1, 1, 4, 8, 0, 0},
    // The size of a photograph, for the tests that need a program busy for
    // a while (decoding, plotting) and for the benchmarks.
    {"large", 1152, 858, 4, 48, 500000, 500300},
};

// A well-mixed hash of a 32-bit value: noise for pictures.
inline uint32_t mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  value ^= value >> 16;
  return value;
}

inline uint32_t noise(int x, int y) {
  return mix(static_cast<uint32_t>(y) * 65599u + static_cast<uint32_t>(x) + 0x9E3779B9u);
}

inline Rgba test_image_pixel(const TestImage& image, int x, int y) {
  const int at = y * image.width + x;
  if (at >= image.run_from && at < image.run_to)
    return {90, 140, 200, image.channels == 4 ? uint8_t{77} : uint8_t{255}};
  const int bx = x / image.band, by = y / image.band;
  const auto t = static_cast<uint8_t>(x + y);
  const uint32_t n = noise(x, y);
  const auto byte = [](uint32_t v) { return static_cast<uint8_t>(v); };
  // Band kinds in turn along rows and columns (5 is prime to 6), so that a
  // one-pixel row or column meets every kind.
  switch ((bx + by * 5) % 6) {
    case 0:
      return {byte(n), byte(n >> 8), byte(n >> 16), 255};
    case 1:
      return {byte(bx * 40 + 30), byte(by * 50 + 20), 160, 255};
    case 2: {
      static constexpr Rgba palette[4] = {
          {250, 200, 40, 255}, {30, 140, 220, 255}, {200, 40, 90, 255}, {240, 240, 240, 255}};
      return palette[(x / 2 + y / 2 * 3) % 4];
    }
    case 3:
      return {byte(100 + t), byte(80 + t), byte(60 + t), 255};
    case 4:
      return {byte(12 * t), byte(9 * t + 7), byte(5 * t + 3), 255};
    default:
      return {byte(n >> 3), byte(n >> 11), byte(n >> 19),
              image.channels == 4 ? byte(n >> 24) : uint8_t{255}};
  }
}

// The image's file as `make-test-images` writes it.
inline std::vector<uint8_t> test_image_file(const TestImage& image) {
  return encode(
      image.width, image.height, [&](int x, int y) { return test_image_pixel(image, x, y); },
      image.channels);
}

// Its pixels, red, green, blue and alpha, rows top to bottom.
inline std::vector<uint8_t> test_image_rgba(const TestImage& image) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Rgba p = test_image_pixel(image, x, y);
      rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
    }
  return rgba;
}

}  // namespace qoi_tools
