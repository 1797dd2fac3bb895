// Brindle: a console viewer for QOI images. The viewer's main flow.
#include <cstdint>
#include <cstring>

#include "app/qoi.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/arrays.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/startup.h"
#include "runtime/text.h"

namespace {

constexpr const char* HOME_PAGE = "https://brindle-viewer.org";
constexpr const char* BANNER_START = "Brindle v0.2 (03/01/2022) - ";
constexpr int32_t IMAGE_FILE = 1;

struct HEADER {
  char magic[4];
  uint8_t width[4];
  uint8_t height[4];
  uint8_t channels;
  uint8_t colorspace;
};
static_assert(sizeof(HEADER) == 14);

void print_line(rt::Text text) { rt::print(0, text, rt::PRINT_NEWLINE); }
void print_line(const char* literal) { print_line(rt::literal(literal)); }

uint32_t little_endian(const uint8_t (&bytes)[4]) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

rt::Text banner() { return rt::join_texts(rt::literal(BANNER_START), rt::literal(HOME_PAGE)); }

// Names the window, plots every pixel opaque inside one lock, shows the
// whole screen at once and waits for a key or the close button.
void show_image(const PIXEL* image, int32_t width, int32_t height) {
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

  void* image = nullptr;
  if (rt::open_file(file_name, rt::MODE_BINARY, rt::ACCESS_READ, 0, IMAGE_FILE, 0) != 0) {
    print_line("Could not open image...");
  } else {
    print_line("Loading...");
    HEADER header;
    if (rt::read_block(IMAGE_FILE, 0, &header, sizeof header) != 0)
      rt::raise_at_line(96, BRINDLE_MODULE);

    const rt::Text magic{header.magic, static_cast<uint32_t>(strnlen(header.magic, 4))};
    print_line(rt::join_texts(rt::literal("--> Magic  : "), magic));
    if (rt::compare_texts(magic, "qoif") != 0) {
      print_line("This does not look like a valid QOI file...");
      rt::end_program(0);
    }

    const auto width = static_cast<int32_t>(SWAPLONG(little_endian(header.width)));
    const auto height = static_cast<int32_t>(SWAPLONG(little_endian(header.height)));
    print_line(rt::join_texts(
        rt::join_texts(rt::join_texts(rt::literal("--> Dimensions  : "), rt::signed_to_text(width)),
                       rt::literal(" x ")),
        rt::signed_to_text(height)));
    if (width <= 0 || height <= 0) {
      print_line("These dimensions do not seem right...");
      rt::end_program(0);
    }
    print_line(
        rt::join_texts(rt::literal("--> Channels  : "), rt::unsigned_to_text(header.channels)));
    print_line(
        rt::join_texts(rt::literal("--> Colorspace  : "), rt::unsigned_to_text(header.colorspace)));

    const uint64_t elements = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + 1;
    if (rt::allocate_array(image, elements, sizeof(PIXEL)) != 0)
      rt::raise_at_line(122, BRINDLE_MODULE);
    DECODE(IMAGE_FILE, width, height, static_cast<PIXEL*>(image));
    if (rt::close_file(IMAGE_FILE) != 0) rt::raise_at_line(256, BRINDLE_MODULE);

    print_line("Displaying!");
    if (gfx::set_mode_by_size(width, height, 32, 1, 0, 0) != 0)
      rt::raise_at_line(260, BRINDLE_MODULE);
    show_image(static_cast<const PIXEL*>(image), width, height);
  }

  rt::release_array(image);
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
