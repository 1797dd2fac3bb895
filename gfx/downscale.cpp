// Area-average reduction (see downscale.h). Separable: each source line is
// first reduced across into `sums` (16.8 fixed point per channel), then the
// lines of a target row's footprint are added up, each by its weight. A
// source line that two target rows share is reduced across once.
//
// Weights are 16-bit fractions of a target pixel that add up to exactly one
// (cumulative rounding), so a plain colour stays exactly that colour and
// every result is within one level of the exact average.
#include "gfx/downscale.h"

#include <cstdlib>
#include <cstring>

namespace gfx {

namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void free_axis(DownscaleAxis& axis) {
  std::free(axis.first);
  std::free(axis.start);
  std::free(axis.weight);
  axis = {};
}

// Target pixel j covers source positions [j * source / target,
// (j + 1) * source / target); counted in units of 1 / target of a source
// pixel, that is [j * source, (j + 1) * source). A source pixel's weight is
// the share of the target pixel it covers, as the difference of two rounded
// running totals, so the weights of each target pixel add up to exactly
// DOWNSCALE_ONE.
bool make_axis(DownscaleAxis& axis, int32_t source, int32_t target) {
  axis.first = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(target)));
  axis.start =
      static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(target) + 1)));
  axis.weight = static_cast<uint32_t*>(
      std::malloc(sizeof(uint32_t) * (static_cast<size_t>(source) + static_cast<size_t>(target))));
  if (!axis.first || !axis.start || !axis.weight) {
    free_axis(axis);
    return false;
  }
  const int64_t s = source, t = target;
  int32_t k = 0;
  for (int64_t j = 0; j < t; ++j) {
    const int64_t low = j * s, high = low + s;
    const int64_t first = low / t, last = (high - 1) / t;
    axis.first[j] = static_cast<int32_t>(first);
    axis.start[j] = k;
    uint32_t before = 0;
    for (int64_t i = first; i <= last; ++i) {
      const int64_t end = (i + 1) * t < high ? (i + 1) * t : high;
      const auto total = static_cast<uint32_t>(((end - low) * DOWNSCALE_ONE + s / 2) / s);
      axis.weight[k++] = total - before;
      before = total;
    }
  }
  axis.start[target] = k;
  return true;
}

// Display line `y` as 32-bit pixels: the page's own line for a 32-bit page,
// else converted into `scale.line`.
const uint8_t* read_line(Downscale& scale, const DownscaleSource& source, int32_t y) {
  const uint8_t* line =
      source.pixels + static_cast<ptrdiff_t>(y / source.line_repeat) * source.pitch;
  const int32_t width = source.width;
  uint32_t* out = scale.line;
  if (source.depth >= 24) return line;
  if (source.depth >= 15) {
    // Each channel widened by shifting alone, as the blitters do.
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = static_cast<uint32_t>(line[2 * x] | (line[2 * x + 1] << 8));
      out[x] = ((p & 0xF800) << 8) | ((p & 0x07E0) << 5) | ((p & 0x001F) << 3);
    }
  } else {
    const uint32_t* palette = source.palette;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = palette[line[x]];
      out[x] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }
  }
  return reinterpret_cast<const uint8_t*>(out);
}

// One source line reduced across: per target pixel and channel, the
// weighted sum in units of 1/256 (at most 255 x 256).
void sum_across(Downscale& scale, const uint8_t* line) {
  const DownscaleAxis& columns = scale.columns;
  uint32_t* out = scale.sums;
  const uint32_t* weight = columns.weight;
  for (int32_t x = 0; x < scale.width; ++x, out += 3) {
    const uint8_t* p = line + static_cast<ptrdiff_t>(columns.first[x]) * 4;
    uint32_t red = 0, green = 0, blue = 0;
    for (int32_t k = columns.start[x], end = columns.start[x + 1]; k < end; ++k, p += 4) {
      const uint32_t v = load32(p), w = weight[k];
      red += ((v >> 16) & 0xFF) * w;
      green += ((v >> 8) & 0xFF) * w;
      blue += (v & 0xFF) * w;
    }
    out[0] = (red + 128) >> 8;
    out[1] = (green + 128) >> 8;
    out[2] = (blue + 128) >> 8;
  }
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace

DownscaleSource downscale_source(const ScreenMode& mode) {
  return {mode.visible_buffer,
          mode.pitch,
          mode.width,
          mode.height,
          mode.line_repeat > 1 ? mode.line_repeat : 1,
          mode.depth,
          mode.palette};
}

bool make_downscale(Downscale& scale, int32_t source_width, int32_t source_height, int32_t width,
                    int32_t height) {
  scale = {};
  scale.summed_line = -1;
  if (width < 1 || height < 1 || width > source_width || height > source_height) return false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  scale.source_width = source_width;
  scale.source_height = source_height;
  scale.width = width;
  scale.height = height;
  scale.pixels = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
  scale.sums =
      static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 3 * static_cast<size_t>(width)));
  scale.accumulated =
      static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 3 * static_cast<size_t>(width)));
  scale.line =
      static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(source_width)));
  if (!scale.pixels || !scale.sums || !scale.accumulated || !scale.line ||
      !make_axis(scale.columns, source_width, width) ||
      !make_axis(scale.rows, source_height, height)) {
    free_downscale(scale);
    return false;
  }
  return true;
}

void free_downscale(Downscale& scale) {
  std::free(scale.pixels);
  std::free(scale.sums);
  std::free(scale.accumulated);
  std::free(scale.line);
  free_axis(scale.columns);
  free_axis(scale.rows);
  scale = {};
  scale.summed_line = -1;
}

DownscaleRows downscale_rows_of(const Downscale& scale, int32_t first, int32_t last) {
  if (scale.height < 1) return {0, -1};
  first = clamp(first, 0, scale.source_height - 1);
  last = clamp(last, 0, scale.source_height - 1);
  if (first > last) return {0, -1};
  // Line y covers [y * target, (y + 1) * target) in units of 1 / target of a
  // source line, and row j [j * source, (j + 1) * source).
  const int64_t s = scale.source_height, t = scale.height;
  return {static_cast<int32_t>(first * t / s), static_cast<int32_t>(((last + 1) * t - 1) / s)};
}

DownscaleRows downscale_lines(Downscale& scale, const DownscaleSource& source, int32_t first,
                              int32_t last) {
  const DownscaleRows rows = downscale_rows_of(scale, first, last);
  if (rows.empty() || !scale.pixels) return rows;
  // The page may have changed since the last call.
  scale.summed_line = -1;
  const int32_t width = scale.width;
  const DownscaleAxis& axis = scale.rows;
  for (int32_t j = rows.first; j <= rows.last; ++j) {
    uint32_t* gathered = scale.accumulated;
    std::memset(gathered, 0, sizeof(uint32_t) * 3 * static_cast<size_t>(width));
    int32_t y = axis.first[j];
    for (int32_t k = axis.start[j], end = axis.start[j + 1]; k < end; ++k, ++y) {
      const uint32_t w = axis.weight[k];
      if (w == 0) continue;
      if (y != scale.summed_line) {
        sum_across(scale, read_line(scale, source, y));
        scale.summed_line = y;
      }
      // At most 255 x 256 x DOWNSCALE_ONE in all: within 32 bits.
      const uint32_t* sums = scale.sums;
      for (int32_t i = 0; i < 3 * width; ++i) gathered[i] += sums[i] * w;
    }
    uint32_t* out = scale.pixels + static_cast<size_t>(j) * static_cast<size_t>(width);
    constexpr uint32_t HALF = 1u << 23;
    for (int32_t x = 0; x < width; ++x, gathered += 3)
      out[x] = (((gathered[0] + HALF) >> 24) << 16) | (((gathered[1] + HALF) >> 24) << 8) |
               ((gathered[2] + HALF) >> 24);
  }
  return rows;
}

}  // namespace gfx
