// The "DirectX" display driver: DirectDraw presents the framebuffer and
// DirectInput reads the keyboard, both loaded by name when the driver
// starts. In full screen the driver owns the display, sets a display mode
// of the framebuffer's size (or the next larger standard height, the image
// centred) and converts straight into the visible surface; in a window it
// converts into an off-screen surface and copies that to the client area
// every pass (a window smaller than the image gets the window core's reduced
// image instead, in a surface of the client area's size). Lost surfaces are
// restored, and a display mode changed under the driver makes it start again.
#include "gfx/win32/ddraw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "gfx/blit.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/platform.h"
#include "gfx/win32/window.h"

namespace gfx::win32 {

DdrawState ddraw_state;
DdrawStats ddraw_stats;

const DdrawPlatform DDRAW_PLATFORM = {
    .set_display_mode =
        [](IDirectDraw2* ddraw, DWORD width, DWORD height, DWORD depth, DWORD refresh_rate,
           DWORD flags) {
          return ddraw->SetDisplayMode(width, height, depth, refresh_rate, flags);
        },
    .primary_lost = [](IDirectDrawSurface* primary) { return primary->IsLost(); },
    .restore_primary = [](IDirectDrawSurface* primary) { return primary->Restore(); },
    .lock_back =
        [](IDirectDrawSurface* back, DDSURFACEDESC* surface) {
          return back->Lock(nullptr, surface, DDLOCK_WAIT, nullptr);
        },
    .present =
        [](IDirectDrawSurface* primary, RECT* destination, IDirectDrawSurface* back, RECT* source) {
          return primary->Blt(destination, back, source, DDBLT_WAIT, nullptr);
        },
    .clear =
        [](IDirectDrawSurface* primary) {
          DDBLTFX fill = {};
          fill.dwSize = sizeof fill;
          fill.dwFillColor = 0;
          return primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
        },
    .restore_display_mode = [](IDirectDraw2* ddraw) { return ddraw->RestoreDisplayMode(); },
    .wait_vertical_blank =
        [](IDirectDraw2* ddraw) {
          return ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
        },
    .read_keyboard =
        [](IDirectInputDeviceA* keyboard, uint8_t (&state)[256]) {
          return keyboard->GetDeviceState(sizeof state, state);
        },
    .acquire_keyboard = [](IDirectInputDeviceA* keyboard) { return keyboard->Acquire(); },
};
std::atomic<const DdrawPlatform*> ddraw_platform{&DDRAW_PLATFORM};

namespace {

const DdrawPlatform& platform() { return *ddraw_platform.load(); }

static_assert(sizeof(DDSURFACEDESC) == 108);
static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(sizeof(DDBLTFX) == 100);
static_assert(sizeof(DIDATAFORMAT) == 24);
static_assert(sizeof(DIOBJECTDATAFORMAT) == 16);
static_assert(sizeof(FLASHWINFO) == 20);

constexpr GUID DIRECTDRAW2_ID = {
    0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
constexpr GUID SYSTEM_KEYBOARD_ID = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID KEY_OBJECT_ID = {
    0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

constexpr int32_t STANDARD_HEIGHTS[] = {240, 480, 600, 768, 1024};
constexpr DWORD FULL_SCREEN_LEVEL = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE;
constexpr DWORD DIRECTINPUT_VERSION_3 = 0x0300;
constexpr DWORD RESTART_PAUSE_MS = 300;
constexpr DWORD VSYNC_WAIT_MS = 20;

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
using DirectDrawEnumerateExAFn = HRESULT(WINAPI*)(LPDDENUMCALLBACKEXA, void*, DWORD);
using DirectInputCreateAFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, IDirectInputA**, IUnknown*);

// The device whose monitor is the one full screen is to use.
struct DeviceSearch {
  HMONITOR monitor;
  GUID guid;
  bool found;
};

BOOL WINAPI match_monitor(GUID* guid, LPSTR, LPSTR, void* context, HMONITOR monitor) {
  auto* search = static_cast<DeviceSearch*>(context);
  if (guid && monitor == search->monitor) {
    search->guid = *guid;
    search->found = true;
    return DDENUMRET_CANCEL;
  }
  return DDENUMRET_OK;
}

HRESULT set_display_mode(void* context, int32_t width, int32_t height, int32_t depth,
                         int32_t refresh_rate, int32_t flags) {
  return platform().set_display_mode(static_cast<IDirectDraw2*>(context), static_cast<DWORD>(width),
                                     static_cast<DWORD>(height), static_cast<DWORD>(depth),
                                     static_cast<DWORD>(refresh_rate), static_cast<DWORD>(flags));
}

void fill_keyboard_format() {
  DdrawState& dd = ddraw_state;
  for (DWORD i = 0; i < 256; ++i) {
    DIOBJECTDATAFORMAT& object = dd.key_objects[i];
    object.pguid = &KEY_OBJECT_ID;
    object.dwOfs = i;
    object.dwType = DIDFT_BUTTON | DIDFT_OPTIONAL | DIDFT_MAKEINSTANCE(i);
    object.dwFlags = 0;
  }
  DIDATAFORMAT& format = dd.keyboard_format;
  format.dwSize = sizeof format;
  format.dwObjSize = sizeof(DIOBJECTDATAFORMAT);
  format.dwFlags = DIDF_RELAXIS;
  format.dwDataSize = 256;
  format.dwNumObjs = 256;
  format.rgodf = dd.key_objects;
}

void ddraw_stop();
int32_t ddraw_start();

// Restores lost surfaces; after a display mode changed under the driver it
// starts the driver again. 0 when the surfaces can be used, -1 when they
// cannot now (the next pass tries again, so that the window thread goes on
// serving messages meanwhile).
int32_t restore_lost_surfaces() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  for (;;) {
    if (!dd.primary) return -1;
    if (platform().primary_lost(dd.primary) != DDERR_SURFACELOST) return 0;
    if (dd.back && dd.back != dd.primary) dd.back->Restore();
    const HRESULT restored = platform().restore_primary(dd.primary);
    if (restored == DDERR_WRONGMODE) {
      // Restarted until it works, unless the window is being closed.
      ddraw_stop();
      while (ddraw_start() != 0) {
        ddraw_stop();
        if (w.is_running != 1) return -1;
        Sleep(RESTART_PAUSE_MS);
      }
      if (w.flash_window_ex) {
        FLASHWINFO flash = {};
        flash.cbSize = sizeof flash;
        flash.hwnd = w.hwnd;
        flash.dwFlags = FLASHW_STOP;
        w.flash_window_ex(&flash);
      }
    } else if (FAILED(restored)) {
      return -1;
    }
  }
}

// The first copy to the window that the platform refuses (other than for a
// lost surface) is reported to the debugger; every refusal is counted. The
// pass goes on: the next one copies the whole surface again.
void note_refused_copy(HRESULT result, const RECT& destination) {
  ddraw_stats.refusal = result;
  ddraw_stats.refused_copies = ddraw_stats.refused_copies + 1;
  if (ddraw_state.refusal_reported) return;
  ddraw_state.refusal_reported = true;
  char text[160];
  std::snprintf(text, sizeof text,
                "DirectX driver: copy to the window refused (0x%08lX), destination (%ld, %ld) to "
                "(%ld, %ld)\n",
                static_cast<unsigned long>(result), destination.left, destination.top,
                destination.right, destination.bottom);
  OutputDebugStringA(text);
}

// Copies the whole off-screen surface into the window's client area: the
// part of the client area that lies on the primary surface, from the part
// of the off-screen surface that belongs there (the platform refuses a
// destination that reaches past the surface's edge, and the clipper does
// not cut it). The clipper keeps the copy to the visible parts of the window.
void present_windowed() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  HRESULT result;
  RECT destination, source;
  do {
    if (restore_lost_surfaces() != 0 || !dd.back || !w.hwnd) return;
    if (!GetClientRect(w.hwnd, &destination)) return;
    POINT origin = {0, 0};
    ClientToScreen(w.hwnd, &origin);
    OffsetRect(&destination, origin.x, origin.y);
    // The whole image (or its reduction), into the whole client area.
    source = {0, 0, w.client_width, w.client_height};
    // Nothing of the window on the screen: nothing to copy.
    if (!clip_copy(destination, source, dd.primary_width, dd.primary_height)) return;
    result = platform().present(dd.primary, &destination, dd.back, &source);
  } while (result == DDERR_SURFACELOST && w.is_running == 1);
  if (FAILED(result) && result != DDERR_SURFACELOST) note_refused_copy(result, destination);
}

// The rows of the reduced image that are due, converted into the locked
// off-screen surface (when the lock succeeded); the surface is unlocked.
void write_scaled(ScreenMode&, HRESULT locked, const DDSURFACEDESC& surface) {
  DdrawState& dd = ddraw_state;
  const WindowState& w = window_state;
  if (FAILED(locked)) return;
  const bool fits = surface.lpSurface && static_cast<int32_t>(surface.dwWidth) >= w.client_width &&
                    static_cast<int32_t>(surface.dwHeight) >= w.client_height;
  if (dd.scaled_line && fits && !dd.rows_due.empty()) {
    const auto* row = reinterpret_cast<const uint8_t*>(w.scale.pixels);
    auto* out = static_cast<uint8_t*>(surface.lpSurface);
    const size_t row_bytes = static_cast<size_t>(w.client_width) * 4;
    for (int32_t y = dd.rows_due.first; y <= dd.rows_due.last; ++y)
      dd.scaled_line(out + static_cast<ptrdiff_t>(surface.lPitch) * y,
                     row + row_bytes * static_cast<size_t>(y), w.client_width);
    dd.rows_due = {0, -1};
  }
  dd.back->Unlock(nullptr);
}

// A pass's presentation, with the lock held: after a vertical blank when
// one was asked for, every changed line converted into the back surface
// (the blitter walks the dirty flags itself: the band is only needed for a
// reduced image, whose changed rows it gives) and, in a window, the whole
// surface copied to the client area.
void ddraw_present(ScreenMode& mode, Band band) {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;

  if (dd.vsync_requested) {
    if (dd.vsync_event) WaitForSingleObject(dd.vsync_event, VSYNC_WAIT_MS);
    dd.vsync_requested = 0;
  }
  // An inactive full-screen driver draws nothing.
  if (!(w.is_active == 1 || !full_screen())) return;

  if (w.palette_changed && dd.palette) {
    dd.palette->SetEntries(0, 0, 256, w.palette);
    w.palette_changed = 0;
  }

  if (scaled()) {
    // The rows of the reduced image that changed, written at the next lock
    // that succeeds.
    const DownscaleRows rows = update_scaled(mode, band);
    if (!rows.empty())
      dd.rows_due = dd.rows_due.empty() ? rows
                                        : DownscaleRows{std::min(dd.rows_due.first, rows.first),
                                                        std::max(dd.rows_due.last, rows.last)};
    if (mode.dirty && w.height > 0) fill_bytes(mode.dirty, 0, static_cast<size_t>(w.height));
  }

  DDSURFACEDESC surface = {};
  HRESULT locked;
  do {
    surface = {};
    surface.dwSize = sizeof surface;
    if (restore_lost_surfaces() != 0 || !dd.back) {
      locked = DDERR_SURFACELOST;
      break;
    }
    locked = platform().lock_back(dd.back, &surface);
  } while (locked == DDERR_SURFACELOST && w.is_running == 1);
  if (scaled()) {
    write_scaled(mode, locked, surface);
  } else if (SUCCEEDED(locked)) {
    // Nothing is converted without a blitter (a failed restart) or when
    // the surface is not the size the blitter writes.
    const bool fits = surface.lpSurface && static_cast<int32_t>(surface.dwWidth) >= w.width &&
                      static_cast<int32_t>(surface.dwHeight) >= w.height + dd.letterbox_offset;
    if (w.blitter && fits) {
      const int32_t pitch = static_cast<int32_t>(surface.lPitch);
      w.blitter(static_cast<uint8_t*>(surface.lpSurface) +
                    static_cast<ptrdiff_t>(pitch) * dd.letterbox_offset,
                pitch);
    }
    dd.back->Unlock(nullptr);
    if (w.blitter && fits && mode.dirty && w.height > 0)
      fill_bytes(mode.dirty, 0, static_cast<size_t>(w.height));
  }

  if (!full_screen()) present_windowed();
}

// The key states from the keyboard device, once a pass while the window is
// active; input that was lost is acquired again (the key states keep their
// values meanwhile).
void ddraw_read_keys() {
  DdrawState& dd = ddraw_state;
  ScreenMode* mode = screen_mode;
  if (!dd.keyboard || !mode) return;
  uint8_t device[256] = {};
  const HRESULT read = platform().read_keyboard(dd.keyboard, device);
  if (read == DIERR_INPUTLOST || read == DIERR_NOTACQUIRED) {
    platform().acquire_keyboard(dd.keyboard);
  } else if (SUCCEEDED(read) && mode->key_state) {
    key_state_from_device(device, mode->key_state);
  }
}

// Full screen: an exclusive popup over the whole screen and a display mode
// of the framebuffer's size.
int32_t start_full_screen() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  // The display mode is DirectDraw's to set: the window covers the screen,
  // and the image's lines go into it at the letterbox offset.
  const int32_t screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t screen_height = GetSystemMetrics(SM_CYSCREEN);
  if (make_window(WS_POPUP, 0, {0, 0, screen_width, screen_height, w.width, w.height}) != 0)
    return -1;
  if (FAILED(dd.ddraw->SetCooperativeLevel(w.hwnd, FULL_SCREEN_LEVEL))) return -1;
  return search_display_mode(w.width, w.height, w.depth, w.refresh_rate, set_display_mode, dd.ddraw,
                             &dd.letterbox_offset);
}

int32_t start_windowed() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  const DWORD style = windowed_style(w.flags);
  Placement at = place_window(style);
  // The first window is centred, frame included; later ones (after a switch
  // to full screen and back, or a restart) go where the last one was.
  if (!dd.window_placed) {
    dd.window_x = at.x;
    dd.window_y = at.y;
    dd.window_placed = true;
  }
  at.x = dd.window_x;
  at.y = dd.window_y;
  if (make_window(style, 0, at) != 0) return -1;
  if (FAILED(dd.ddraw->SetCooperativeLevel(w.hwnd, DDSCL_NORMAL))) return -1;
  if (FAILED(dd.ddraw->CreateClipper(0, &dd.clipper, nullptr))) {
    dd.clipper = nullptr;
    return -1;
  }
  if (FAILED(dd.clipper->SetHWnd(0, w.hwnd))) return -1;
  dd.letterbox_offset = 0;
  return 0;
}

int32_t create_surfaces() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  DDSURFACEDESC primary = {};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DDSD_CAPS;
  primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(dd.ddraw->CreateSurface(&primary, &dd.primary, nullptr))) {
    dd.primary = nullptr;
    return -1;
  }
  DDSURFACEDESC described = {};
  described.dwSize = sizeof described;
  if (FAILED(dd.primary->GetSurfaceDesc(&described))) return -1;
  dd.primary_width = static_cast<LONG>(described.dwWidth);
  dd.primary_height = static_cast<LONG>(described.dwHeight);

  if (full_screen()) {
    dd.back = dd.primary;
    return 0;
  }
  if (FAILED(dd.primary->SetClipper(dd.clipper))) return -1;
  DDSURFACEDESC back = {};
  back.dwSize = sizeof back;
  back.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  back.dwWidth = static_cast<DWORD>(w.client_width);
  back.dwHeight = static_cast<DWORD>(w.client_height);
  back.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  if (FAILED(dd.ddraw->CreateSurface(&back, &dd.back, nullptr))) {
    dd.back = nullptr;
    return -1;
  }
  return 0;
}

// The blitter for the primary surface's pixel format; on an 8-bit display
// also the DirectDraw palette.
int32_t choose_blitter() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  DDPIXELFORMAT format = {};
  format.dwSize = sizeof format;
  if (FAILED(dd.primary->GetPixelFormat(&format)) || !(format.dwFlags & DDPF_RGB)) return -1;
  const DisplayFormat display = display_format(format);
  if (display.depth == 8) {
    if (FAILED(dd.ddraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256 | DDPCAPS_INITIALIZE,
                                       w.palette, &dd.palette, nullptr))) {
      dd.palette = nullptr;
      return -1;
    }
    dd.primary->SetPalette(dd.palette);
    w.palette_changed = 0;
  }
  w.blitter = select_blitter(display.depth, display.red_low);
  // A reduced image is true colour: an 8-bit display cannot take it, and
  // the next driver of the list is tried.
  dd.scaled_line = scaled() ? select_line_converter(display.depth, display.red_low) : nullptr;
  dd.rows_due = {0, -1};
  if (scaled() && !dd.scaled_line) return -1;
  return w.blitter ? 0 : -1;
}

int32_t ddraw_start() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  dd.ddraw = nullptr;
  dd.primary = dd.back = nullptr;
  dd.palette = nullptr;
  dd.clipper = nullptr;
  dd.dinput = nullptr;
  dd.keyboard = nullptr;
  w.blitter = nullptr;
  if (!screen_mode) return -1;

  dd.ddraw_library = LoadLibraryA("ddraw.dll");
  dd.dinput_library = LoadLibraryA("dinput.dll");
  if (!dd.ddraw_library || !dd.dinput_library) return -1;
  const auto create = entry_point<DirectDrawCreateFn>(dd.ddraw_library, "DirectDrawCreate");
  const auto enumerate =
      entry_point<DirectDrawEnumerateExAFn>(dd.ddraw_library, "DirectDrawEnumerateExA");
  const auto create_input =
      entry_point<DirectInputCreateAFn>(dd.dinput_library, "DirectInputCreateA");

  // In full screen the device of the chosen monitor, else the default one.
  DeviceSearch search = {w.monitor, {}, false};
  GUID* device = nullptr;
  if (full_screen() && w.monitor && enumerate &&
      SUCCEEDED(enumerate(match_monitor, &search, DDENUM_ATTACHEDSECONDARYDEVICES)) && search.found)
    device = &search.guid;

  if (!create) return -1;
  IDirectDraw* first = nullptr;
  if (FAILED(create(device, &first, nullptr))) return -1;
  const HRESULT queried =
      first->QueryInterface(DIRECTDRAW2_ID, reinterpret_cast<void**>(&dd.ddraw));
  first->Release();
  if (FAILED(queried)) dd.ddraw = nullptr;
  if (!create_input || !dd.ddraw) return -1;
  if (FAILED(create_input(w.instance, DIRECTINPUT_VERSION_3, &dd.dinput, nullptr))) {
    dd.dinput = nullptr;
    return -1;
  }

  if ((full_screen() ? start_full_screen() : start_windowed()) != 0) return -1;
  if (create_surfaces() != 0 || choose_blitter() != 0) return -1;
  take_refresh_rate();

  if (!dd.vsync_event) dd.vsync_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!dd.vsync_event) return -1;

  fill_keyboard_format();
  if (FAILED(dd.dinput->CreateDevice(SYSTEM_KEYBOARD_ID, &dd.keyboard, nullptr))) {
    dd.keyboard = nullptr;
    return -1;
  }
  if (FAILED(dd.keyboard->SetDataFormat(&dd.keyboard_format))) return -1;
  if (FAILED(platform().acquire_keyboard(dd.keyboard))) return -1;

  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  return 0;
}

void ddraw_paint() {
  if (!full_screen()) present_windowed();
}

void ddraw_stop() {
  DdrawState& dd = ddraw_state;
  WindowState& w = window_state;
  if (!full_screen() && w.hwnd) {
    RECT area;
    if (GetWindowRect(w.hwnd, &area)) {
      dd.window_x = area.left;
      dd.window_y = area.top;
    }
  }
  if (dd.keyboard) {
    dd.keyboard->Unacquire();
    release(dd.keyboard);
  }
  release(dd.dinput);
  if (dd.ddraw) {
    if (full_screen()) {
      // The screen goes black before the display mode is given back.
      if (dd.primary) platform().clear(dd.primary);
      if (dd.back == dd.primary) dd.back = nullptr;
      release(dd.back);
      release(dd.primary);
      platform().restore_display_mode(dd.ddraw);
      dd.ddraw->SetCooperativeLevel(w.hwnd, DDSCL_NORMAL);
    } else {
      if (dd.back == dd.primary) dd.back = nullptr;
      release(dd.back);
      release(dd.primary);
    }
    release(dd.palette);
    release(dd.clipper);
    release(dd.ddraw);
  }
  w.blitter = nullptr;
  destroy_driver_window();
  free_library(dd.ddraw_library);
  free_library(dd.dinput_library);
  if (dd.vsync_event) {
    CloseHandle(dd.vsync_event);
    dd.vsync_event = nullptr;
  }
}

// The caller waits for the blank itself; the window thread's next pass
// waits (at most 20 ms) for the event and converts just after it. A restart
// on the window thread (a display mode changed under the driver) releases
// the interface and closes the event, with the lock held: they are taken
// under the lock, with a reference and a handle of this call's own, which
// stay good for the whole wait.
void ddraw_wait_vsync() {
  DdrawState& dd = ddraw_state;
  IDirectDraw2* ddraw = nullptr;
  HANDLE event = nullptr;
  lock();
  if (dd.ddraw && dd.vsync_event &&
      DuplicateHandle(GetCurrentProcess(), dd.vsync_event, GetCurrentProcess(), &event, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    ddraw = dd.ddraw;
    ddraw->AddRef();
    ResetEvent(event);
    dd.vsync_requested = 1;
  }
  unlock();
  if (!ddraw) return;
  platform().wait_vertical_blank(ddraw);
  SetEvent(event);
  CloseHandle(event);
  ddraw->Release();
}

// A new window is centred again, and its refusals reported and counted
// from none.
int32_t ddraw_prepare(int32_t) {
  ddraw_state.window_placed = false;
  ddraw_state.refusal_reported = false;
  ddraw_stats.refused_copies = 0;
  return 0;
}

// The modes of one depth, as EnumDisplayModes gives them.
struct ModesOfDepth {
  int32_t depth;
  ModeList list;
};

HRESULT WINAPI collect_mode(DDSURFACEDESC* mode, void* context) {
  auto* modes = static_cast<ModesOfDepth*>(context);
  if (mode && display_format(mode->ddpfPixelFormat).depth == modes->depth)
    modes->list.add(mode->dwWidth, mode->dwHeight);
  return DDENUMRET_OK;
}

uint32_t* ddraw_list_modes(int32_t depth, int32_t* count) {
  IDirectDraw2* ddraw = ddraw_state.ddraw;
  HMODULE library = nullptr;
  if (!ddraw) {
    library = LoadLibraryA("ddraw.dll");
    const auto create = entry_point<DirectDrawCreateFn>(library, "DirectDrawCreate");
    IDirectDraw* first = nullptr;
    if (create && SUCCEEDED(create(nullptr, &first, nullptr))) {
      if (FAILED(first->QueryInterface(DIRECTDRAW2_ID, reinterpret_cast<void**>(&ddraw))))
        ddraw = nullptr;
      first->Release();
    }
    if (!ddraw) {
      if (library) FreeLibrary(library);
      return nullptr;
    }
  }
  ModesOfDepth modes = {depth, {}};
  const HRESULT listed =
      ddraw->EnumDisplayModes(DDEDM_STANDARDVGAMODES, nullptr, &modes, collect_mode);
  if (library) {
    ddraw->Release();
    FreeLibrary(library);
  }
  // A failed enumeration gives no list, and so no entries either.
  if (FAILED(listed)) {
    if (count) *count = 0;
    return nullptr;
  }
  return modes.list.take(count);
}

const WindowPresenter ddraw_presenter = {
    .refused_flags = REQUEST_OPENGL | REQUEST_SHAPED,
    .open = ddraw_prepare,
    .start = ddraw_start,
    .stop = ddraw_stop,
    .present = ddraw_present,
    .paint = ddraw_paint,
    .read_keys = ddraw_read_keys,
    .schedule = Schedule::locked_pass,
};

}  // namespace

int32_t search_display_mode(int32_t width, int32_t height, int32_t depth, int32_t refresh_rate,
                            SetDisplayModeCall set_mode, void* context, int32_t* letterbox_offset) {
  int32_t neighbour = 0;
  if (depth == 24) neighbour = 32;
  if (depth == 32) neighbour = 24;
  if (depth == 15) neighbour = 16;
  if (depth == 16) neighbour = 15;
  // Only the very first attempt at 320 x 200 x 8 asks for the standard VGA mode.
  int32_t flags = (width == 320 && height == 200 && depth == 8) ? DDSDM_STANDARDVGAMODE : 0;
  int32_t lines = height;
  for (;;) {
    if (SUCCEEDED(set_mode(context, width, lines, depth, refresh_rate, flags)) ||
        (neighbour && SUCCEEDED(set_mode(context, width, lines, neighbour, refresh_rate, flags))))
      break;
    if (lines >= STANDARD_HEIGHTS[std::size(STANDARD_HEIGHTS) - 1]) return -1;
    for (int32_t standard : STANDARD_HEIGHTS)
      if (standard > lines) {
        lines = standard;
        break;
      }
    flags = 0;
  }
  if (letterbox_offset) *letterbox_offset = (lines - height) >> 1;
  return 0;
}

bool clip_copy(RECT& destination, RECT& source, LONG width, LONG height) {
  const RECT whole = destination;
  const RECT on = {std::max(whole.left, 0L), std::max(whole.top, 0L), std::min(whole.right, width),
                   std::min(whole.bottom, height)};
  if (on.left >= on.right || on.top >= on.bottom) return false;
  // The share `cut` of `size` destination pixels, in source pixels of
  // `source_size`, to the nearest pixel.
  auto scaled = [](LONG cut, LONG source_size, LONG size) {
    return static_cast<LONG>((int64_t{cut} * source_size + size / 2) / size);
  };
  const LONG source_width = source.right - source.left;
  const LONG source_height = source.bottom - source.top;
  const LONG whole_width = whole.right - whole.left, whole_height = whole.bottom - whole.top;
  RECT part = {source.left + scaled(on.left - whole.left, source_width, whole_width),
               source.top + scaled(on.top - whole.top, source_height, whole_height),
               source.right - scaled(whole.right - on.right, source_width, whole_width),
               source.bottom - scaled(whole.bottom - on.bottom, source_height, whole_height)};
  // A sliver of a magnified copy still takes one source pixel.
  if (part.right <= part.left) {
    part.right = std::min(part.left + 1, source.right);
    part.left = part.right - 1;
  }
  if (part.bottom <= part.top) {
    part.bottom = std::min(part.top + 1, source.bottom);
    part.top = part.bottom - 1;
  }
  destination = on;
  source = part;
  return true;
}

DisplayFormat display_format(const DDPIXELFORMAT& format) {
  const int32_t bits = static_cast<int32_t>(format.dwRGBBitCount);
  const DWORD red = format.dwRBitMask;
  if (bits == 16) return {format.dwGBitMask == 0x3E0 ? 15 : 16, red == 0x1F ? 1 : 0};
  if (bits >= 24) return {bits, (red == 0xFF || red == 0x1F) ? 1 : 0};
  if (bits > 16) return {bits, red == 0x1F ? 1 : 0};
  return {bits, 0};
}

void key_state_from_device(const uint8_t (&device)[256], uint8_t* key_state) {
  for (int i = 0; i < 128; ++i) key_state[i] = ((device[i] | device[i + 128]) & 0x80) ? 1 : 0;
}

const gfx::DisplayDriver ddraw_driver = {
    .name = "DirectX",
    .open = window_open<ddraw_presenter>,
    .close = window_close,
    .lock = lock,
    .unlock = unlock,
    .set_palette = set_palette,
    .wait_vsync = ddraw_wait_vsync,
    .get_mouse = get_mouse,
    .set_mouse = set_mouse,
    .set_window_title = set_window_title,
    .set_window_pos = set_window_pos,
    .list_modes = ddraw_list_modes,
};

}  // namespace gfx::win32
