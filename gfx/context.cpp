// Each thread's drawing state, rebuilt when a new mode has been opened.
#include "gfx/context.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace gfx {

namespace {

// The context lives in thread-local storage; its line table is released
// when the thread ends.
struct ThreadContext {
  DrawContext context{};
  ~ThreadContext() { std::free(context.lines); }
};

thread_local ThreadContext thread_context;

}  // namespace

#ifdef _WIN32
// The toolchain's thread-local variables go through a lookup routine that
// costs more than a plotted pixel; the platform's own slot is a load.
unsigned long context_slot = TlsAlloc();
// Reads the slot that rebuild_draw_context fills for the calling thread; a thread that has never
// rebuilt gets nullptr.
DrawContext* thread_draw_context_from_system() {
  return static_cast<DrawContext*>(TlsGetValue(context_slot));
}
#else
// Set only by rebuild_draw_context, so it stays nullptr until the thread's first rebuild.
constinit thread_local DrawContext* context_pointer = nullptr;
#endif

namespace {

// Only ever grows the table. If realloc fails, the old table and lines_allocated stay as they
// were. For example, 480 entries asked for 600 are reallocated to 600 pointers.
bool grow_lines(DrawContext* context, int32_t count) {
  if (count <= context->lines_allocated) return true;
  auto* lines = static_cast<uint8_t**>(
      std::realloc(context->lines, static_cast<size_t>(count) * sizeof(uint8_t*)));
  if (!lines) return false;
  context->lines = lines;
  context->lines_allocated = count;
  return true;
}

// The copy lets the header word sit at any alignment; it is read in the machine's byte order.
uint32_t read_word(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

}  // namespace

// The pointer is published before the mode check, so later thread_draw_context calls find this
// context even when no mode is open.
DrawContext* rebuild_draw_context() {
  DrawContext* context = &thread_context.context;
#ifdef _WIN32
  TlsSetValue(context_slot, context);
#else
  context_pointer = context;
#endif
  ScreenMode* mode = screen_mode;
  if (mode && context->mode_id != mode->id) {
    // The table is freed before the reset because zeroing the context drops the only pointer to
    // it.
    std::free(context->lines);
    *context = {};
    context->mode_id = mode->id;
    context->saved_view_w = mode->width;
    context->saved_view_h = mode->height;
    context->lines =
        static_cast<uint8_t**>(std::calloc(static_cast<size_t>(mode->height), sizeof(uint8_t*)));
    context->lines_allocated = context->lines ? mode->height : 0;
    // Depths 5 to 8 take palette indices 15 and 0. Other depths take colour_mask as foreground and
    // only its top byte as background.
    if (mode->depth >= 5 && mode->depth <= 8) {
      context->fg_colour = 15;
      context->bg_colour = 0;
    } else {
      context->fg_colour = mode->colour_mask;
      context->bg_colour = mode->colour_mask & 0xFF000000u;
    }
    // The pending flag sends the nullptr target below through the slow path, which points the line
    // table at the work page. After the reset that page is 0.
    context->flags = CONTEXT_SETUP_PENDING;
    set_draw_target(context, nullptr);
    context->put_pixel = pixel_routines.put_solid;
    context->get_pixel = pixel_routines.get;
    context->fill_span = pixel_routines.fill_solid;
  }
  return context;
}

void set_draw_target_slow(DrawContext* context, void* target) {
  ScreenMode* mode = screen_mode;
  // If the table is shorter than the mode's height, the screen is not restored and the flags stay
  // set; only the target is forgotten.
  if (!target) {
    if (mode && (context->flags & (CONTEXT_SETUP_PENDING | CONTEXT_IMAGE_TARGET)) &&
        context->lines_allocated >= mode->height) {
      context->view_x = context->saved_view_x;
      context->view_y = context->saved_view_y;
      context->view_w = context->saved_view_w;
      context->view_h = context->saved_view_h;
      context->target_bytes_per_pixel = mode->bytes_per_pixel;
      context->target_pitch = mode->pitch;
      uint8_t* page = mode->pages[context->work_page];
      for (int32_t i = 0; i < mode->height; ++i)
        context->lines[i] = page + static_cast<size_t>(i) * mode->pitch;
      select_pixel_routines(mode->bytes_per_pixel);
      context->flags &= ~(CONTEXT_SETUP_PENDING | CONTEXT_IMAGE_TARGET);
    }
    context->target = nullptr;
    return;
  }
  if (target == context->target) return;

  const auto* header = static_cast<const uint8_t*>(target);
  int32_t bytes_per_pixel, width, height, pitch;
  const uint8_t* pixels;
  if (read_word(header) == 7) {
    bytes_per_pixel = static_cast<int32_t>(read_word(header + 4));
    width = static_cast<int32_t>(read_word(header + 8));
    height = static_cast<int32_t>(read_word(header + 12));
    pitch = static_cast<int32_t>(read_word(header + 16));
    pixels = header + 32;
  } else {
    // The 4-byte header holds a 13-bit width across bytes 0 and 1, so bytes 0x40, 0x14 give (20 <<
    // 5) | 8 = 648. Height is the next 16 bits.
    width = (header[1] << 5) | (header[0] >> 3);
    height = header[2] | (header[3] << 8);
    bytes_per_pixel = mode ? mode->bytes_per_pixel : 4;
    pitch = width * bytes_per_pixel;
    pixels = header + 4;
  }
  // Negative sizes or a failed growth leave the context completely unchanged.
  if (width < 0 || height < 0 || !grow_lines(context, height)) return;
  // The screen's view is saved only when leaving the screen, so one image following another keeps
  // the screen's view saved.
  if (!(context->flags & CONTEXT_IMAGE_TARGET)) {
    context->saved_view_x = context->view_x;
    context->saved_view_y = context->view_y;
    context->saved_view_w = context->view_w;
    context->saved_view_h = context->view_h;
  }
  context->view_x = 0;
  context->view_y = 0;
  context->view_w = width;
  context->view_h = height;
  // Only images with 32-byte headers reselect the routines. Images with 4-byte headers use the
  // mode's pixel size, so the current routines stay.
  if (read_word(header) == 7) select_pixel_routines(bytes_per_pixel);
  context->target_bytes_per_pixel = bytes_per_pixel;
  context->target_pitch = pitch;
  for (int32_t i = 0; i < height; ++i)
    context->lines[i] = const_cast<uint8_t*>(pixels) + static_cast<size_t>(i) * pitch;
  context->flags |= CONTEXT_IMAGE_TARGET;
  context->target = target;
}

}  // namespace gfx
