// The reference of the tests for a picture shown smaller than it is: each
// target pixel the exact average, in floating point, of the source area it
// covers (fractional pixels at the edges weighted by the part covered), and
// the error of a picture against it. Plain C++, for the native tests and
// for the ones that look at a window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace area_average {

// The exact average of each channel, target row by row, 3 values per pixel
// (red, green, blue). `pixel(x, y)` gives 0x00RRGGBB.
template <typename Pixel>
std::vector<double> reference(int32_t source_width, int32_t source_height, int32_t width,
                              int32_t height, Pixel pixel) {
  // Coverage of source pixel i by target pixel j along one axis.
  auto spans = [](int32_t source, int32_t target) {
    std::vector<std::vector<std::pair<int32_t, double>>> all(static_cast<size_t>(target));
    const double ratio = static_cast<double>(source) / target;
    for (int32_t j = 0; j < target; ++j) {
      const double low = j * ratio, high = (j + 1) * ratio;
      for (auto i = static_cast<int32_t>(std::floor(low)); i < source && i < high; ++i) {
        const double part = std::min<double>(i + 1, high) - std::max<double>(i, low);
        if (part > 0) all[static_cast<size_t>(j)].push_back({i, part / ratio});
      }
    }
    return all;
  };
  const auto columns = spans(source_width, width), rows = spans(source_height, height);
  std::vector<double> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      double* o = &out[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3];
      for (const auto& [sy, wy] : rows[static_cast<size_t>(y)])
        for (const auto& [sx, wx] : columns[static_cast<size_t>(x)]) {
          const uint32_t p = pixel(sx, sy);
          o[0] += wx * wy * ((p >> 16) & 0xFF);
          o[1] += wx * wy * ((p >> 8) & 0xFF);
          o[2] += wx * wy * (p & 0xFF);
        }
    }
  return out;
}

// How far a picture is from the reference, per channel (red, green, blue).
struct Error {
  double mean[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  std::string text() const {
    char written[160];
    std::snprintf(written, sizeof written,
                  "mean error %.2f %.2f %.2f, max error %.0f %.0f %.0f (red, green, blue)", mean[0],
                  mean[1], mean[2], max[0], max[1], max[2]);
    return written;
  }
  bool within(double mean_limit, double max_limit) const {
    for (int c = 0; c < 3; ++c)
      if (mean[c] > mean_limit || max[c] > max_limit) return false;
    return true;
  }
};

// `shown(x, y)` gives the picture's 0x00RRGGBB; `keep` (3 masks: red,
// green, blue; all 8 bits when none) the bits of each channel that it can
// hold, fewer on a 16-bit screen: then the reference is rounded to a level
// and cut to them before comparing.
template <typename Shown>
Error error_of(const std::vector<double>& expected, int32_t width, int32_t height, Shown shown,
               const uint32_t* keep = nullptr) {
  static constexpr uint32_t ALL[3] = {0xFF, 0xFF, 0xFF};
  if (!keep) keep = ALL;
  Error error;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = shown(x, y);
      const uint32_t channel[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
      const double* e = &expected[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const auto level = static_cast<uint32_t>(std::lround(e[c])) & keep[c];
        const double off = std::fabs(static_cast<double>(channel[c]) -
                                     (keep[c] == 0xFF ? e[c] : static_cast<double>(level)));
        error.mean[c] += off;
        error.max[c] = std::max(error.max[c], off);
      }
    }
  const double count = static_cast<double>(width) * height;
  for (double& m : error.mean) m /= count > 0 ? count : 1;
  return error;
}

}  // namespace area_average
