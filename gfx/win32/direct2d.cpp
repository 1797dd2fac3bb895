// The "Direct2D" display driver: on its window thread it binds a Direct2D
// render target to the window and, at each pass, copies the band of
// changed lines of the visible page into a bitmap of the image's size and
// draws that band. A shaped window (request flag 0x10) draws into a
// Direct3D 10.1 texture instead, whose contents go to UpdateLayeredWindow
// with magenta as the transparent colour key.
//
// Direct2D, Direct3D 10.1 and DXGI are loaded by name when needed, so the
// program starts where they are missing; the driver then refuses and the
// next one of the list is tried.
#include "gfx/win32/direct2d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/platform.h"
#include "gfx/win32/window.h"

namespace gfx::win32 {

const D2dFormat D2D_HWND_FORMATS[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
    {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
};

const D2dPlatform D2D_PLATFORM = {
    .hwnd_formats = D2D_HWND_FORMATS,
    .end_draw = [](ID2D1RenderTarget* target) { return target->EndDraw(); },
};
std::atomic<const D2dPlatform*> d2d_platform{&D2D_PLATFORM};

namespace {

const D2dPlatform& platform() { return *d2d_platform.load(); }

using D2D1CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*,
                                             void**);
using D3D10CreateDevice1Fn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT,
                                              D3D10_FEATURE_LEVEL1, UINT, ID3D10Device1**);
using CreateDXGIFactoryFn = HRESULT(WINAPI*)(REFIID, void**);

// The platform's interface identifiers.
constexpr GUID FACTORY_IID = {
    0x06152247, 0x6F50, 0x465A, {0x92, 0x45, 0x11, 0x8B, 0xFD, 0x3B, 0x60, 0x07}};
constexpr GUID HWND_TARGET_IID = {
    0x2CD90694, 0x12E2, 0x11DC, {0x9F, 0xED, 0x00, 0x11, 0x43, 0xA0, 0x55, 0xF9}};
constexpr GUID GDI_INTEROP_IID = {
    0xE0DB51C3, 0x6F77, 0x4BAE, {0xB3, 0xD5, 0xE4, 0x75, 0x09, 0xB3, 0x58, 0x38}};
constexpr GUID DXGI_SURFACE_IID = {
    0xCAFCB56C, 0x6AC3, 0x4889, {0xBF, 0x47, 0x9E, 0x23, 0xBB, 0xD2, 0x60, 0xEC}};
constexpr GUID DXGI_FACTORY_IID = {
    0x7B7166EC, 0x21C7, 0x44AE, {0xB2, 0x1A, 0xC9, 0xAE, 0x32, 0x1A, 0xE3, 0x69}};

// The platform's software render adapter, whose modes count only when no
// real adapter reports any.
constexpr UINT SOFTWARE_VENDOR = 0x1414;
constexpr UINT SOFTWARE_DEVICE = 0x8C;

// The most bytes of the framebuffer handed to the bitmap in one copy.
constexpr UINT32 COPY_SLICE_BYTES = 1 << 20;

constexpr COLORREF COLOUR_KEY = RGB(255, 0, 255);  // magenta: transparent in shaped windows
constexpr int32_t SHIFT_LEFT = 42, SHIFT_RIGHT = 54;

// True when every pixel of the lines from `top` up to `bottom` of a 32-bit
// page is black: zero in its colour bytes (the top byte is not shown; a
// page is cleared to 0xFF000000).
bool band_is_blank(const uint8_t* page, UINT32 top, UINT32 bottom, UINT32 pitch) {
  const auto* word = reinterpret_cast<const uint32_t*>(page + static_cast<size_t>(top) * pitch);
  const auto* end = reinterpret_cast<const uint32_t*>(page + static_cast<size_t>(bottom) * pitch);
  constexpr uint32_t COLOUR = 0x00FFFFFF;
  uint32_t seen = 0;
  // Four words at a time, with one test per line rather than per word.
  while (word != end && !(seen & COLOUR)) {
    const uint32_t* line_end = word + pitch / 4;
    for (; word + 4 <= line_end; word += 4) seen |= word[0] | word[1] | word[2] | word[3];
    for (; word != line_end; ++word) seen |= *word;
  }
  return !(seen & COLOUR);
}

void free_buffer(D2dState* state) {
  std::free(state->buffer);
  state->buffer = nullptr;
  state->blitter = nullptr;  // the converters and their buffer go together
  state->scaled_line = nullptr;
}

// A zero-filled conversion buffer of width x 4 x height bytes (the
// bitmap's lines); false when it cannot be had.
bool make_buffer(D2dState* state, D2D1_SIZE_U size) {
  const size_t pitch = static_cast<size_t>(size.width) * 4;
  const size_t lines = static_cast<size_t>(size.height);
  if (lines != 0 && pitch > SIZE_MAX / lines) return false;
  const size_t bytes = pitch * lines;
  state->buffer = static_cast<uint8_t*>(std::calloc(bytes != 0 ? bytes : 1, 1));
  return state->buffer != nullptr;
}

// The image's size (of the bitmap and the buffer), and the client area's
// (of what is drawn to).
D2D1_SIZE_U image_size() {
  return {static_cast<UINT32>(window_state.width), static_cast<UINT32>(window_state.height)};
}
D2D1_SIZE_U client_size() {
  return {static_cast<UINT32>(window_state.client_width),
          static_cast<UINT32>(window_state.client_height)};
}

// Direct2D measures in units of 1/96 inch, scaled by a target's or bitmap's
// DPI, which by default (0) is the desktop's: on a display scaled to 150%
// the picture would be drawn 1.5 times too large. At 96 DPI a unit is a
// pixel, whatever the desktop's DPI.
constexpr float PIXEL_DPI = 96.0f;

D2D1_BITMAP_PROPERTIES bitmap_properties(DXGI_FORMAT format) {
  return {{format, D2D1_ALPHA_MODE_IGNORE}, PIXEL_DPI, PIXEL_DPI};
}

void release_hwnd_target(D2dState* state) { release(state->created_target); }

void release_layered_target(D2dState* state) {
  release(state->gdi_target);
  release(state->surface);
  release(state->device);
  free_library(state->d3d_library);
}

// Everything a failed make_*_target made, so that the record holds no
// device object at all afterwards.
void release_device_objects(D2dState* state) {
  release(state->bitmap);
  release(state->target);
  release_hwnd_target(state);
  release_layered_target(state);
  free_buffer(state);
}

// The end of a make_*_target: the path's routines on success; otherwise no
// device object is left. 0 or -1.
int32_t device_made(D2dState* state, bool made, D2dReleaseDevice release, D2dMakeDevice recreate,
                    D2dPresent present) {
  if (!made) {
    release_device_objects(state);
    return -1;
  }
  state->release_device = release;
  state->recreate_device = recreate;
  state->present = present;
  return 0;
}

int32_t make_hwnd_target(D2dState* state, HWND window) {
  const ScreenMode* mode = screen_mode;
  if (!mode) return -1;
  D2D1_HWND_RENDER_TARGET_PROPERTIES window_properties = {};
  window_properties.hwnd = window;
  window_properties.pixelSize = client_size();
  window_properties.presentOptions = D2D1_PRESENT_OPTIONS_IMMEDIATELY;

  const D2dFormat* chosen = nullptr;
  for (const D2dFormat* format = platform().hwnd_formats; format && format->target; ++format) {
    D2D1_RENDER_TARGET_PROPERTIES properties = {};
    properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    properties.pixelFormat = {format->target, D2D1_ALPHA_MODE_IGNORE};
    properties.dpiX = properties.dpiY = PIXEL_DPI;
    properties.usage = D2D1_RENDER_TARGET_USAGE_NONE;
    properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
    ID2D1HwndRenderTarget* created = nullptr;
    if (SUCCEEDED(
            state->factory->CreateHwndRenderTarget(&properties, &window_properties, &created)) &&
        created) {
      state->created_target = created;
      chosen = format;
      break;
    }
  }
  if (!chosen) return -1;

  const D2D1_BITMAP_PROPERTIES properties = bitmap_properties(chosen->bitmap);
  const bool ok = [&] {
    // The bitmap has the client area's size: the image's, or that of the
    // window core's reduced image.
    if (FAILED(state->created_target->CreateBitmap(
            client_size(), nullptr, static_cast<UINT32>(window_state.client_width) * 4, &properties,
            &state->bitmap)) ||
        !state->bitmap)
      return false;
    const int32_t red_low = chosen->bitmap == DXGI_FORMAT_R8G8B8A8_UNORM ? 1 : 0;
    if (scaled()) {
      // The reduced image is B8G8R8A8 already; other orders take a copy.
      if (chosen->bitmap != DXGI_FORMAT_B8G8R8A8_UNORM) {
        state->scaled_line = select_line_converter(32, red_low);
        if (!state->scaled_line || !make_buffer(state, client_size())) return false;
      }
    } else if (chosen->bitmap != DXGI_FORMAT_B8G8R8A8_UNORM || mode->depth != 32 ||
               mode->line_repeat != 1) {
      // A 32-bit framebuffer is already a B8G8R8A8 bitmap, line for line;
      // anything else is converted into the buffer first.
      state->blitter = select_blitter(32, red_low);
      if (!state->blitter || !make_buffer(state, image_size())) return false;
    }
    void* queried = nullptr;
    if (FAILED(state->created_target->QueryInterface(HWND_TARGET_IID, &queried)) || !queried)
      return false;
    state->target = static_cast<ID2D1HwndRenderTarget*>(queried);
    // No frame is drawn yet: the window's first frame is the page's first
    // picture, and until then the window shows black (d2d_present). Under
    // Wine a frame still being presented while a new window takes its first
    // messages costs as much memory again as the window's pixels, for as long
    // as the window is open (docs/wine.md); by the time the page holds a
    // picture, those messages have been taken.
    return true;
  }();
  return device_made(state, ok, release_hwnd_target, make_hwnd_target, nullptr);
}

// Hands the whole target to the layered window; magenta pixels become
// holes.
void present_layered(D2dState* state) {
  const WindowState& w = window_state;
  HDC dc = nullptr;
  if (FAILED(state->gdi_target->GetDC(D2D1_DC_INITIALIZE_MODE_COPY, &dc)) || !dc) return;
  SIZE size = {w.width, w.height};
  POINT origin = {0, 0};
  state->update_layered_window(w.hwnd, nullptr, nullptr, &size, dc, &origin, COLOUR_KEY, nullptr,
                               ULW_COLORKEY);
  const RECT nothing_drawn = {0, 0, 0, 0};
  state->gdi_target->ReleaseDC(&nothing_drawn);
}

int32_t make_layered_target(D2dState* state, HWND) {
  const ScreenMode* mode = screen_mode;
  if (!mode) return -1;
  const WindowState& w = window_state;
  const bool ok = [&] {
    state->d3d_library = LoadLibraryA("d3d10_1.dll");
    const auto create_device =
        entry_point<D3D10CreateDevice1Fn>(state->d3d_library, "D3D10CreateDevice1");
    if (!create_device ||
        FAILED(create_device(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr,
                             D3D10_CREATE_DEVICE_SINGLETHREADED | D3D10_CREATE_DEVICE_BGRA_SUPPORT,
                             D3D10_FEATURE_LEVEL_10_0, D3D10_1_SDK_VERSION, &state->device)) ||
        !state->device)
      return false;

    D3D10_TEXTURE2D_DESC texture_description = {};
    texture_description.Width = static_cast<UINT>(w.width);
    texture_description.Height = static_cast<UINT>(w.height);
    texture_description.MipLevels = 1;
    texture_description.ArraySize = 1;
    texture_description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    texture_description.SampleDesc = {1, 0};
    texture_description.Usage = D3D10_USAGE_DEFAULT;
    texture_description.BindFlags = D3D10_BIND_RENDER_TARGET;
    texture_description.MiscFlags = D3D10_RESOURCE_MISC_GDI_COMPATIBLE;
    ID3D10Texture2D* texture = nullptr;
    if (FAILED(state->device->CreateTexture2D(&texture_description, nullptr, &texture)) || !texture)
      return false;
    void* surface = nullptr;
    const HRESULT queried = texture->QueryInterface(DXGI_SURFACE_IID, &surface);
    release(texture);  // the surface keeps it
    if (FAILED(queried) || !surface) return false;
    state->surface = static_cast<IDXGISurface*>(surface);

    D2D1_RENDER_TARGET_PROPERTIES properties = {};
    properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    properties.pixelFormat = {DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE_IGNORE};  // the surface's
    properties.dpiX = properties.dpiY = PIXEL_DPI;
    properties.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
    properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
    if (FAILED(state->factory->CreateDxgiSurfaceRenderTarget(state->surface, &properties,
                                                             &state->target)) ||
        !state->target)
      return false;

    const D2D1_BITMAP_PROPERTIES bitmap = bitmap_properties(DXGI_FORMAT_B8G8R8A8_UNORM);
    if (FAILED(state->target->CreateBitmap(image_size(), nullptr, static_cast<UINT32>(w.width) * 4,
                                           &bitmap, &state->bitmap)) ||
        !state->bitmap)
      return false;
    void* interop = nullptr;
    if (FAILED(state->target->QueryInterface(GDI_INTEROP_IID, &interop)) || !interop) return false;
    state->gdi_target = static_cast<ID2D1GdiInteropRenderTarget*>(interop);

    if (mode->depth < 24 || mode->line_repeat != 1) {
      state->blitter = select_blitter(32, 0);
      if (!state->blitter || !make_buffer(state, image_size())) return false;
    }
    state->update_layered_window =
        entry_point<UpdateLayeredWindowFn>(GetModuleHandleA("user32.dll"), "UpdateLayeredWindow");
    return state->update_layered_window != nullptr;
  }();
  return device_made(state, ok, release_layered_target, make_layered_target, present_layered);
}

}  // namespace

D2dState* d2d_state(HWND window) {
  if (!window) return nullptr;
  return static_cast<D2dState*>(GetPropA(window, MAKEINTATOM(D2D_STATE_PROPERTY)));
}

int32_t d2d_start() {
  WindowState& w = window_state;
  if (!screen_mode) return -1;

  HMODULE library = LoadLibraryA("d2d1.dll");
  const auto create_factory = entry_point<D2D1CreateFactoryFn>(library, "D2D1CreateFactory");
  D2D1_FACTORY_OPTIONS options = {D2D1_DEBUG_LEVEL_NONE};
  void* made_factory = nullptr;
  if (!create_factory ||
      FAILED(create_factory(D2D1_FACTORY_TYPE_SINGLE_THREADED, FACTORY_IID, &options,
                            &made_factory)) ||
      !made_factory) {
    free_library(library);
    return -1;
  }
  auto* factory = static_cast<ID2D1Factory*>(made_factory);
  // What start has made so far, released when a later step fails.
  auto give_up = [&] {
    destroy_driver_window();
    restore_display_mode();
    release(factory);
    free_library(library);
    return -1;
  };

  const DWORD style = full_screen() ? WS_POPUP : windowed_style(w.flags);
  DWORD extended_style = 0;
  if (full_screen()) {
    // The display may have the size but not the frequency.
    if (!change_to_full_screen(Frequency::asked) && !change_to_full_screen(Frequency::any))
      return give_up();
  } else if (w.flags & REQUEST_SHAPED) {
    extended_style = WS_EX_LAYERED;
  }
  if (make_window(style, extended_style, place_window(style)) != 0) return give_up();
  take_refresh_rate();

  // Key state stays current through a procedure in front of the core's.
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongA(w.hwnd, GWL_WNDPROC, reinterpret_cast<LONG>(d2d_window_proc)));

  auto* state = static_cast<D2dState*>(std::calloc(1, sizeof(D2dState)));
  if (!state) return give_up();
  state->old_window_proc = previous;
  state->library = library;
  state->factory = factory;
  for (int32_t row = 0; ScancodeVkTable[row].scan_code != 0; ++row) {
    state->key_rows[ScancodeVkTable[row].first_vk] = static_cast<uint8_t>(row);
    if (ScancodeVkTable[row].second_vk != 0)
      state->key_rows[ScancodeVkTable[row].second_vk] = static_cast<uint8_t>(row);
  }
  if (!SetPropA(w.hwnd, MAKEINTATOM(D2D_STATE_PROPERTY), state)) {
    std::free(state);
    return give_up();
  }

  const int32_t made = (w.flags & REQUEST_SHAPED) ? make_layered_target(state, w.hwnd)
                                                  : make_hwnd_target(state, w.hwnd);
  if (made != 0) {
    give_up();  // destroys the window first: its messages still find the record
    std::free(state);
    return -1;
  }
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  return 0;
}

namespace {

// The end of a frame: a frame that was not shown leaves every line due for
// the next pass; a lost target is made anew (on failure the record holds no
// target, and a later pass tries again).
void finish_frame(D2dState* state, ScreenMode& mode, HRESULT result) {
  const WindowState& w = window_state;
  if (w.height > 0) fill_bytes(mode.dirty, FAILED(result) ? 1 : 0, static_cast<size_t>(w.height));
  if (SUCCEEDED(result) && !state->page_copied) {
    state->page_copied = true;
    state->redraw_at =
        (GetTickCount() + first_frame_redraw_ms(w.client_width, w.client_height)) | 1;  // never 0
  }
  if (result == D2DERR_TARGET_LOST) {
    release(state->bitmap);
    state->copied_top = state->copied_bottom = 0;
    release(state->target);
    state->release_device(state);
    free_buffer(state);
    state->recreate_device(state, w.hwnd);
  }
}

// Adds the lines [top, bottom) to the run of lines the bitmap holds: joined
// when they touch it, in its place when they are the longer run.
void note_copied_lines(D2dState* state, UINT32 top, UINT32 bottom) {
  UINT32& held_top = state->copied_top;
  UINT32& held_bottom = state->copied_bottom;
  if (held_top < held_bottom && top <= held_bottom && bottom >= held_top) {
    held_top = std::min(held_top, top);
    held_bottom = std::max(held_bottom, bottom);
  } else if (bottom - top > held_bottom - held_top) {
    held_top = top;
    held_bottom = bottom;
  }
}

// A pass's presentation, with the lock held: the band of changed lines
// copied from the page into the bitmap and drawn.
void d2d_present(ScreenMode& mode, Band band) {
  const WindowState& w = window_state;
  HWND window = w.hwnd;
  D2dState* state = d2d_state(window);
  if (!state || !mode.dirty) return;
  // After a lost target whose objects could not be made anew there is
  // nothing to draw with: the lines stay due until they can be.
  if (!state->target && (!state->recreate_device || state->recreate_device(state, window) != 0))
    return;

  const int32_t height = mode.height;
  // A window smaller than the image draws the window core's reduced image:
  // its rows are the bitmap's lines.
  const bool reduced = scaled();
  const auto window_lines =
      static_cast<UINT32>(reduced ? w.client_height : height * mode.line_repeat);
  // Wine can lose the first frames that a new window shows through its
  // target, and then asks for no repaint (docs/wine.md): a moment after the
  // first frame with the page's pixels, the whole window is drawn once more.
  // A bitmap that holds every line is drawn as it is; one that does not has
  // every line copied again.
  bool redraw = false;
  if (state->redraw_at != 0 && static_cast<LONG>(GetTickCount() - state->redraw_at) >= 0) {
    state->redraw_at = 0;
    redraw = true;
    if ((state->copied_top != 0 || state->copied_bottom < window_lines) && w.height > 0) {
      fill_bytes(mode.dirty, 1, static_cast<size_t>(w.height));
      band = {0, height - 1};
    }
  }
  // The band of lines copied from the page (empty for a redraw alone), and
  // what is drawn: the band, or the whole window for a redraw.
  UINT32 top, bottom;
  const uint8_t* source = mode.visible_buffer;
  if (reduced) {
    const DownscaleRows rows = update_scaled(mode, band);
    top = rows.empty() ? window_lines : static_cast<UINT32>(rows.first);
    bottom = rows.empty() ? window_lines : static_cast<UINT32>(rows.last + 1);
    source = reinterpret_cast<const uint8_t*>(w.scale.pixels);
  } else {
    top = static_cast<UINT32>((band.empty() ? height : band.first) * mode.line_repeat);
    bottom = static_cast<UINT32>((band.empty() ? height : band.last + 1) * mode.line_repeat);
  }
  const bool lines_due = top < bottom;
  if (!lines_due && !redraw) return;
  const UINT32 width = static_cast<UINT32>(reduced ? w.client_width : w.width);
  const UINT32 pitch = width * 4;
  const D2D1_RECT_F drawn = {0.0f, static_cast<float>(redraw ? 0 : top), static_cast<float>(width),
                             static_cast<float>(redraw ? window_lines : bottom)};
  // A new window asks for its first frames before the program has drawn
  // anything, while its page is still black. Until a frame with the page's
  // pixels has been shown, such a band is not drawn at all: a window with no
  // frame yet shows black, and every frame presented costs Wine the whole
  // window (docs/wine.md) while the program waits for the lock to draw its
  // picture. Only for a 32-bit page shown as it is, or a reduced image,
  // whose zero colour bytes are black.
  if (!state->page_copied && (reduced || !state->blitter) && !state->present && lines_due &&
      band_is_blank(source, top, bottom, pitch)) {
    fill_bytes(mode.dirty, 0, static_cast<size_t>(height));
    return;
  }
  if (reduced && state->scaled_line && lines_due) {
    for (UINT32 line = top; line < bottom; ++line)
      state->scaled_line(state->buffer + static_cast<size_t>(line) * pitch,
                         source + static_cast<size_t>(line) * pitch, static_cast<int32_t>(width));
    source = state->buffer;
  } else if (state->blitter && lines_due) {
    state->blitter(state->buffer, static_cast<int32_t>(pitch));
    source = state->buffer;
  }
  // The band reaches the bitmap a slice at a time: Wine's Direct3D keeps a
  // copy of the pixels of each copy until its own thread has uploaded them
  // (docs/wine.md), and a whole band of a large picture would, for that
  // moment, take as much memory again as the picture.
  const UINT32 slice = std::max<UINT32>(1, static_cast<UINT32>(COPY_SLICE_BYTES / pitch));
  bool copied = true;
  for (UINT32 line = top; line < bottom; line += slice) {
    const D2D1_RECT_U part = {0, line, width, std::min(bottom, line + slice)};
    copied &= SUCCEEDED(
        state->bitmap->CopyFromMemory(&part, source + static_cast<size_t>(line) * pitch, pitch));
  }
  if (copied && top < bottom) note_copied_lines(state, top, bottom);
  state->target->BeginDraw();
  state->target->DrawBitmap(state->bitmap, &drawn, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                            &drawn);
  if (state->present) state->present(state);
  finish_frame(state, mode, platform().end_draw(state->target));
}

}  // namespace

void d2d_paint() {
  lock();
  if (ScreenMode* mode = screen_mode) d2d_present(*mode, changed_band(*mode));
  unlock();
}

void d2d_stop() {
  WindowState& w = window_state;
  // Harmless on a stopped driver: the window core stops it again after the
  // window thread has done so on its way out.
  if (!w.hwnd) return;
  D2dState* state = d2d_state(w.hwnd);
  // Its last messages still find the record; a window of another thread
  // stays, with its record, for the stop that its own thread makes.
  if (!destroy_driver_window()) return;
  restore_display_mode();
  if (!state) return;
  release(state->bitmap);
  release(state->target);
  if (state->release_device) state->release_device(state);
  release(state->factory);
  free_library(state->library);
  free_buffer(state);
  std::free(state);
}

LRESULT CALLBACK d2d_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  D2dState* state = d2d_state(window);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  // Read first: the core's procedure may stop the driver (Alt+Enter), which
  // releases the record.
  const WNDPROC next = state->old_window_proc;

  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
      message == WM_SYSKEYUP) {
    const uint8_t down = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? 1 : 0;
    ScreenMode* mode = screen_mode;
    if (mode && mode->key_state) {
      lock();
      uint8_t* key_state = mode->key_state;
      if (wparam == VK_SHIFT) {
        // Both Shift keys report the same virtual key.
        key_state[SHIFT_LEFT] = key_state[SHIFT_RIGHT] = down;
      } else if (wparam < 256) {
        const ScancodeVkRow& row = ScancodeVkTable[state->key_rows[wparam]];
        const bool has_row =
            row.first_vk == wparam || (row.second_vk != 0 && row.second_vk == wparam);
        if (has_row) {
          const int32_t other = row.first_vk == wparam ? row.second_vk : row.first_vk;
          // A key shared with the keypad: bit 7 for this key, bit 0 for the
          // other one while it is held.
          key_state[row.scan_code] =
              other == 0
                  ? down
                  : static_cast<uint8_t>((down * 0x80) | ((GetKeyState(other) & 0x8000) ? 1 : 0));
        }
      }
      unlock();
    }
  }
  return CallWindowProcA(next, window, message, wparam, lparam);
}

uint32_t* d2d_list_modes(int32_t, int32_t* count) {
  if (count) *count = 0;
  HMODULE library = LoadLibraryA("dxgi.dll");
  const auto create_factory = entry_point<CreateDXGIFactoryFn>(library, "CreateDXGIFactory");
  void* made = nullptr;
  if (!create_factory || FAILED(create_factory(DXGI_FACTORY_IID, &made)) || !made) {
    free_library(library);
    return nullptr;
  }
  auto* factory = static_cast<IDXGIFactory*>(made);

  // The modes of real adapters, and of the software adapter.
  ModeList real, software;

  IDXGIAdapter* adapter = nullptr;
  for (UINT i = 0; !real.has_entries() && SUCCEEDED(factory->EnumAdapters(i, &adapter)); ++i) {
    DXGI_ADAPTER_DESC description = {};
    if (FAILED(adapter->GetDesc(&description))) {
      release(adapter);
      continue;
    }
    ModeList& list =
        description.VendorId == SOFTWARE_VENDOR && description.DeviceId == SOFTWARE_DEVICE
            ? software
            : real;
    IDXGIOutput* output = nullptr;
    for (UINT j = 0; !real.has_entries() && SUCCEEDED(adapter->EnumOutputs(j, &output)); ++j) {
      for (DXGI_FORMAT format : {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}) {
        UINT modes = 0;
        if (FAILED(
                output->GetDisplayModeList(format, DXGI_ENUM_MODES_INTERLACED, &modes, nullptr)) ||
            modes == 0)
          continue;
        auto* descriptions =
            static_cast<DXGI_MODE_DESC*>(std::calloc(modes, sizeof(DXGI_MODE_DESC)));
        if (descriptions && SUCCEEDED(output->GetDisplayModeList(format, DXGI_ENUM_MODES_INTERLACED,
                                                                 &modes, descriptions)))
          for (UINT m = 0; m < modes; ++m) list.add(descriptions[m].Width, descriptions[m].Height);
        std::free(descriptions);
        break;
      }
      release(output);
    }
    release(adapter);
  }
  release(factory);
  free_library(library);

  return (real.has_entries() ? real : software).take(count);
}

namespace {

// Direct2D needs Windows 6 or later (the major version in the low byte).
int32_t d2d_prepare(int32_t) { return (GetVersion() & 0xFF) <= 5 ? -1 : 0; }

const WindowPresenter d2d_presenter = {
    .refused_flags = REQUEST_OPENGL,
    .open = d2d_prepare,
    .start = d2d_start,
    .stop = d2d_stop,
    .present = d2d_present,
    .paint = d2d_paint,
    .schedule = Schedule::message_wait,
};

}  // namespace

const gfx::DisplayDriver direct2d_driver = {
    .name = "Direct2D",
    .open = window_open<d2d_presenter>,
    .close = window_close,
    .lock = lock,
    .unlock = unlock,
    .set_palette = set_palette,
    .wait_vsync = wait_vsync,
    .get_mouse = get_mouse,
    .set_mouse = set_mouse,
    .set_window_title = set_window_title,
    .set_window_pos = set_window_pos,
    .list_modes = d2d_list_modes,
};

}  // namespace gfx::win32
