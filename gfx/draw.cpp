// The screen lock, point plotting and the window title.
#include "gfx/draw.h"

#include <cstring>

#include "gfx/context.h"

namespace gfx {

namespace {

char title_buffer[128];
const char* title = nullptr;

}  // namespace

bool draw_detail::map_window_point(const DrawContext* context, int32_t& px, int32_t& py) {
  const float x = context->last_x, y = context->last_y;
  const double mx = static_cast<double>(static_cast<long double>(context->view_w - 1) *
                                        (x - context->window_x) / context->window_w);
  const double my = static_cast<double>(static_cast<long double>(context->view_h - 1) *
                                        (y - context->window_y) / context->window_h);
  if (!round_to_pixel(mx, px) || !round_to_pixel(my, py)) return false;
  if (!(context->flags & CONTEXT_WINDOW_Y_DOWN)) py = context->view_h - 1 - py;
  return true;
}

void draw_detail::store_point_locked(ScreenMode* mode, DrawContext* context, int32_t px, int32_t py,
                                     uint32_t colour) {
  take_lock_level(mode);
  store_point(mode, context, px, py, colour);
  release_lock_level(mode);
}

void lock_screen() {
  if (ScreenMode* mode = screen_mode) draw_detail::take_lock_level(mode);
}

void unlock_screen(int32_t start_line, int32_t end_line) {
  DrawContext* context = get_draw_context();
  ScreenMode* mode = screen_mode;
  if (!mode) return;
  if (start_line < 0) start_line = 0;
  if (end_line < 0) end_line = mode->height - 1;
  if (context->work_page == mode->visible_page && start_line <= end_line && end_line < mode->height)
    fill_bytes(mode->dirty + start_line, 1, static_cast<size_t>(end_line - start_line + 1));
  draw_detail::release_lock_level(mode);
}

void set_title(rt::Text text) {
  // The window thread reads the title when it makes its window anew (on a
  // switch to or from full screen), which it does holding the driver's lock:
  // the buffer is rewritten under the same lock. (While a set-up names the
  // window after the program, no driver is chosen yet, and no window thread
  // runs.)
  const bool locked = screen_mode && screen_mode->driver;
  if (locked) lock_screen();
  std::memset(title_buffer, 0, sizeof title_buffer);
  const uint32_t length = rt::text_length(text);
  if (length) std::memcpy(title_buffer, text.bytes, length < 127 ? length : 127);
  title = title_buffer;
  if (locked) unlock_screen(1, 0);
  if (screen_mode && screen_mode->driver && screen_mode->driver->set_window_title)
    screen_mode->driver->set_window_title(title_buffer);
  rt::release_if_temporary(text);
}

const char* current_title() { return title; }

}  // namespace gfx
