// Drawing, locking and the window title.
#pragma once

#include <cmath>
#include <cstdint>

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
  switch (bytes_per_pixel) {
    case 1:
      return c & 0xFF;
    case 2:
      return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
    default:
      return c;
  }
}

// Names the window; the text may be a temporary, which is released.
void set_title(rt::Text title);
// The current title (zero-terminated), or nullptr before any was set.
const char* current_title();

namespace draw_detail {

// The logical window mapped onto the view, in extended precision.
void map_window(const DrawContext* context, float x, float y, double& mx, double& my);

#if defined(__i386__) && !defined(__SSE2_MATH__)
// The nearest integer in the processor's rounding mode (nearest, ties to
// even); unlike a truncating conversion, this needs no change of the x87
// control word, which costs more than a plotted pixel.
inline int32_t nearest_integer(double t) {
  int32_t i;
  asm("fistpl %0" : "=m"(i) : "t"(t) : "st");
  return i;
}
#endif

// Half away from zero (2.5 gives 3, -2.5 gives -3): v + 0.5 truncated for
// positive v, v - 0.5 truncated otherwise. False for a value that lies
// beyond any pixel, so that no conversion overflows.
inline bool round_to_pixel(double v, int32_t& out) {
  if (!(v > -1073741824.0 && v < 1073741824.0)) return false;
  const double t = v > 0 ? v + 0.5 : v - 0.5;
#if defined(__i386__) && !defined(__SSE2_MATH__)
  // Truncation from the nearest integer: one step back toward zero where
  // it rounded away from zero.
  int32_t i = nearest_integer(t);
  if (v > 0) {
    if (i > t) --i;
  } else if (i < t) {
    ++i;
  }
  out = i;
#else
  // One truncating instruction with SSE2.
  out = static_cast<int32_t>(t);
#endif
  return true;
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

  double mx = x, my = y;
  if (context->flags & CONTEXT_WINDOW) [[unlikely]]
    draw_detail::map_window(context, x, y, mx, my);
  int32_t px, py;
  if (!draw_detail::round_to_pixel(mx, px) || !draw_detail::round_to_pixel(my, py)) return;
  if ((context->flags & (CONTEXT_WINDOW | CONTEXT_WINDOW_Y_DOWN)) == CONTEXT_WINDOW)
    py = context->view_h - 1 - py;
  if (!(context->flags & CONTEXT_VIEW_ABSOLUTE)) {
    px += context->view_x;
    py += context->view_y;
  }
  if (px < context->view_x || py < context->view_y || px >= context->view_x + context->view_w ||
      py >= context->view_y + context->view_h)
    return;

  // Locked for the store; releasing the level marks nothing more (as an
  // unlock of lines 1 to 0 would). Inside an outer lock, such as the
  // viewer's around its whole loop, the point's own level would be taken
  // and given back with nothing in between that looks at it, so the count
  // is left alone.
  const bool outermost = mode->lock_count == 0;
  if (outermost) draw_detail::take_lock_level(mode);
  if (context->put_pixel == put_solid32)
    put_solid32(context, px, py, colour);
  else
    context->put_pixel(context, px, py, colour);
  if (mode->visible_buffer == context->lines[0]) mode->dirty[py] = 1;
  if (outermost) draw_detail::release_lock_level(mode);
}

}  // namespace gfx
