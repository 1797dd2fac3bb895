// Draws with OpenGL in a mode of Brindle's graphics layer (Windows): the mode
// is opened with the OpenGL flag, which gives the window an OpenGL context
// current on this thread; the program takes OpenGL's entry points from the
// library the mode loaded, draws each frame itself and shows it with the page
// copy, which also serves the window (keys, the close button). A key ends it;
// it prints the key's code.
#include <windows.h>

#include <cstdint>

#include "gfx/draw.h"
#include "gfx/driver.h"
#include "gfx/setup.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "runtime/text.h"

namespace {

constexpr unsigned GL_TRIANGLES = 0x0004;
constexpr unsigned GL_COLOR_BUFFER_BIT = 0x4000;

// An entry point of opengl32.dll; a missing one ends the program (error 1).
template <typename Function>
Function gl_entry(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleA("opengl32.dll"), name);
  if (!found) rt::raise_error(rt::ERR_ILLEGAL_FUNCTION_CALL, __LINE__, nullptr);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  const rt::ErrorScope scope("opengl", "main");
  gfx::set_title(rt::literal("Brindle OpenGL example - press a key"));
  // Error 1 where no driver opens it (no OpenGL, or no "GL_EXT_bgra").
  if (gfx::set_mode_by_size(320, 240, 32, 1, gfx::REQUEST_OPENGL, 0) != 0)
    rt::raise_at_line(__LINE__, nullptr);
  const auto clear_colour = gl_entry<void(WINAPI*)(float, float, float, float)>("glClearColor");
  const auto clear = gl_entry<void(WINAPI*)(unsigned)>("glClear");
  const auto begin = gl_entry<void(WINAPI*)(unsigned)>("glBegin");
  const auto end = gl_entry<void(WINAPI*)()>("glEnd");
  const auto colour = gl_entry<void(WINAPI*)(float, float, float)>("glColor3f");
  const auto vertex = gl_entry<void(WINAPI*)(float, float)>("glVertex2f");

  // A triangle whose colours cycle every 120 frames.
  for (int32_t frame = 0; rt::key_waiting() == 0; ++frame) {
    const float s = static_cast<float>(frame % 120) / 120.0f;
    clear_colour(0.1f, 0.1f, 0.2f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    begin(GL_TRIANGLES);
    colour(1.0f, s, 0.0f);
    vertex(-0.8f, -0.8f);
    colour(0.0f, 1.0f, s);
    vertex(0.8f, -0.8f);
    colour(s, 0.0f, 1.0f);
    vertex(0.0f, 0.8f);
    end();
    rt::copy_page(0, 0);  // swaps the buffers, then serves the window
    rt::sleep_ms(20);
  }
  const int32_t key = rt::wait_key();
  gfx::close_screen();  // printing goes to the console again
  rt::print(0, rt::join_texts(rt::literal("Key: "), rt::signed_to_text(key)), rt::PRINT_NEWLINE);
  rt::end_program(0);
}
