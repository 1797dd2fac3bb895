// The "OpenGL" display driver's rules that the platform cannot be made to
// vary: the pixel-format request and its defaults, the extension list, the
// attribute list and the sample-count descent. The driver itself is
// gfx::win32::gl_driver (gfx/win32/drivers.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace gfx::win32 {

// The pixel-format request. Process-wide, all 0 at start and never reset:
// a field left at 0 gets its default when a mode opens, and keeps it, so a
// later OpenGL mode of another depth asks for the same buffers.
struct GlRequest {
  int32_t color_bits;
  int32_t red_bits;
  int32_t green_bits;
  int32_t blue_bits;
  int32_t alpha_bits;
  int32_t depth_bits;
  int32_t stencil_bits;
  int32_t accum_bits;
  int32_t accum_red_bits;
  int32_t accum_green_bits;
  int32_t accum_blue_bits;
  int32_t accum_alpha_bits;
  int32_t samples;
};
extern GlRequest gl_request;

// Gives every field of gl_request that is still 0 its default for the open
// mode's depth and the request flags (stencil, accumulation, multisampling).
void fill_gl_request_defaults(int32_t flags);

// wglChoosePixelFormatARB attributes; the list is pairs ended by 0.
constexpr int32_t WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int32_t WGL_ACCELERATION_ARB = 0x2003;
constexpr int32_t WGL_FULL_ACCELERATION_ARB = 0x2027;
constexpr int32_t WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int32_t WGL_COLOR_BITS_ARB = 0x2014;
constexpr int32_t WGL_RED_BITS_ARB = 0x2015;
constexpr int32_t WGL_GREEN_BITS_ARB = 0x2017;
constexpr int32_t WGL_BLUE_BITS_ARB = 0x2019;
constexpr int32_t WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int32_t WGL_ACCUM_BITS_ARB = 0x201D;
constexpr int32_t WGL_ACCUM_RED_BITS_ARB = 0x201E;
constexpr int32_t WGL_ACCUM_GREEN_BITS_ARB = 0x201F;
constexpr int32_t WGL_ACCUM_BLUE_BITS_ARB = 0x2020;
constexpr int32_t WGL_ACCUM_ALPHA_BITS_ARB = 0x2021;
constexpr int32_t WGL_DEPTH_BITS_ARB = 0x2022;
constexpr int32_t WGL_STENCIL_BITS_ARB = 0x2023;
constexpr int32_t WGL_SAMPLE_BUFFERS_ARB = 0x2041;
constexpr int32_t WGL_SAMPLES_ARB = 0x2042;

// Room for the longest list: 9 fixed pairs, 6 optional ones, 2 for
// multisampling and the closing 0.
constexpr int32_t PIXEL_FORMAT_ATTRIBUTES = 2 * 17 + 1;

// Writes the attribute list of `request` and the same values into the
// classic descriptor (which must already be prepared).
void build_pixel_format_request(const GlRequest& request,
                                int32_t (&attributes)[PIXEL_FORMAT_ATTRIBUTES],
                                PIXELFORMATDESCRIPTOR& descriptor);

using ChoosePixelFormatArbFn = BOOL(WINAPI*)(HDC dc, const int* int_attributes,
                                             const FLOAT* float_attributes, UINT max_formats,
                                             int* formats, UINT* count);

// The pixel-format choice: through `choose_arb` (the driver's
// wglChoosePixelFormatARB, or nullptr) with the attribute list, asking
// again with 2 samples fewer while it finds nothing and samples are in the
// list (down to 0), then ChoosePixelFormat with the descriptor. Returns the
// format (0: none); `multisample` tells whether the choice ended while a
// sample count above 0 was asked for.
int32_t choose_pixel_format(ChoosePixelFormatArbFn choose_arb, HDC dc,
                            int32_t (&attributes)[PIXEL_FORMAT_ATTRIBUTES],
                            const PIXELFORMATDESCRIPTOR& descriptor, bool* multisample);

// The extension list: the OpenGL extensions followed directly by the WGL
// ones (either may be nullptr), at most 16383 characters in all. Returns 0
// when the list has "GL_EXT_bgra", which the driver needs, else 1.
int32_t take_extension_list(const char* gl_extensions, const char* wgl_extensions);

// 1 when `name` is in the extension list as a word that ends there (a
// space or the end of the list follows it), else 0.
int32_t has_extension(const char* name);

// What the driver asks of OpenGL where the platform here cannot be made to
// answer otherwise (it offers one implementation, with "GL_EXT_bgra"): the
// extension list that the implementation reports. A test puts a record of
// its own in its place, with the driver's code around it unchanged.
struct GlPlatform {
  // glGetString(GL_EXTENSIONS) of the context current during the set-up.
  const char* (*extensions)();
};
// The implementation's own answer.
extern const GlPlatform GL_PLATFORM;
// The record in use: GL_PLATFORM unless a test put another in its place.
extern std::atomic<const GlPlatform*> gl_platform;

}  // namespace gfx::win32
