// Drawing, locking and the window title.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/context.h"
#include "gfx/screen.h"
#include "runtime/text.h"

namespace gfx {

// Takes the screen lock (the driver's lock at the outermost level).
void lock_screen();
// Marks lines start..end of the visible page dirty (negative start: 0,
// negative end: the last line) and releases one lock level.
void unlock_screen(int32_t start_line, int32_t end_line);

// Coordinate forms of put_point (bits 0-2); bit 31: no colour given.
constexpr int32_t FORM_ABSOLUTE = 4;
constexpr int32_t FORM_RELATIVE = 5;
constexpr int32_t FORM_NO_COLOUR = static_cast<int32_t>(0x80000000u);

// The value a colour is stored as in a target of `bytes_per_pixel`: 5-6-5
// in 2-byte targets, the low byte in 1-byte targets, unchanged in 4-byte ones.
inline uint32_t convert_colour(int32_t bytes_per_pixel, uint32_t c) {
  if (bytes_per_pixel == 2) [[unlikely]]
    return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
  if (bytes_per_pixel == 1) [[unlikely]]
    return c & 0xFF;
  return c;
}

// Names the window; the text may be a temporary, which is released.
void set_title(rt::Text title);
// The current title (zero-terminated), or nullptr before any was set.
const char* current_title();

namespace draw_detail {

// The last point, in the logical window: mapped onto the view in extended
// precision and rounded to a pixel (the y axis turned when it points up).
// False for a point that lies beyond any pixel.
bool map_window_point(const DrawContext* context, int32_t& px, int32_t& py);

// Pixel coordinates are rounded half away from zero (2.5 gives 3, -2.5
// gives -3): v + 0.5 truncated for positive v, v - 0.5 truncated otherwise.
// A value at 2^30 or beyond in either direction, or no number at all, lies
// beyond any pixel and is dropped, so that no conversion overflows.
//
// For coordinates given as floats, v +- 0.5 is exact in double precision,
// and every conversion below gives the same pixel for every float. There
// are two on x86, and the mode's SSE2 flag picks one for every point: the
// x87 one runs on any processor from the 486 on, the SSE2 one truncates in
// one instruction.

// Exact for every double: the truncated value, then one step away from zero
// when the part cut off is a half or more. (Adding 0.5 in double precision
// would round 0.49999999999999994 up to 1.)
inline bool round_to_pixel(double v, int32_t& out) {
  if (!(v > -1073741824.0 && v < 1073741824.0)) return false;
  const int32_t i = static_cast<int32_t>(v);
  const double cut = v - i;  // exact: v without its integer part
  out = i + (cut >= 0.5) - (cut <= -0.5);
  return true;
}

#if defined(__i386__) || defined(__x86_64__)

// The nearest integer in the processor's rounding mode (nearest, ties to
// even); unlike a truncating conversion, this needs no change of the x87
// control word, which costs more than a plotted pixel.
inline int32_t nearest_integer(double t) {
  int32_t i;
  asm("fistpl %0" : "=m"(i) : "t"(t) : "st");
  return i;
}

// x87: truncation from the nearest integer, one step back toward zero where
// it rounded away from zero.
inline bool round_to_pixel_x87(float v, int32_t& out) {
  if (!(v > -1073741824.0f && v < 1073741824.0f)) return false;
  const double t = v > 0 ? v + 0.5 : v - 0.5;
  int32_t i = nearest_integer(t);
  if (v > 0) {
    if (i > t) --i;
  } else if (i < t) {
    ++i;
  }
  out = i;
  return true;
}

// SSE2: both floats widened to double, half a pixel added with each one's
// own sign, one truncating conversion for the pair. A value beyond the
// 32-bit range, or no number, converts to 0x80000000, which the range test
// drops; within the range, a truncated value below 2^30 in size is exactly
// a float below 2^30 in size (floats that large are whole numbers).
alignas(16) inline constexpr double SIGN_BITS[2] = {-0.0, -0.0};
alignas(16) inline constexpr double HALVES[2] = {0.5, 0.5};

inline void truncate_away_sse2(const float& x, const float& y, int32_t& px, int32_t& py) {
#if defined(__SSE2__)
  const __m128d d = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(&x), _mm_load_ss(&y)));
  const __m128d half = _mm_or_pd(_mm_and_pd(d, _mm_load_pd(SIGN_BITS)), _mm_load_pd(HALVES));
  const __m128i i = _mm_cvttpd_epi32(_mm_add_pd(d, half));
  px = _mm_cvtsi128_si32(i);
  py = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0x55));
#else
  // Built for processors without SSE2, the instructions are written out and
  // run only where the mode has the SSE2 flag. Code built without SSE keeps
  // nothing in the xmm registers (and every calling convention lets a call
  // change them), so the two used here need not be named. Each float is
  // loaded on its own, as it was stored: one load across both stores would
  // wait for them to reach the cache.
  asm("movss %[x], %%xmm0\n\t"
      "movss %[y], %%xmm1\n\t"
      "unpcklps %%xmm1, %%xmm0\n\t"
      "cvtps2pd %%xmm0, %%xmm0\n\t"
      "movapd %%xmm0, %%xmm1\n\t"
      "andpd %[sign], %%xmm1\n\t"
      "orpd %[half], %%xmm1\n\t"
      "addpd %%xmm1, %%xmm0\n\t"
      "cvttpd2dq %%xmm0, %%xmm0\n\t"
      "movd %%xmm0, %[px]\n\t"
      "pshufd $0x55, %%xmm0, %%xmm0\n\t"
      "movd %%xmm0, %[py]"
      : [px] "=r"(px), [py] "=r"(py)
      : [x] "m"(x), [y] "m"(y), [sign] "m"(SIGN_BITS), [half] "m"(HALVES));
#endif
}

inline bool in_pixel_range(int32_t i) {
  return static_cast<uint32_t>(i) + 0x3FFFFFFFu < 0x7FFFFFFFu;  // -2^30 < i < 2^30
}

#endif

// (x, y) as pixel coordinates, by the conversion the mode's flags pick.
inline bool round_point(const ScreenMode* mode, const float& x, const float& y, int32_t& px,
                        int32_t& py) {
#if defined(__i386__) || defined(__x86_64__)
  if (mode->flags & MODE_SSE2) [[likely]] {
    truncate_away_sse2(x, y, px, py);
    return in_pixel_range(px) && in_pixel_range(py);
  }
  return round_to_pixel_x87(x, px) && round_to_pixel_x87(y, py);
#else
  (void)mode;
  return round_to_pixel(x, px) && round_to_pixel(y, py);
#endif
}

// One level of the screen lock, taken and released around each plotted
// point (the driver's lock only at the outermost level).
inline void take_lock_level(ScreenMode* mode) {
  if (mode->lock_count == 0) mode->driver->lock();
  ++mode->lock_count;
}

inline void release_lock_level(ScreenMode* mode) {
  if (mode->lock_count > 0 && --mode->lock_count == 0) mode->driver->unlock();
}

// Stores the pixel and marks its line when drawing goes to the visible page.
inline void store_point(ScreenMode* mode, DrawContext* context, int32_t px, int32_t py,
                        uint32_t colour) {
  if (context->put_pixel == put_solid32) [[likely]]
    put_solid32(context, px, py, colour);
  else
    context->put_pixel(context, px, py, colour);
  if (mode->visible_buffer == context->lines[0]) [[likely]]
    mode->dirty[py] = 1;
}

// The same with one lock level taken around it; releasing the level marks
// nothing more (as an unlock of lines 1 to 0 would).
void store_point_locked(ScreenMode* mode, DrawContext* context, int32_t px, int32_t py,
                        uint32_t colour);

}  // namespace draw_detail

// Plots one point into `target` (nullptr: the screen). The viewer calls it
// once per pixel, so it is inline.
inline void put_point(void* target, float x, float y, uint32_t colour, int32_t form,
                      int32_t use_background) {
  ScreenMode* mode = screen_mode;
  if (!mode) return;
  DrawContext* context = get_draw_context();
  set_draw_target(context, target);

  if (form >= 0)
    colour = convert_colour(context->target_bytes_per_pixel, colour);
  else
    colour = use_background ? context->bg_colour : context->fg_colour;
  select_colour_routines(context, colour);

  // One point: form 5 is relative to the last point, every other form
  // takes it as it is (forms 2 and 3 move their first point the same way).
  switch (form & 7) {
    case 2:
    case 3:
    case 5:
      x += context->last_x;
      y += context->last_y;
      break;
    default:
      break;
  }
  context->last_x = x;
  context->last_y = y;

  // The point in pixels (read where it has just been stored as the last
  // point), relative to the view's origin unless view coordinates are
  // absolute.
  int32_t px, py;
  if (context->flags & CONTEXT_WINDOW) [[unlikely]] {
    // (Its own variables: px and py stay out of memory on the common path.)
    int32_t wx, wy;
    if (!draw_detail::map_window_point(context, wx, wy)) return;
    px = wx;
    py = wy;
  } else if (!draw_detail::round_point(mode, context->last_x, context->last_y, px, py))
      [[unlikely]] {
    return;
  }
  // Clipped to view_x <= px < view_x + view_w and the same for y, each as
  // one unsigned comparison of the distance from the view's origin.
  if (!(context->flags & CONTEXT_VIEW_ABSOLUTE)) [[likely]] {
    if (static_cast<uint32_t>(px) >= static_cast<uint32_t>(context->view_w) ||
        static_cast<uint32_t>(py) >= static_cast<uint32_t>(context->view_h))
      return;
    px += context->view_x;
    py += context->view_y;
  } else if (static_cast<uint32_t>(px - context->view_x) >=
                 static_cast<uint32_t>(context->view_w) ||
             static_cast<uint32_t>(py - context->view_y) >=
                 static_cast<uint32_t>(context->view_h)) {
    return;
  }

  // Inside an outer lock, such as the viewer's around its whole loop, the
  // point's own lock level would be taken and given back with nothing in
  // between that looks at it, so the count is left alone. Otherwise the
  // level is taken for the store (out of line).
  if (mode->lock_count == 0) [[unlikely]] {
    draw_detail::store_point_locked(mode, context, px, py, colour);
    return;
  }
  draw_detail::store_point(mode, context, px, py, colour);
}

}  // namespace gfx
