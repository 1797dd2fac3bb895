// Per-thread drawing state and the pixel routines it dispatches to.
#pragma once

#include <cstdint>

#include "gfx/screen.h"

#ifdef _WIN32
#include <intrin.h>
#endif

namespace gfx {

struct DrawContext;

#ifdef _WIN32
DrawContext* thread_draw_context_from_system();
#endif

using PutPixel = void (*)(DrawContext* context, int32_t x, int32_t y, uint32_t colour);
using GetPixel = uint32_t (*)(DrawContext* context, int32_t x, int32_t y);
using FillSpan = void (*)(void* address, uint32_t colour, int32_t count);
using CopySpan = void (*)(void* destination, const void* source, int32_t count);

// DrawContext flags.
constexpr uint32_t CONTEXT_SETUP_PENDING = 0x01;
constexpr uint32_t CONTEXT_IMAGE_TARGET = 0x02;
constexpr uint32_t CONTEXT_WINDOW = 0x04;
constexpr uint32_t CONTEXT_WINDOW_Y_DOWN = 0x08;
constexpr uint32_t CONTEXT_VIEW = 0x10;
constexpr uint32_t CONTEXT_VIEW_ABSOLUTE = 0x20;

struct DrawContext {
  int32_t mode_id;
  int32_t work_page;
  uint8_t** lines;
  int32_t lines_allocated;
  int32_t target_bytes_per_pixel;
  int32_t target_pitch;
  void* target;
  float last_x, last_y;
  int32_t view_x, view_y, view_w, view_h;
  int32_t saved_view_x, saved_view_y, saved_view_w, saved_view_h;
  float window_x, window_y, window_w, window_h;
  uint32_t fg_colour, bg_colour;
  PutPixel put_pixel;
  GetPixel get_pixel;
  FillSpan fill_span;
  uint32_t flags;
};

// The solid store of a 4-byte pixel: the routine of the viewer's mode, which
// plotting calls directly rather than through the routine pointer.
inline void put_solid32(DrawContext* context, int32_t x, int32_t y, uint32_t colour);

// The process-wide pixel routines for the current bytes per pixel.
struct PixelRoutines {
  PutPixel put_solid;
  PutPixel put_alpha;
  GetPixel get;
  FillSpan fill_solid;
  FillSpan fill_alpha;
  CopySpan copy_span;
};
extern PixelRoutines pixel_routines;

// The calling thread's context, or nullptr before its first use.
#if defined(_WIN32) && defined(__i386__)
// The platform's thread slots: the first 64 live in the thread's own block,
// which fs addresses, so the lookup is one load.
extern unsigned long context_slot;
inline DrawContext* thread_draw_context() {
  if (context_slot < 64) [[likely]]
    return reinterpret_cast<DrawContext*>(__readfsdword(0xE10 + context_slot * 4));
  return thread_draw_context_from_system();
}
#elif defined(_WIN32)
inline DrawContext* thread_draw_context() { return thread_draw_context_from_system(); }
#else
extern thread_local constinit DrawContext* context_pointer;
inline DrawContext* thread_draw_context() { return context_pointer; }
#endif
// Creates the thread's context or rebuilds it for the open mode.
DrawContext* rebuild_draw_context();

// The calling thread's context, rebuilt when a new mode has been opened.
// Plotting asks for it once per point, so the common case is inline.
inline DrawContext* get_draw_context() {
  DrawContext* context = thread_draw_context();
  if (!context || (screen_mode && context->mode_id != screen_mode->id)) [[unlikely]]
    return rebuild_draw_context();
  return context;
}

void set_draw_target_slow(DrawContext* context, void* target);
// Target nullptr: the screen's work page; otherwise an image buffer with a
// 32-byte (first word 7) or 4-byte header. An image target is recorded only
// together with the image flag, and forgotten whenever that flag is cleared,
// so a context with neither flag already has the screen as its target and
// the common case stores nothing (plotting comes here once per point).
inline void set_draw_target(DrawContext* context, void* target) {
  if (!target && !(context->flags & (CONTEXT_SETUP_PENDING | CONTEXT_IMAGE_TARGET))) [[likely]]
    return;
  set_draw_target_slow(context, target);
}
// Chooses the pixel routines and the fill and copy primitives.
void select_pixel_routines(int32_t bytes_per_pixel);
// The solid span fill for pixels of `bytes_per_pixel` (1, 2 or 4; anything
// else is taken as 4) on this processor, the one select_pixel_routines
// chooses for that size, whatever the drawing target is now: text output
// draws into the mode's pages with it.
FillSpan solid_span_fill(int32_t bytes_per_pixel);
// Solid or blending routines for `colour` in the context.
inline void select_colour_routines(DrawContext* context, uint32_t colour) {
  const bool blend = screen_mode && (screen_mode->flags & MODE_ALPHA_PIXELS) &&
                     context->target_bytes_per_pixel == 4 && (colour >> 24) != 0xFF;
  context->put_pixel = blend ? pixel_routines.put_alpha : pixel_routines.put_solid;
  context->fill_span = blend ? pixel_routines.fill_alpha : pixel_routines.fill_solid;
  context->get_pixel = pixel_routines.get;
}

inline void put_solid32(DrawContext* context, int32_t x, int32_t y, uint32_t colour) {
  reinterpret_cast<uint32_t*>(context->lines[y])[x] = colour;
}

// Blending of one 32-bit pixel: plain (stores the source alpha) and MMX
// (blends the alpha byte too). Exposed for tests.
uint32_t blend_plain(uint32_t source, uint32_t destination);
uint32_t blend_mmx(uint32_t source, uint32_t destination);

// MMX primitives (x86 builds only).
void mmx_fill_bytes(void* destination, int value, size_t count);
void mmx_copy_bytes(void* destination, const void* source, size_t count);
void mmx_fill_words16(void* address, uint32_t colour, int32_t count);
void mmx_fill_words32(void* address, uint32_t colour, int32_t count);
void mmx_blend_span(void* address, uint32_t colour, int32_t count);

}  // namespace gfx
