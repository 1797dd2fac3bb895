// The "OpenGL" display driver: modes asked for with the OpenGL flag get a
// window whose rendering context stays current on the thread that opened
// the mode, so that the program draws with OpenGL itself. The framebuffer
// pages are not shown. There is no window thread: `flip` swaps the buffers
// and `poll_events` serves the window, both on the opening thread.
//
// Every OpenGL and WGL entry point is looked up by name in "opengl32.dll",
// so a system without OpenGL still runs the other drivers.
#include "gfx/win32/opengl.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/platform.h"
#include "gfx/win32/window.h"

namespace gfx::win32 {

GlRequest gl_request = {};

namespace {
const char* implementation_extensions();
}  // namespace

const GlPlatform GL_PLATFORM = {.extensions = implementation_extensions};
std::atomic<const GlPlatform*> gl_platform{&GL_PLATFORM};

namespace {

using WglCreateContextFn = HGLRC(WINAPI*)(HDC);
using WglMakeCurrentFn = BOOL(WINAPI*)(HDC, HGLRC);
using WglDeleteContextFn = BOOL(WINAPI*)(HGLRC);
using WglGetProcAddressFn = PROC(WINAPI*)(LPCSTR);
using WglGetExtensionsStringArbFn = const char*(WINAPI*)(HDC);
using WglGetExtensionsStringExtFn = const char*(WINAPI*)();
using GlEnableFn = void(WINAPI*)(unsigned);
using GlGetStringFn = const unsigned char*(WINAPI*)(unsigned);

constexpr unsigned GL_EXTENSIONS_NAME = 0x1F03;
constexpr unsigned GL_MULTISAMPLE_CAPABILITY = 0x809D;

// The entry points the driver needs, in their order of resolution. The
// driver itself calls only glGetString and glEnable; a program that draws
// through the mode needs the others, so without them there is no mode.
constexpr const char* GL_ENTRY_NAMES[] = {
    "glEnable",          "glDisable",        "glEnableClientState", "glDisableClientState",
    "glGetString",       "glViewport",       "glMatrixMode",        "glLoadIdentity",
    "glOrtho",           "glShadeModel",     "glDepthMask",         "glClearColor",
    "glClear",           "glGenTextures",    "glDeleteTextures",    "glBindTexture",
    "glTexParameteri",   "glTexImage2D",     "glTexSubImage2D",     "glVertexPointer",
    "glTexCoordPointer", "glDrawArrays",     "glPushMatrix",        "glPopMatrix",
    "glPushAttrib",      "glPopAttrib",      "glPushClientAttrib",  "glPopClientAttrib",
    "glPixelStorei",     "glPixelTransferi", "glPixelMapfv",
};
constexpr int32_t GL_ENTRY_COUNT = sizeof GL_ENTRY_NAMES / sizeof GL_ENTRY_NAMES[0];
static_assert(GL_ENTRY_COUNT == 31);
constexpr int32_t GL_ENABLE = 0;
constexpr int32_t GL_GET_STRING = 4;

constexpr const char* WGL_ENTRY_NAMES[] = {"wglCreateContext", "wglMakeCurrent", "wglDeleteContext",
                                           nullptr};
constexpr int32_t WGL_CREATE_CONTEXT = 0;
constexpr int32_t WGL_MAKE_CURRENT = 1;
constexpr int32_t WGL_DELETE_CONTEXT = 2;

constexpr size_t EXTENSION_LIST_BYTES = 16384;

struct GlState {
  HMODULE module;
  HDC dc;          // the window's, from the set-up to close
  HGLRC context;   // current on the opening thread
  FARPROC wgl[3];  // wglCreateContext, wglMakeCurrent, wglDeleteContext
  WglGetProcAddressFn get_proc_address;
  ChoosePixelFormatArbFn choose_pixel_format_arb;
  FARPROC entries[GL_ENTRY_COUNT];
  char extensions[EXTENSION_LIST_BYTES];
};

GlState gl = {};

HGLRC create_context(HDC dc) {
  return function_cast<WglCreateContextFn>(gl.wgl[WGL_CREATE_CONTEXT])(dc);
}
BOOL make_current(HDC dc, HGLRC context) {
  return function_cast<WglMakeCurrentFn>(gl.wgl[WGL_MAKE_CURRENT])(dc, context);
}
BOOL delete_context(HGLRC context) {
  return function_cast<WglDeleteContextFn>(gl.wgl[WGL_DELETE_CONTEXT])(context);
}

// Resolves `count` names into consecutive entries of `table`; -1 at the
// first that does not resolve (the entries before it stay filled).
int32_t resolve_entries(HMODULE module, const char* const* names, FARPROC* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    table[i] = GetProcAddress(module, names[i]);
    if (!table[i]) return -1;
  }
  return 0;
}

// Loads the library and resolves the names (ended by nullptr) into the
// table; when one is missing the library is released again.
HMODULE load_library_entries(const char* library, const char* const* names, FARPROC* table) {
  HMODULE module = LoadLibraryA(library);
  if (!module) return nullptr;
  int32_t count = 0;
  while (names[count]) ++count;
  if (resolve_entries(module, names, table, count) != 0) {
    FreeLibrary(module);
    return nullptr;
  }
  return module;
}

// The 31 entry points, then the extension list. 0: usable; 1: no
// "GL_EXT_bgra"; -1: an entry point is missing.
int32_t load_gl_entry_points(HMODULE module, const char* wgl_extensions) {
  if (resolve_entries(module, GL_ENTRY_NAMES, gl.entries, GL_ENTRY_COUNT) != 0) return -1;
  return take_extension_list(gl_platform.load()->extensions(), wgl_extensions);
}

// The WGL extension text of the probe window's device context, or nullptr.
const char* wgl_extension_text(HDC dc) {
  if (!gl.get_proc_address) return nullptr;
  if (PROC arb = gl.get_proc_address("wglGetExtensionsStringARB"))
    return function_cast<WglGetExtensionsStringArbFn>(arb)(dc);
  // The EXT variant takes no device context.
  if (PROC ext = gl.get_proc_address("wglGetExtensionsStringEXT"))
    return function_cast<WglGetExtensionsStringExtFn>(ext)();
  return nullptr;
}

// A context on a small hidden window of the same class tells which
// extensions (and so which way of choosing a pixel format) the platform
// has, before the real window gets its pixel format, which can be set only
// once.
int32_t probe_extensions() {
  WindowState& w = window_state;
  PIXELFORMATDESCRIPTOR descriptor = {};
  descriptor.nSize = sizeof descriptor;
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 32;

  HWND probe =
      CreateWindowExA(0, w.class_name, "OpenGL setup", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                      0, 0, 8, 8, nullptr, nullptr, w.instance, nullptr);
  if (!probe) return -1;
  HDC dc = GetDC(probe);
  SetPixelFormat(dc, ChoosePixelFormat(dc, &descriptor), &descriptor);
  HGLRC context = create_context(dc);
  make_current(dc, context);

  gl.get_proc_address =
      function_cast<WglGetProcAddressFn>(GetProcAddress(gl.module, "wglGetProcAddress"));
  const int32_t loaded = load_gl_entry_points(gl.module, wgl_extension_text(dc));
  if (loaded == 0 && has_extension("WGL_ARB_pixel_format") && gl.get_proc_address)
    gl.choose_pixel_format_arb =
        function_cast<ChoosePixelFormatArbFn>(gl.get_proc_address("wglChoosePixelFormatARB"));

  make_current(nullptr, nullptr);
  if (context) delete_context(context);
  ReleaseDC(probe, dc);
  DestroyWindow(probe);
  return loaded == 0 ? 0 : -1;
}

// The window core's `start`: styles, size and place of the window for the
// windowed or full-screen state in `flags`, and the display mode for the
// full-screen one. The window itself is made once, by the set-up, and
// survives the switches.
int32_t gl_start() {
  WindowState& w = window_state;
  if (!w.hwnd) return -1;

  const auto old_style = static_cast<DWORD>(GetWindowLongA(w.hwnd, GWL_STYLE));
  DWORD style;
  UINT position_flags;
  if (full_screen()) {
    if (!change_to_full_screen(Frequency::asked)) return -1;
    style = (old_style & ~static_cast<DWORD>(WS_OVERLAPPEDWINDOW)) | WS_POPUP;
    position_flags = SWP_FRAMECHANGED;
  } else {
    if (w.flags & REQUEST_NO_FRAME)
      style = (old_style & ~static_cast<DWORD>(WS_OVERLAPPEDWINDOW)) | WS_POPUP;
    else if (w.flags & REQUEST_NO_SWITCH)
      style = (old_style & ~static_cast<DWORD>(WS_POPUP | WS_THICKFRAME | WS_MAXIMIZEBOX)) |
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    else
      style = (old_style & ~static_cast<DWORD>(WS_POPUP | WS_THICKFRAME)) | WS_CAPTION |
              WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    position_flags =
        SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;
  }
  SetWindowLongA(w.hwnd, GWL_STYLE, static_cast<LONG>(style));

  RECT outer = {0, 0, w.width, w.height};
  int32_t x, y, width, height;
  if (full_screen()) {
    const RECT area = window_monitor().area;
    x = area.left;
    y = area.top;
    width = w.width;
    height = w.height;
  } else {
    AdjustWindowRect(&outer, style, FALSE);
    width = outer.right - outer.left;
    height = outer.bottom - outer.top;
    // What is centred is the box from the client area's top-left corner to
    // the frame's far corner (the frame's left and top edges stick out).
    const POINT at = centred_window_position(outer.right, outer.bottom);
    x = at.x;
    y = at.y;
  }
  // The window procedure pins the window to this size.
  w.outer_width = width;
  w.outer_height = height;
  SetWindowPos(w.hwnd, nullptr, x, y, width, height, position_flags);
  ShowWindow(w.hwnd, SW_SHOW);
  SetForegroundWindow(w.hwnd);
  w.is_active = 1;
  take_refresh_rate();
  return 0;
}

// The window core's `stop`: the desktop's display mode back, the window
// hidden (it is destroyed only at close).
void gl_stop() {
  restore_display_mode();
  if (window_state.hwnd) ShowWindow(window_state.hwnd, SW_HIDE);
}

// Everything after the library is loaded and the class registered, on the
// calling thread; what it leaves behind on failure is released by gl_close.
int32_t gl_setup(int32_t flags) {
  WindowState& w = window_state;
  if (probe_extensions() != 0) return -1;
  if (make_window(WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                  {0, 0, w.width, w.height, w.width, w.height}) != 0)
    return -1;
  if (gl_start() != 0) return -1;

  fill_gl_request_defaults(flags);
  PIXELFORMATDESCRIPTOR descriptor = {};
  descriptor.nSize = sizeof descriptor;
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  int32_t attributes[PIXEL_FORMAT_ATTRIBUTES];
  build_pixel_format_request(gl_request, attributes, descriptor);

  gl.dc = GetDC(w.hwnd);
  if (!gl.dc) return -1;
  bool multisample = false;
  const int32_t format =
      choose_pixel_format(gl.choose_pixel_format_arb, gl.dc, attributes, descriptor, &multisample);
  if (format == 0) return -1;
  if (!SetPixelFormat(gl.dc, format, &descriptor)) return -1;
  gl.context = create_context(gl.dc);
  if (!gl.context) return -1;
  make_current(gl.dc, gl.context);
  if (multisample) function_cast<GlEnableFn>(gl.entries[GL_ENABLE])(GL_MULTISAMPLE_CAPABILITY);
  return 0;
}

// Everything of an earlier mode forgotten, and the library with its three
// WGL entry points loaded.
int32_t gl_prepare(int32_t) {
  gl.module = nullptr;
  gl.dc = nullptr;
  gl.context = nullptr;
  gl.get_proc_address = nullptr;
  gl.choose_pixel_format_arb = nullptr;
  gl.extensions[0] = '\0';
  gl.module = load_library_entries("opengl32.dll", WGL_ENTRY_NAMES, gl.wgl);
  return gl.module ? 0 : -1;
}

// No window thread: the window is served when the program polls, and what
// it shows is the program's own drawing (nothing to present or repaint).
const WindowPresenter gl_presenter = {
    .required_flags = REQUEST_OPENGL,
    .open = gl_prepare,
    .start = gl_start,
    .stop = gl_stop,
    .schedule = Schedule::none,
};

// The window core's open (which registers the class and returns at once),
// then the set-up on the calling thread.
int32_t gl_open(const char* title, int32_t width, int32_t height, int32_t depth,
                int32_t refresh_rate, int32_t flags) {
  if (open_window(gl_presenter, title, width, height, depth, refresh_rate, flags) != 0) return -1;
  return gl_setup(flags);
}

void gl_close() {
  WindowState& w = window_state;
  if (gl.module) {
    if (gl.context) {
      make_current(nullptr, nullptr);
      delete_context(gl.context);
      gl.context = nullptr;
    }
    if (gl.dc) {
      ReleaseDC(w.hwnd, gl.dc);
      gl.dc = nullptr;
    }
    restore_display_mode();
    destroy_driver_window();
    free_library(gl.module);
  }
  window_close();
}

void gl_flip() {
  if (gl.dc) SwapBuffers(gl.dc);
}

void gl_poll_events() {
  if (window_state.is_active == 1) update_key_state();
  drain_messages();
}

// The framebuffer is not shown, so there is nothing to take or give back.
void gl_lock() {}
void gl_unlock() {}

// Accepted and forgotten: the framebuffer's colours are never shown.
void gl_set_palette(int32_t, int32_t, int32_t, int32_t) {}

bool same_depth(int32_t listed, int32_t depth) { return listed == depth; }

uint32_t* gl_list_modes(int32_t depth, int32_t* count) {
  return list_display_settings(depth, same_depth, count);
}

const char* implementation_extensions() {
  const auto get_string = function_cast<GlGetStringFn>(gl.entries[GL_GET_STRING]);
  return reinterpret_cast<const char*>(get_string(GL_EXTENSIONS_NAME));
}

}  // namespace

void fill_gl_request_defaults(int32_t flags) {
  // Indexed by bytes per colour, less one: bits per channel and alpha bits.
  static constexpr int32_t CHANNEL_BITS[4] = {0, 5, 8, 8};
  static constexpr int32_t ALPHA_BITS[4] = {0, 0, 0, 8};
  GlRequest& r = gl_request;

  if (r.color_bits == 0) {
    r.color_bits = r.red_bits + r.green_bits + r.blue_bits + r.alpha_bits;
    if (r.color_bits == 0) r.color_bits = screen_mode ? screen_mode->depth : window_state.depth;
  }
  int32_t k = (r.color_bits + 7) / 8 - 1;
  if (k > 3) k = 3;
  // A colour depth below one byte asks for no particular channel size.
  if (k < 0) k = 0;
  if (r.red_bits == 0) r.red_bits = CHANNEL_BITS[k];
  if (r.green_bits == 0) r.green_bits = CHANNEL_BITS[k];
  if (r.blue_bits == 0) r.blue_bits = CHANNEL_BITS[k];
  if (r.alpha_bits == 0) r.alpha_bits = ALPHA_BITS[k];

  if (r.accum_bits == 0)
    r.accum_bits = r.accum_red_bits + r.accum_green_bits + r.accum_blue_bits + r.accum_alpha_bits;
  int32_t k2 = (r.accum_bits + 7) / 8 - 1;
  bool accumulation = true;
  if (k2 < 0) {
    if (flags & REQUEST_ACCUMULATION) {
      r.accum_bits = 32;
      k2 = 3;
    } else {
      accumulation = false;
    }
  }
  if (accumulation) {
    if (k2 > 3) k2 = 3;
    if (r.accum_red_bits == 0) r.accum_red_bits = CHANNEL_BITS[k2];
    if (r.accum_green_bits == 0) r.accum_green_bits = CHANNEL_BITS[k2];
    if (r.accum_blue_bits == 0) r.accum_blue_bits = CHANNEL_BITS[k2];
    if (r.accum_alpha_bits == 0) r.accum_alpha_bits = ALPHA_BITS[k2];
  }

  if (r.depth_bits == 0) r.depth_bits = 16;
  if (r.stencil_bits == 0 && (flags & REQUEST_STENCIL)) r.stencil_bits = 8;
  if (r.samples == 0 && (flags & REQUEST_MULTISAMPLE)) r.samples = 4;
}

void build_pixel_format_request(const GlRequest& request,
                                int32_t (&attributes)[PIXEL_FORMAT_ATTRIBUTES],
                                PIXELFORMATDESCRIPTOR& descriptor) {
  int32_t n = 0;
  auto add = [&](int32_t attribute, int32_t value) {
    attributes[n++] = attribute;
    attributes[n++] = value;
  };
  add(WGL_DRAW_TO_WINDOW_ARB, 1);
  add(WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB);
  add(WGL_DOUBLE_BUFFER_ARB, 1);
  add(WGL_COLOR_BITS_ARB, request.color_bits);
  add(WGL_RED_BITS_ARB, request.red_bits);
  add(WGL_GREEN_BITS_ARB, request.green_bits);
  add(WGL_BLUE_BITS_ARB, request.blue_bits);
  add(WGL_ALPHA_BITS_ARB, request.alpha_bits);
  add(WGL_DEPTH_BITS_ARB, request.depth_bits);
  const struct {
    int32_t attribute, value;
  } optional[] = {
      {WGL_ACCUM_BITS_ARB, request.accum_bits},
      {WGL_ACCUM_RED_BITS_ARB, request.accum_red_bits},
      {WGL_ACCUM_GREEN_BITS_ARB, request.accum_green_bits},
      {WGL_ACCUM_BLUE_BITS_ARB, request.accum_blue_bits},
      {WGL_ACCUM_ALPHA_BITS_ARB, request.accum_alpha_bits},
      {WGL_STENCIL_BITS_ARB, request.stencil_bits},
  };
  for (const auto& pair : optional)
    if (pair.value != 0) add(pair.attribute, pair.value);
  if (request.samples != 0) {
    add(WGL_SAMPLE_BUFFERS_ARB, 1);
    add(WGL_SAMPLES_ARB, request.samples);
  }
  attributes[n] = 0;

  // The descriptor's fields are bytes: the classic choice sees the same
  // request as far as a byte holds it.
  auto byte = [](int32_t value) { return static_cast<BYTE>(value); };
  descriptor.cColorBits = byte(request.color_bits);
  descriptor.cRedBits = byte(request.red_bits);
  descriptor.cGreenBits = byte(request.green_bits);
  descriptor.cBlueBits = byte(request.blue_bits);
  descriptor.cAlphaBits = byte(request.alpha_bits);
  descriptor.cDepthBits = byte(request.depth_bits);
  if (request.accum_bits) descriptor.cAccumBits = byte(request.accum_bits);
  if (request.accum_red_bits) descriptor.cAccumRedBits = byte(request.accum_red_bits);
  if (request.accum_green_bits) descriptor.cAccumGreenBits = byte(request.accum_green_bits);
  if (request.accum_blue_bits) descriptor.cAccumBlueBits = byte(request.accum_blue_bits);
  if (request.accum_alpha_bits) descriptor.cAccumAlphaBits = byte(request.accum_alpha_bits);
  if (request.stencil_bits) descriptor.cStencilBits = byte(request.stencil_bits);
}

int32_t choose_pixel_format(ChoosePixelFormatArbFn choose_arb, HDC dc,
                            int32_t (&attributes)[PIXEL_FORMAT_ATTRIBUTES],
                            const PIXELFORMATDESCRIPTOR& descriptor, bool* multisample) {
  int32_t* samples = nullptr;
  for (int32_t i = 0; attributes[i] != 0; i += 2)
    if (attributes[i] == WGL_SAMPLES_ARB) samples = &attributes[i + 1];

  int32_t format = 0;
  if (choose_arb) {
    for (;;) {
      int found = 0;
      UINT count = 0;
      if (choose_arb(dc, attributes, nullptr, 1, &found, &count) && count > 0) {
        format = found;  // 0 goes on to the classic choice
        break;
      }
      // Fewer samples, down to none, before giving up on this way.
      if (!samples) break;
      *samples -= 2;
      if (*samples < 0) break;
    }
  }
  if (multisample) *multisample = samples && *samples > 0;
  if (format == 0) format = ChoosePixelFormat(dc, &descriptor);
  return format;
}

int32_t take_extension_list(const char* gl_extensions, const char* wgl_extensions) {
  constexpr size_t LIMIT = EXTENSION_LIST_BYTES - 1;
  size_t length = 0;
  if (gl_extensions) {
    length = strnlen(gl_extensions, LIMIT);
    std::memcpy(gl.extensions, gl_extensions, length);
  }
  if (wgl_extensions) {
    const size_t more = strnlen(wgl_extensions, LIMIT - length);
    std::memcpy(gl.extensions + length, wgl_extensions, more);
    length += more;
  }
  gl.extensions[length] = '\0';
  return has_extension("GL_EXT_bgra") ? 0 : 1;
}

int32_t has_extension(const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0) return 0;
  for (const char* at = std::strstr(gl.extensions, name); at; at = std::strstr(at + length, name))
    if (at[length] == ' ' || at[length] == '\0') return 1;
  return 0;
}

const gfx::DisplayDriver gl_driver = {
    .name = "OpenGL",
    .open = gl_open,
    .close = gl_close,
    .lock = gl_lock,
    .unlock = gl_unlock,
    .set_palette = gl_set_palette,
    .wait_vsync = wait_vsync,
    .get_mouse = get_mouse,
    .set_mouse = set_mouse,
    .set_window_title = set_window_title,
    .set_window_pos = set_window_pos,
    .list_modes = gl_list_modes,
    .flip = gl_flip,
    .poll_events = gl_poll_events,
};

}  // namespace gfx::win32
