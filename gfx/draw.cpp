// The screen lock, point plotting and the window title.
#include "gfx/draw.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2_MATH__)
#include <emmintrin.h>
#endif

#include "gfx/context.h"

namespace gfx {

namespace {

char title_buffer[128];
const char* title = nullptr;

// The nearest integer in the processor's rounding mode (nearest, ties to
// even); unlike a truncating conversion, this needs no change of the x87
// control word, which costs more than a plotted pixel.
inline int32_t nearest_integer(double t) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  int32_t i;
  asm("fistpl %0" : "=m"(i) : "t"(t) : "st");
  return i;
#elif defined(__x86_64__) || defined(__SSE2_MATH__)
  return _mm_cvtsd_si32(_mm_set_sd(t));
#else
  return static_cast<int32_t>(std::nearbyint(t));
#endif
}

// Half away from zero (2.5 gives 3, -2.5 gives -3): v + 0.5 truncated for
// positive v, v - 0.5 truncated otherwise. False for a value that lies
// beyond any pixel, so that no conversion overflows.
inline bool round_to_pixel(double v, int32_t& out) {
  if (!(v > -1073741824.0 && v < 1073741824.0)) return false;
  const double t = v > 0 ? v + 0.5 : v - 0.5;
  int32_t i = nearest_integer(t);
  if (v > 0) {
    if (i > t) --i;  // floor, which is truncation here
  } else if (i < t) {
    ++i;  // ceiling
  }
  out = i;
  return true;
}

}  // namespace

// One level of the screen lock, taken and released around each plotted
// point (the driver's lock only at the outermost level).
inline void take_lock_level(ScreenMode* mode) {
  if (mode->lock_count == 0) mode->driver->lock();
  ++mode->lock_count;
}

inline void release_lock_level(ScreenMode* mode) {
  if (mode->lock_count > 0 && --mode->lock_count == 0) mode->driver->unlock();
}

void lock_screen() {
  if (ScreenMode* mode = screen_mode) take_lock_level(mode);
}

void unlock_screen(int32_t start_line, int32_t end_line) {
  DrawContext* context = get_draw_context();
  ScreenMode* mode = screen_mode;
  if (!mode) return;
  if (start_line < 0) start_line = 0;
  if (end_line < 0) end_line = mode->height - 1;
  if (context->work_page == mode->visible_page && start_line <= end_line && end_line < mode->height)
    fill_bytes(mode->dirty + start_line, 1, static_cast<size_t>(end_line - start_line + 1));
  release_lock_level(mode);
}

void put_point(void* target, float x, float y, uint32_t colour, int32_t form,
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
  if (context->flags & CONTEXT_WINDOW) {
    const long double vx = static_cast<long double>(context->view_w - 1) * (x - context->window_x) / context->window_w;
    const long double vy = static_cast<long double>(context->view_h - 1) * (y - context->window_y) / context->window_h;
    mx = static_cast<double>(vx);
    my = static_cast<double>(vy);
  }
  int32_t px, py;
  if (!round_to_pixel(mx, px) || !round_to_pixel(my, py)) return;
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
  // unlock of lines 1 to 0 would).
  take_lock_level(mode);
  if (context->put_pixel == put_solid32)
    put_solid32(context, px, py, colour);
  else
    context->put_pixel(context, px, py, colour);
  if (mode->visible_buffer == context->lines[0]) mode->dirty[py] = 1;
  release_lock_level(mode);
}

void set_title(rt::Text text) {
  std::memset(title_buffer, 0, sizeof title_buffer);
  const uint32_t length = rt::text_length(text);
  if (length) std::memcpy(title_buffer, text.bytes, length < 127 ? length : 127);
  title = title_buffer;
  if (screen_mode && screen_mode->driver && screen_mode->driver->set_window_title)
    screen_mode->driver->set_window_title(title_buffer);
  rt::release_if_temporary(text);
}

const char* current_title() { return title; }

}  // namespace gfx
