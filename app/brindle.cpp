// Brindle: a console viewer for QOI images. The viewer's main flow.
#include <cstdint>

#include "app/load.h"
#include "app/qoi.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/arrays.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "runtime/text.h"

namespace {

constexpr const char* HOME_PAGE = "https://brindle-viewer.org";
constexpr const char* BANNER_START = "Brindle v0.2 (03/01/2022) - ";

void print_line(rt::Text text) { rt::print(0, text, rt::PRINT_NEWLINE); }
void print_line(const char* literal) { print_line(rt::literal(literal)); }

rt::Text banner() { return rt::join_texts(rt::literal(BANNER_START), rt::literal(HOME_PAGE)); }

// Names the window, plots every pixel opaque inside one lock, shows the
// whole screen at once and waits for a key or the close button. Kept out of
// the program's main routine: that routine keeps a frame pointer to realign
// its stack, which would leave the plotting loop of the 32-bit build one
// register short.
[[gnu::noinline]] void show_image(const PIXEL* image, int32_t width, int32_t height) {
  gfx::set_title(rt::join_texts(banner(), rt::literal(" - Press Space to Exit")));
  gfx::lock_screen();
  const int32_t upper = width * height;
  int32_t index = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      rt::check_bounds(index, 0, upper, 268, BRINDLE_MODULE);
      const PIXEL& p = image[index];
      const uint32_t colour = 0xFF000000u + p.r * 65536u + p.g * 256u + p.b;
      gfx::put_point(nullptr, static_cast<float>(x), static_cast<float>(y), colour,
                     gfx::FORM_ABSOLUTE, 0);
      ++index;
    }
  }
  gfx::unlock_screen(-1, -1);
  rt::sleep_ms(-1);
}

int32_t BRINDLE_MAIN() {
  const char* outer_module = rt::set_module_name(BRINDLE_MODULE);
  const char* outer_function = rt::set_function_name("");

  if (rt::processor_family(rt::processor_features()) < 4) {
    print_line("This program requires at least a 486 to run.");
    rt::end_program(1);
  }

  rt::Text file_name = rt::keep(rt::command_line_argument(1));
  print_line(banner());
  if (rt::compare_texts(file_name, "") == 0) {
    print_line("Usage : brindle myfile.qoi");
    rt::end_program(0);
  }
  print_line(rt::join_texts(rt::literal("Loading file "), file_name));

  LOADED_IMAGE image;
  if (LOAD_IMAGE(file_name, image)) {
    print_line("Displaying!");
    if (gfx::set_mode_by_size(image.width, image.height, 32, 1, 0, 0) != 0)
      rt::raise_at_line(260, BRINDLE_MODULE);
    show_image(image.pixels, image.width, image.height);
  }

  void* array = image.pixels;
  rt::release_array(array);
  rt::release_text(file_name);
  rt::set_module_name(outer_module);
  rt::set_function_name(outer_function);
  rt::end_program(0);
}

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  BRINDLE_MAIN();
}
