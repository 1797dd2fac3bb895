// Pixel routines: solid and blending stores, loads and spans for 1-, 2- and
// 4-byte pixels, and the choice between the plain and the MMX primitives.
#include <cstring>

#include "gfx/context.h"
#include "runtime/error.h"

namespace gfx {

// The routine table that drawing calls through; select_pixel_routines overwrites all of it on each
// call.
PixelRoutines pixel_routines;

namespace {

void libc_fill_bytes(void* destination, int value, size_t count) {
  std::memset(destination, value, count);
}
// memmove rather than memcpy, so a copy between overlapping parts of one page still works.
void libc_copy_bytes(void* destination, const void* source, size_t count) {
  std::memmove(destination, source, count);
}

// No bounds check: y must index the context's line table and x must lie within that line.
template <typename T>
void put_solid(DrawContext* context, int32_t x, int32_t y, uint32_t colour) {
  reinterpret_cast<T*>(context->lines[y])[x] = static_cast<T>(colour);
}

template <typename T>
uint32_t get(DrawContext* context, int32_t x, int32_t y) {
  return reinterpret_cast<const T*>(context->lines[y])[x];
}

// Only the low byte of the colour is stored, and a count of 0 or less writes nothing.
void fill_span8(void* address, uint32_t colour, int32_t count) {
  if (count > 0) fill_bytes(address, static_cast<int>(colour & 0xFF), static_cast<size_t>(count));
}

template <typename T>
void fill_words(void* address, uint32_t colour, int32_t count) {
  T* out = static_cast<T*>(address);
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<T>(colour);
}

void put_blend_plain(DrawContext* context, int32_t x, int32_t y, uint32_t colour) {
  uint32_t& pixel = reinterpret_cast<uint32_t*>(context->lines[y])[x];
  pixel = blend_plain(colour, pixel);
}

void put_blend_mmx(DrawContext* context, int32_t x, int32_t y, uint32_t colour) {
  uint32_t& pixel = reinterpret_cast<uint32_t*>(context->lines[y])[x];
  pixel = blend_mmx(colour, pixel);
}

void blend_span_plain(void* address, uint32_t colour, int32_t count) {
  uint32_t* out = static_cast<uint32_t*>(address);
  for (int32_t i = 0; i < count; ++i) out[i] = blend_plain(colour, out[i]);
}

// The count is in pixels, so 10 pixels of 4 bytes copy 40 bytes.
template <int BYTES>
void copy_span(void* destination, const void* source, int32_t count) {
  if (count > 0) copy_bytes(destination, source, static_cast<size_t>(count) * BYTES);
}

// Outside x86 builds this is always false, so the MMX and SSE2 paths and mode flags are never
// chosen there.
bool has_feature(uint32_t feature) {
#if defined(__i386__) || defined(__x86_64__)
  return (rt::processor_features() & feature) != 0;
#else
  (void)feature;
  return false;
#endif
}

}  // namespace

FillBytes fill_bytes = libc_fill_bytes;
CopyBytes copy_bytes = libc_copy_bytes;

// Each colour byte becomes d + floor((s - d) * a / 256), worked on red and
// blue together and on green alone in wrapping 32-bit arithmetic; the stored
// alpha is the source's.
uint32_t blend_plain(uint32_t s, uint32_t d) {
  // For a = 128, source green 0xFF and destination green 0: (0xFF00 * 128) >> 8 = 0x7F80, which is
  // masked to 0x7F00, giving green 0x7F.
  const uint32_t a = s >> 24;
  const uint32_t rb =
      ((((s & 0x00FF00FF) - (d & 0x00FF00FF)) * a >> 8) + (d & 0x00FF00FF)) & 0x00FF00FF;
  const uint32_t g =
      ((((s & 0x0000FF00) - (d & 0x0000FF00)) * a >> 8) + (d & 0x0000FF00)) & 0x0000FF00;
  return (a << 24) | rb | g;
}

FillSpan solid_span_fill(int32_t bytes_per_pixel) {
  // Computed before the switch; only x86 builds read it, hence the attribute.
  [[maybe_unused]] const bool mmx = has_feature(rt::CPU_FEATURE_MMX);
  switch (bytes_per_pixel) {
    case 1:
      return fill_span8;
    case 2:
#if defined(__i386__) || defined(__x86_64__)
      if (mmx) return mmx_fill_words16;
#endif
      return fill_words<uint16_t>;
    default:
#if defined(__i386__) || defined(__x86_64__)
      if (mmx) return mmx_fill_words32;
#endif
      return fill_words<uint32_t>;
  }
}

void select_pixel_routines(int32_t bytes_per_pixel) {
  const bool mmx = has_feature(rt::CPU_FEATURE_MMX);
#if defined(__i386__) || defined(__x86_64__)
  fill_bytes = mmx ? mmx_fill_bytes : libc_fill_bytes;
  copy_bytes = mmx ? mmx_copy_bytes : libc_copy_bytes;
#else
  fill_bytes = libc_fill_bytes;
  copy_bytes = libc_copy_bytes;
#endif
  // These lines only add MODE_MMX and MODE_SSE2 to the open mode's flags, and only when a mode is
  // open.
  if (screen_mode && mmx) screen_mode->flags |= MODE_MMX;
  if (screen_mode && has_feature(rt::CPU_FEATURE_SSE2)) screen_mode->flags |= MODE_SSE2;

  // Alpha blending applies only to 4-byte pixels; smaller pixels keep solid routines even with
  // MODE_ALPHA_PIXELS set.
  const bool alpha = screen_mode && (screen_mode->flags & MODE_ALPHA_PIXELS);
  const FillSpan fill = solid_span_fill(bytes_per_pixel);
  PixelRoutines& r = pixel_routines;
  switch (bytes_per_pixel) {
    case 1:
      // For 1- and 2-byte pixels both put slots hold the same solid store and both fill slots hold
      // the same solid fill.
      r = {put_solid<uint8_t>, put_solid<uint8_t>, get<uint8_t>, fill, fill, copy_span<1>};
      break;
    case 2:
      r = {put_solid<uint16_t>, put_solid<uint16_t>, get<uint16_t>, fill, fill, copy_span<2>};
      break;
    // Any width other than 1 or 2 takes the 4-byte routines; set_screen_mode refuses depths that
    // would give 3-byte pixels.
    default: {
      PutPixel put_alpha = put_blend_plain;
      FillSpan fill_alpha = blend_span_plain;
#if defined(__i386__) || defined(__x86_64__)
      if (mmx) {
        put_alpha = put_blend_mmx;
        fill_alpha = mmx_blend_span;
      }
#endif
      // The second put slot and the second fill slot blend when the mode has alpha pixels; every
      // other slot stays solid.
      r = {put_solid32, alpha ? put_alpha : put_solid32, get<uint32_t>,
           fill,        alpha ? fill_alpha : fill,       copy_span<4>};
      break;
    }
  }
}

}  // namespace gfx
