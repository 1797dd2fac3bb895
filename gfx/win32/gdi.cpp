// The "GDI" display driver: the framebuffer (or a converted copy of it) is
// described by a device-independent bitmap header, and each pass of the
// window thread copies the band of changed lines to the window with
// SetDIBitsToDevice. A window smaller than the image shows the window
// core's reduced image (32-bit, the client area's size) the same way.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "gfx/blit.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"

namespace gfx::win32 {

namespace {

// A BITMAPINFOHEADER followed by 256 colour-table entries and 4 spare bytes.
constexpr size_t HEADER_BYTES = 1068;
static_assert(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 4 == HEADER_BYTES);

struct GdiState {
  BITMAPINFO* header;
  uint8_t* buffer;  // the converted display image; nullptr when shown unconverted
  HPALETTE palette;
};

GdiState gdi = {};

// Lines of the conversion buffer start on 4-byte boundaries, as the bitmap
// calls require.
int32_t buffer_pitch(const ScreenMode& mode) { return (mode.pitch + 3) & ~3; }

// Everything a presentation needs exists (after a failed restart on a
// full-screen switch some of it may not).
bool can_present(const ScreenMode* mode) {
  const WindowState& w = window_state;
  return mode && w.hwnd && gdi.header && (!w.blitter || gdi.buffer);
}

int32_t gdi_start() {
  WindowState& w = window_state;
  gdi.header = nullptr;
  gdi.buffer = nullptr;
  gdi.palette = nullptr;
  w.blitter = nullptr;
  ScreenMode* mode = screen_mode;
  if (!mode) return -1;

  DWORD style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  DWORD extended_style = 0;
  if (full_screen()) {
    if (!change_to_full_screen(Frequency::asked)) return -1;
  } else {
    style = windowed_style(w.flags);
    if (w.flags & REQUEST_SHAPED) {
      extended_style = WS_EX_LAYERED;
      if (w.version < 0x500) return -1;
    }
  }
  if (make_window(style, extended_style, place_window(style)) != 0) return -1;

  if (w.flags & REQUEST_SHAPED) {
    if (!w.set_layered_window_attributes) return -1;
    w.set_layered_window_attributes(w.hwnd, w.depth <= 8 ? 0 : RGB(255, 0, 255), 0, LWA_COLORKEY);
  }

  gdi.header = static_cast<BITMAPINFO*>(std::calloc(1, HEADER_BYTES));
  if (!gdi.header) return -1;
  BITMAPINFOHEADER& info = gdi.header->bmiHeader;
  info.biSize = sizeof info;
  info.biWidth = w.width;
  info.biHeight = -w.height;  // the first line of the bits is the top of the image
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(w.depth);
  info.biCompression = BI_RGB;
  info.biClrUsed = 256;
  if (scaled()) {
    // The reduced image is 32-bit whatever the mode, the client area's size.
    info.biWidth = w.client_width;
    info.biHeight = -w.client_height;
    info.biBitCount = 32;
    info.biClrUsed = 0;
  }

  // The framebuffer is shown as it is when it already has the bitmap
  // layout; otherwise a blitter converts it into the buffer.
  const bool bitmap_layout = w.width % 4 == 0 && mode->line_repeat <= 1;
  switch (scaled() ? 0 : w.depth) {
    case 0:
      break;  // the reduced image is shown as it is
    case 8:
      if (!bitmap_layout && !(w.blitter = select_blitter(8, 0))) return -1;
      break;
    case 16:
      // A 16-bit BI_RGB bitmap is 5-5-5; the framebuffer is 5-6-5.
      if (!(w.blitter = select_blitter(15, 0))) return -1;
      break;
    case 32:
      if (w.flags & REQUEST_SHAPED)
        w.blitter = copy_clear_alpha;
      else if (!bitmap_layout && !(w.blitter = select_blitter(32, 0)))
        return -1;
      break;
    default:
      return -1;
  }
  if (w.blitter) {
    const size_t bytes = static_cast<size_t>((w.width + 3) & ~3) * static_cast<size_t>(w.height) *
                         static_cast<size_t>(mode->bytes_per_pixel);
    gdi.buffer = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!gdi.buffer) return -1;
  }

  take_refresh_rate();

  const size_t palette_bytes = sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY);
  if (auto* logical = static_cast<LOGPALETTE*>(std::malloc(palette_bytes))) {
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    std::memcpy(logical->palPalEntry, w.palette, sizeof w.palette);
    gdi.palette = CreatePalette(logical);
    std::free(logical);
  }

  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  return 0;
}

// The palette if it changed, then the band of changed lines.
void show(ScreenMode& mode, Band band) {
  WindowState& w = window_state;
  HDC dc = GetDC(w.hwnd);

  if (w.palette_changed) {
    RGBQUAD* table = gdi.header->bmiColors;
    for (int i = 0; i < 256; ++i) {
      table[i].rgbRed = w.palette[i].peRed;
      table[i].rgbGreen = w.palette[i].peGreen;
      table[i].rgbBlue = w.palette[i].peBlue;
    }
    if (gdi.palette) {
      SetPaletteEntries(gdi.palette, 0, 256, w.palette);
      SelectPalette(dc, gdi.palette, FALSE);
      RealizePalette(dc);
    }
    w.palette_changed = 0;
  }

  // The lines to copy, client rows first to first + lines - 1: of the
  // reduced image, of the converted copy, or of the page itself.
  int32_t first = 0, lines = 0;
  const void* rows = nullptr;
  if (scaled()) {
    const DownscaleRows reduced = update_scaled(mode, band);
    first = reduced.first;
    lines = reduced.last - reduced.first + 1;
    rows = w.scale.pixels + static_cast<size_t>(first) * static_cast<size_t>(w.client_width);
  } else if (!band.empty()) {
    if (w.blitter) {
      const int32_t pitch = buffer_pitch(mode);
      w.blitter(gdi.buffer, pitch);
      first = band.first * mode.line_repeat;
      lines = (band.last - band.first + 1) * mode.line_repeat;
      rows = gdi.buffer + static_cast<size_t>(pitch) * static_cast<size_t>(first);
    } else {
      first = band.first;
      lines = band.last - band.first + 1;
      rows = mode.visible_buffer + static_cast<size_t>(mode.pitch) * static_cast<size_t>(first);
    }
  }
  if (lines > 0) {
    SetDIBitsToDevice(dc, 0, first, static_cast<DWORD>(w.client_width), static_cast<DWORD>(lines),
                      0, 0, 0, static_cast<UINT>(lines), rows, gdi.header, DIB_RGB_COLORS);
    if (w.version < 0x500) {
      const RECT shown = {0, first, w.client_width, first + lines};
      InvalidateRect(w.hwnd, &shown, FALSE);
    }
  }
  ReleaseDC(w.hwnd, dc);
}

// Without a window (a failed restart) nothing is shown, but the flags are
// cleared all the same.
void gdi_present(ScreenMode& mode, Band band) {
  const WindowState& w = window_state;
  if (can_present(&mode)) show(mode, band);
  if (mode.dirty && w.height > 0) fill_bytes(mode.dirty, 0, static_cast<size_t>(w.height));
}

// The whole image as last converted (nothing is converted here).
void gdi_paint() {
  WindowState& w = window_state;
  ScreenMode* mode = screen_mode;
  if (!can_present(mode)) return;
  const void* rows = scaled()    ? static_cast<const void*>(w.scale.pixels)
                     : w.blitter ? gdi.buffer
                                 : mode->visible_buffer;
  HDC dc = GetDC(w.hwnd);
  if (gdi.palette) {
    SelectPalette(dc, gdi.palette, FALSE);
    RealizePalette(dc);
  }
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w.client_width),
                    static_cast<DWORD>(w.client_height), 0, 0, 0,
                    static_cast<UINT>(w.client_height), rows, gdi.header, DIB_RGB_COLORS);
  InvalidateRect(w.hwnd, nullptr, FALSE);
  ReleaseDC(w.hwnd, dc);
}

void gdi_stop() {
  WindowState& w = window_state;
  std::free(gdi.buffer);
  gdi.buffer = nullptr;
  w.blitter = nullptr;  // the blitter and its buffer go together
  std::free(gdi.header);
  gdi.header = nullptr;
  destroy_driver_window();
  restore_display_mode();
  if (gdi.palette) {
    DeleteObject(gdi.palette);
    gdi.palette = nullptr;
  }
}

// 15 and 16 bits, and 24 and 32 bits, count as the same depth.
bool same_depth(int32_t a, int32_t b) {
  if (a == 15) a = 16;
  if (b == 15) b = 16;
  if (a == 24) a = 32;
  if (b == 24) b = 32;
  return a == b;
}

uint32_t* gdi_list_modes(int32_t depth, int32_t* count) {
  return list_display_settings(depth, same_depth, count);
}

const WindowPresenter gdi_presenter = {
    .refused_flags = REQUEST_OPENGL,
    .start = gdi_start,
    .stop = gdi_stop,
    .present = gdi_present,
    .paint = gdi_paint,
    .read_keys = update_key_state,
    .schedule = Schedule::locked_pass,
};

}  // namespace

void copy_clear_alpha(uint8_t* display, int32_t display_pitch) {
  const ScreenMode* mode = screen_mode;
  const uint8_t* source = mode->visible_buffer;
  const int32_t repeat = mode->line_repeat < 1 ? 1 : mode->line_repeat;
  for (int32_t y = 0; y < mode->height; ++y) {
    if (mode->dirty[y]) {
      // Every framebuffer line fills its `repeat` display lines, as the
      // band that the update loop presents expects.
      for (int32_t r = 0; r < repeat; ++r) {
        const auto* in = reinterpret_cast<const uint32_t*>(source);
        auto* out =
            reinterpret_cast<uint32_t*>(display + static_cast<ptrdiff_t>(r) * display_pitch);
        for (int32_t x = 0; x < mode->width; ++x) out[x] = in[x] & 0x00FFFFFFu;
      }
    }
    display += static_cast<ptrdiff_t>(repeat) * display_pitch;
    source += mode->pitch;
  }
}

const gfx::DisplayDriver gdi_driver = {
    .name = "GDI",
    .open = window_open<gdi_presenter>,
    .close = window_close,
    .lock = lock,
    .unlock = unlock,
    .set_palette = set_palette,
    .wait_vsync = wait_vsync,
    .get_mouse = get_mouse,
    .set_mouse = set_mouse,
    .set_window_title = set_window_title,
    .set_window_pos = set_window_pos,
    .list_modes = gdi_list_modes,
};

}  // namespace gfx::win32
