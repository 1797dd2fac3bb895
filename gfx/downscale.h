// Area-average reduction of the display image: a picture larger than the
// window it is shown in is drawn smaller, each window pixel the average of
// the framebuffer pixels that its area covers (a box filter over the exact
// footprint, fractional pixels at its edges weighted by the part covered).
// Every framebuffer layout is read (paletted, 5-6-5, 32-bit, repeated lines);
// the result is 32-bit pixels 0x00RRGGBB, as a 32-bit framebuffer holds them.
#pragma once

#include <cstdint>

#include "gfx/screen.h"

namespace gfx {

// What is reduced: the display image of a framebuffer, `width` x
// (`lines` x `line_repeat`) pixels, display line d being framebuffer line
// d / line_repeat.
struct DownscaleSource {
  const uint8_t* pixels;  // the first framebuffer line
  int32_t pitch;          // bytes from one framebuffer line to the next
  int32_t width, lines;
  int32_t line_repeat;
  // 24 and 32: four bytes per pixel, blue bits 0-7, green 8-15, red 16-23;
  // 15 and 16: 5-6-5; 8 and below: one byte per pixel, an index into
  // `palette`.
  int32_t depth;
  const uint32_t* palette;  // 256 entries, red bits 0-7, green 8-15, blue 16-23
};

// The display image of a mode's visible page.
DownscaleSource downscale_source(const ScreenMode& mode);

// One axis: for each target pixel, the source pixels its footprint meets and
// their weights, which add up to exactly DOWNSCALE_ONE for every target pixel.
constexpr uint32_t DOWNSCALE_ONE = 1u << 16;
struct DownscaleAxis {
  int32_t* first;    // target count entries: the first source pixel met
  int32_t* start;    // target count + 1 entries: where its weights begin in `weight`
  uint32_t* weight;  // source count + target count entries at most
};

// A reduction and its result, `width` x `height` pixels of 0x00RRGGBB.
struct Downscale {
  int32_t source_width, source_height;  // the display image
  int32_t width, height;                // the result, no larger
  uint32_t* pixels;
  DownscaleAxis columns, rows;
  uint32_t* sums;         // width x 3: one source line reduced across
  uint32_t* accumulated;  // width x 3: one result line being gathered
  uint32_t* line;         // source_width: a line read as 32-bit pixels
  int32_t summed_line;    // the source line in `sums`, or -1
};

// Target rows, `first` to `last`; empty when first > last.
struct DownscaleRows {
  int32_t first, last;
  bool empty() const { return first > last; }
};

// Prepares a reduction from source_width x source_height to width x height
// (each at least 1 and no larger than the source's), its result black.
// False, with nothing held, when a size is out of range or the memory
// cannot be had.
bool make_downscale(Downscale& scale, int32_t source_width, int32_t source_height, int32_t width,
                    int32_t height);
void free_downscale(Downscale& scale);

// The target rows whose footprint meets the source display lines `first` to
// `last` (clamped to the image).
DownscaleRows downscale_rows_of(const Downscale& scale, int32_t first, int32_t last);

// Recomputes the target rows that the display lines `first` to `last` touch,
// from the whole of each one's footprint, and returns them. The source must
// have the reduction's source size.
DownscaleRows downscale_lines(Downscale& scale, const DownscaleSource& source, int32_t first,
                              int32_t last);

}  // namespace gfx
