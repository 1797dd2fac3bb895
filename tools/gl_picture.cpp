// Shows a QOI image through an OpenGL mode of the graphics layer, as a
// program that draws with OpenGL itself would: the mode is opened by size
// with the OpenGL flag, the image is uploaded as a texture in BGRA order and
// drawn as one quad with nearest filtering, the page copy presents it and
// serves the window, and a key from the key buffer ends the program, which
// prints "Key: " and the key code. Usage: gl-picture image.qoi
//
// The framebuffer page meanwhile holds the image's colours inverted, marked
// changed on every frame: an OpenGL mode must never show it.
//
// Exit codes as the runtime's: 0, or the error of the abort report (1 when
// no display driver opens the OpenGL mode, for example without OpenGL).
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "app/qoi.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/arrays.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/startup.h"
#include "runtime/text.h"

namespace {

constexpr const char* MODULE = "gl-picture";
constexpr int32_t IMAGE_FILE = 1;
constexpr const char* TITLE = "Brindle OpenGL picture";

// The OpenGL names this program uses (GL/gl.h values).
constexpr unsigned GL_TEXTURE_2D = 0x0DE1;
constexpr unsigned GL_RGBA8 = 0x8058;
constexpr unsigned GL_BGRA_EXT = 0x80E1;
constexpr unsigned GL_UNSIGNED_BYTE = 0x1401;
constexpr unsigned GL_FLOAT = 0x1406;
constexpr unsigned GL_NEAREST = 0x2600;
constexpr unsigned GL_CLAMP_TO_EDGE = 0x812F;
constexpr unsigned GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr unsigned GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr unsigned GL_TEXTURE_WRAP_S = 0x2802;
constexpr unsigned GL_TEXTURE_WRAP_T = 0x2803;
constexpr unsigned GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr unsigned GL_PROJECTION = 0x1701;
constexpr unsigned GL_MODELVIEW = 0x1700;
constexpr unsigned GL_VERTEX_ARRAY = 0x8074;
constexpr unsigned GL_TEXTURE_COORD_ARRAY = 0x8078;
constexpr unsigned GL_TRIANGLE_FAN = 0x0006;
constexpr unsigned GL_COLOR_BUFFER_BIT = 0x4000;

// Entry points of the library that the OpenGL mode loaded; this program
// does not link it, so it starts (and reports) on a system without it.
struct Gl {
  void(WINAPI* Enable)(unsigned);
  void(WINAPI* EnableClientState)(unsigned);
  void(WINAPI* Viewport)(int, int, int, int);
  void(WINAPI* MatrixMode)(unsigned);
  void(WINAPI* LoadIdentity)();
  void(WINAPI* Ortho)(double, double, double, double, double, double);
  void(WINAPI* ClearColor)(float, float, float, float);
  void(WINAPI* Clear)(unsigned);
  void(WINAPI* GenTextures)(int, unsigned*);
  void(WINAPI* BindTexture)(unsigned, unsigned);
  void(WINAPI* TexParameteri)(unsigned, unsigned, int);
  void(WINAPI* TexImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
  void(WINAPI* TexSubImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
  void(WINAPI* VertexPointer)(int, unsigned, int, const void*);
  void(WINAPI* TexCoordPointer)(int, unsigned, int, const void*);
  void(WINAPI* DrawArrays)(unsigned, int, int);
  void(WINAPI* PixelStorei)(unsigned, int);
};

template <typename Function>
void load(HMODULE module, const char* name, Function& entry) {
  entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  // The mode does not open without every one of them, so this is a fault.
  if (!entry) rt::raise_error(rt::ERR_ILLEGAL_FUNCTION_CALL, __LINE__, MODULE);
}

Gl load_gl() {
  HMODULE module = GetModuleHandleA("opengl32.dll");
  Gl gl{};
  load(module, "glEnable", gl.Enable);
  load(module, "glEnableClientState", gl.EnableClientState);
  load(module, "glViewport", gl.Viewport);
  load(module, "glMatrixMode", gl.MatrixMode);
  load(module, "glLoadIdentity", gl.LoadIdentity);
  load(module, "glOrtho", gl.Ortho);
  load(module, "glClearColor", gl.ClearColor);
  load(module, "glClear", gl.Clear);
  load(module, "glGenTextures", gl.GenTextures);
  load(module, "glBindTexture", gl.BindTexture);
  load(module, "glTexParameteri", gl.TexParameteri);
  load(module, "glTexImage2D", gl.TexImage2D);
  load(module, "glTexSubImage2D", gl.TexSubImage2D);
  load(module, "glVertexPointer", gl.VertexPointer);
  load(module, "glTexCoordPointer", gl.TexCoordPointer);
  load(module, "glDrawArrays", gl.DrawArrays);
  load(module, "glPixelStorei", gl.PixelStorei);
  return gl;
}

uint32_t big_endian(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// The image's pixels as BGRA words (0xAARRGGBB), top line first.
void upload(const Gl& gl, const PIXEL* image, int32_t width, int32_t height) {
  void* words = nullptr;
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (rt::allocate_array(words, count, 4) != 0) rt::raise_at_line(__LINE__, MODULE);
  auto* bgra = static_cast<uint32_t*>(words);
  for (uint64_t i = 0; i < count; ++i)
    bgra[i] =
        static_cast<uint32_t>(image[i].a) << 24 | image[i].r << 16 | image[i].g << 8 | image[i].b;

  unsigned texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                nullptr);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
  gl.Enable(GL_TEXTURE_2D);
  rt::release_array(words);
}

// One quad over the whole window: pixel centres fall on texel centres.
void draw_frame(const Gl& gl, int32_t width, int32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float corners[8] = {0, 0, w, 0, w, h, 0, h};
  const float texels[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  gl.Viewport(0, 0, width, height);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(0, w, h, 0, -1, 1);  // y grows downwards, as the image's lines
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.VertexPointer(2, GL_FLOAT, 0, corners);
  gl.TexCoordPointer(2, GL_FLOAT, 0, texels);
  gl.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// The image's colours inverted, into the framebuffer page, every line
// marked changed.
void draw_into_framebuffer(const PIXEL* image, int32_t width, int32_t height) {
  gfx::lock_screen();
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const PIXEL& p = image[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
      const uint32_t colour = 0xFF000000u | (255u - p.r) << 16 | (255u - p.g) << 8 | (255u - p.b);
      gfx::put_point(nullptr, static_cast<float>(x), static_cast<float>(y), colour,
                     gfx::FORM_ABSOLUTE, 0);
    }
  gfx::unlock_screen(-1, -1);
}

void run() {
  const char* outer_module = rt::set_module_name(MODULE);
  const char* outer_function = rt::set_function_name("");

  rt::Text file_name = rt::keep(rt::command_line_argument(1));
  if (rt::open_file(file_name, rt::MODE_BINARY, rt::ACCESS_READ, 0, IMAGE_FILE, 0) != 0)
    rt::raise_at_line(__LINE__, MODULE);
  uint8_t header[14];
  if (rt::read_block(IMAGE_FILE, 0, header, sizeof header) != 0)
    rt::raise_at_line(__LINE__, MODULE);
  const auto width = static_cast<int32_t>(big_endian(header + 4));
  const auto height = static_cast<int32_t>(big_endian(header + 8));
  if (std::memcmp(header, "qoif", 4) != 0 || width <= 0 || height <= 0)
    rt::raise_error(rt::ERR_ILLEGAL_FUNCTION_CALL, __LINE__, MODULE);
  void* image = nullptr;
  const uint64_t elements = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + 1;
  if (rt::allocate_array(image, elements, sizeof(PIXEL)) != 0) rt::raise_at_line(__LINE__, MODULE);
  DECODE(IMAGE_FILE, width, height, static_cast<PIXEL*>(image));
  if (rt::close_file(IMAGE_FILE) != 0) rt::raise_at_line(__LINE__, MODULE);
  const auto* pixels = static_cast<const PIXEL*>(image);

  gfx::set_title(rt::literal(TITLE));
  if (gfx::set_mode_by_size(width, height, 32, 1, gfx::REQUEST_OPENGL, 0) != 0)
    rt::raise_at_line(__LINE__, MODULE);
  const Gl gl = load_gl();
  upload(gl, pixels, width, height);

  // Each frame: the picture with OpenGL, the framebuffer page drawn as
  // well, then the page copy, which presents and serves the window.
  while (rt::key_waiting() == 0) {
    draw_frame(gl, width, height);
    draw_into_framebuffer(pixels, width, height);
    rt::copy_page(0, 0);
    rt::sleep_ms(20);
  }
  const int32_t key = rt::wait_key();
  // Text printed while a mode is open goes to the mode: close it first.
  gfx::close_screen();
  rt::print(0, rt::join_texts(rt::literal("Key: "), rt::signed_to_text(key)), rt::PRINT_NEWLINE);

  rt::release_array(image);
  rt::release_text(file_name);
  rt::set_module_name(outer_module);
  rt::set_function_name(outer_function);
  rt::end_program(0);
}

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  run();
}
