// The "GDI" display driver: the framebuffer (or a converted copy of it) is
// described by a device-independent bitmap header, and the window thread
// copies the band of changed lines to the window about every 10 ms.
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
static_assert(sizeof(DEVMODEA) == 156);

struct GdiState {
  BITMAPINFO* header;
  uint8_t* buffer;  // the converted display image; nullptr when shown unconverted
  HPALETTE palette;
  int32_t display_mode_changed;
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

  MONITORINFOEXA monitor = {};
  bool have_device = false;
  if (w.get_monitor_info && w.monitor) {
    monitor.cbSize = sizeof monitor;
    have_device = w.get_monitor_info(w.monitor, reinterpret_cast<MONITORINFO*>(&monitor)) != 0;
  }
  const RECT& area = monitor.rcMonitor;

  int32_t made;
  if (w.flags & WINDOW_FULL_SCREEN) {
    DEVMODEA display = full_screen_display_mode();
    if (change_display(have_device ? monitor.szDevice : nullptr, &display, CDS_FULLSCREEN) !=
        DISP_CHANGE_SUCCESSFUL)
      return -1;
    gdi.display_mode_changed = 1;
    made = make_window(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, have_device ? area.left : 0,
                       have_device ? area.top : 0, w.width, w.height);
  } else {
    const DWORD style = windowed_style(w.flags);
    DWORD extended_style = 0;
    if (w.flags & WINDOW_SHAPED) {
      extended_style = WS_EX_LAYERED;
      if (w.version < 0x500) return -1;
    }
    RECT outer = {0, 0, w.width, w.height};
    AdjustWindowRect(&outer, style, FALSE);
    const int32_t outer_width = outer.right - outer.left;
    const int32_t outer_height = outer.bottom - outer.top;
    const POINT at = centred_window_position(outer_width, outer_height);
    made = make_window(style, extended_style, at.x, at.y, outer_width, outer_height);
  }
  if (made != 0) return -1;

  if (w.flags & WINDOW_SHAPED) {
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

  // The framebuffer is shown as it is when it already has the bitmap
  // layout; otherwise a blitter converts it into the buffer.
  const bool bitmap_layout = w.width % 4 == 0 && mode->line_repeat <= 1;
  switch (w.depth) {
    case 8:
      if (!bitmap_layout && !(w.blitter = select_blitter(8, 0))) return -1;
      break;
    case 16:
      // A 16-bit BI_RGB bitmap is 5-5-5; the framebuffer is 5-6-5.
      if (!(w.blitter = select_blitter(15, 0))) return -1;
      break;
    case 32:
      if (w.flags & WINDOW_SHAPED)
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

  HDC dc = GetDC(w.hwnd);
  // 0 and 1 both stand for the hardware's default rate: no rate known.
  const int32_t rate = GetDeviceCaps(dc, VREFRESH);
  mode->refresh_rate = rate > 1 ? rate : 0;

  const size_t palette_bytes = sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY);
  if (auto* logical = static_cast<LOGPALETTE*>(std::malloc(palette_bytes))) {
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    std::memcpy(logical->palPalEntry, w.palette, sizeof w.palette);
    gdi.palette = CreatePalette(logical);
    std::free(logical);
  }

  ReleaseDC(w.hwnd, dc);
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  return 0;
}

// One pass: the palette if it changed, then the band from the first to the
// last changed line (unchanged lines between them included).
void present(ScreenMode* mode) {
  WindowState& w = window_state;
  const int32_t repeat = mode->line_repeat;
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

  const uint8_t* dirty = mode->dirty;
  const int32_t height = mode->height;
  int32_t top = 0;
  while (top < height && !dirty[top]) ++top;
  if (top < height) {
    int32_t bottom = height - 1;
    while (!dirty[bottom]) --bottom;
    int32_t first, lines;
    const uint8_t* rows;
    if (w.blitter) {
      const int32_t pitch = buffer_pitch(*mode);
      w.blitter(gdi.buffer, pitch);
      first = top * repeat;
      lines = (bottom - top + 1) * repeat;
      rows = gdi.buffer + static_cast<size_t>(pitch) * static_cast<size_t>(first);
    } else {
      first = top;
      lines = bottom - top + 1;
      rows = mode->visible_buffer + static_cast<size_t>(mode->pitch) * static_cast<size_t>(top);
    }
    SetDIBitsToDevice(dc, 0, first, static_cast<DWORD>(w.width), static_cast<DWORD>(lines), 0, 0, 0,
                      static_cast<UINT>(lines), rows, gdi.header, DIB_RGB_COLORS);
    if (w.version < 0x500) {
      const RECT band = {0, first, w.width, first + lines};
      InvalidateRect(w.hwnd, &band, FALSE);
    }
  }
  ReleaseDC(w.hwnd, dc);
}

void gdi_update_loop(HANDLE ready_event) {
  WindowState& w = window_state;
  SetEvent(ready_event);
  w.is_active = 1;
  while (w.is_running == 1) {
    lock();
    ScreenMode* mode = screen_mode;
    if (mode) {
      // Without a window (a failed restart) nothing is shown, but the flags
      // are cleared all the same.
      if (can_present(mode)) present(mode);
      if (mode->dirty && w.height > 0) fill_bytes(mode->dirty, 0, static_cast<size_t>(w.height));
      if (w.is_active) update_key_state();
    }
    drain_messages();
    unlock();
    Sleep(10);
  }
}

void gdi_stop();

// The thread stops the driver before it ends, its start failed or not: a
// window can only be destroyed by the thread that made it, and one that goes
// down with its thread leaves its surface behind.
unsigned __stdcall gdi_thread(void* ready_event) {
  if (gdi_start() == 0) gdi_update_loop(static_cast<HANDLE>(ready_event));
  gdi_stop();
  return 1;
}

// The whole image as last converted (nothing is converted here).
void gdi_paint() {
  WindowState& w = window_state;
  ScreenMode* mode = screen_mode;
  if (!can_present(mode)) return;
  const uint8_t* rows = w.blitter ? gdi.buffer : mode->visible_buffer;
  HDC dc = GetDC(w.hwnd);
  if (gdi.palette) {
    SelectPalette(dc, gdi.palette, FALSE);
    RealizePalette(dc);
  }
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w.width), static_cast<DWORD>(w.height), 0, 0, 0,
                    static_cast<UINT>(w.height), rows, gdi.header, DIB_RGB_COLORS);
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
  if (gdi.display_mode_changed) {
    gdi.display_mode_changed = 0;
    ChangeDisplaySettingsA(nullptr, 0);
  }
  if (gdi.palette) {
    DeleteObject(gdi.palette);
    gdi.palette = nullptr;
  }
}

int32_t gdi_open(const char* title, int32_t width, int32_t height, int32_t depth,
                 int32_t refresh_rate, int32_t flags) {
  std::memset(&window_state, 0, sizeof window_state);
  if (flags & WINDOW_OPENGL) return -1;
  window_state.start = gdi_start;
  window_state.stop = gdi_stop;
  window_state.paint = gdi_paint;
  window_state.thread_proc = gdi_thread;
  return window_start(title, width, height, depth < 8 ? 8 : depth, refresh_rate, flags);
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
  uint32_t* modes = nullptr;
  int32_t found = 0;
  DEVMODEA display = {};
  display.dmSize = sizeof display;
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &display); ++i) {
    if (!same_depth(static_cast<int32_t>(display.dmBitsPerPel), depth)) continue;
    auto* grown = static_cast<uint32_t*>(
        std::realloc(modes, (static_cast<size_t>(found) + 1) * sizeof(uint32_t)));
    if (!grown) break;
    modes = grown;
    modes[found++] = (display.dmPelsWidth << 16) | (display.dmPelsHeight & 0xFFFF);
  }
  if (count) *count = found;
  return modes;
}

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
    "GDI",     gdi_open,  window_close,     lock,           unlock,         set_palette, wait_vsync,
    get_mouse, set_mouse, set_window_title, set_window_pos, gdi_list_modes, nullptr,     nullptr,
};

}  // namespace gfx::win32
