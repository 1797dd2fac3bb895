// Pages in graphics mode.
#include "gfx/pages.h"

#include <cstring>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/error.h"

namespace gfx {

int32_t copy_page(int32_t source, int32_t destination) {
  ScreenMode* mode = screen_mode;
  // Both page numbers must lie in 0 to page_count - 1; a copy to itself passes this check.
  if (!mode || !mode->pages || source < 0 || destination < 0 || source >= mode->page_count ||
      destination >= mode->page_count)
    return rt::ERR_ILLEGAL_FUNCTION_CALL;
  if (source != destination) {
    lock_screen();
    // Copies height × pitch bytes; with 200 rows and a pitch of 320 that is 64000 bytes.
    copy_bytes(mode->pages[destination], mode->pages[source],
               static_cast<size_t>(mode->height) * static_cast<size_t>(mode->pitch));
    // The text grid is copied only when both pages have one and the grid has a size; otherwise
    // only the pixels move.
    if (mode->text_cells && mode->text_cells[source] && mode->text_cells[destination] &&
        mode->text_columns > 0 && mode->text_rows > 0)
      std::memcpy(mode->text_cells[destination], mode->text_cells[source],
                  sizeof(TextCell) * static_cast<size_t>(mode->text_columns) * mode->text_rows);
    // Only a copy onto the shown page needs presenting again; a copy to a hidden page changes
    // nothing on screen.
    if (destination == mode->visible_page) mark_all_dirty(mode);
    unlock_screen(1, 0);
  }
  // A driver that does not present on a thread of its own shows it now.
  if (destination == mode->visible_page && mode->driver && mode->driver->flip) {
    mode->driver->flip();
    if (mode->driver->poll_events) mode->driver->poll_events();
  }
  return 0;
}

int32_t set_pages(int32_t work_page, int32_t visible_page) {
  ScreenMode* mode = screen_mode;
  // Negative numbers pass this check because they mean "leave this page as it is" and are skipped
  // below.
  if (!mode || !mode->pages || work_page >= mode->page_count || visible_page >= mode->page_count)
    return rt::ERR_ILLEGAL_FUNCTION_CALL;
  DrawContext* context = get_draw_context();
  if (work_page >= 0 && work_page != context->work_page) {
    context->work_page = work_page;
    // When drawing goes into an image, only the page number is recorded and the draw target is
    // left unchanged.
    if (!(context->flags & CONTEXT_IMAGE_TARGET)) {
      // Re-aim the line table at the new page, keeping the current view.
      context->saved_view_x = context->view_x;
      context->saved_view_y = context->view_y;
      context->saved_view_w = context->view_w;
      context->saved_view_h = context->view_h;
      context->flags |= CONTEXT_SETUP_PENDING;
      set_draw_target(context, nullptr);
    }
  }
  if (visible_page >= 0 && visible_page != mode->visible_page) {
    lock_screen();
    // The visible page and buffer are changed under the screen lock, together with marking every
    // row dirty, so the whole new page is presented.
    mode->visible_page = visible_page;
    mode->visible_buffer = mode->pages[visible_page];
    mark_all_dirty(mode);
    unlock_screen(1, 0);
  }
  return 0;
}

}  // namespace gfx
