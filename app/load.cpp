/*
 * Reads the 14-byte header of the image file, prints its magic, dimensions, channels and
 * colorspace, checks the magic and the dimensions, then allocates the pixel array and lets DECODE
 * read the chunk stream from where the header ended. Every open, read and close goes through file
 * number IMAGE_FILE.
 */
#include "app/load.h"

#include <cstring>

#include "runtime/arrays.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"

namespace {

constexpr int32_t IMAGE_FILE = 1;

// Laid out exactly as the file's header, so one read_block fills it; the static_assert holds that
// no padding creeps in.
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

// Paired with SWAPLONG to read a big-endian field: bytes 00 00 01 00 assemble to 0x00010000, which
// swaps to 256.
uint32_t little_endian(const uint8_t (&bytes)[4]) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool LOAD_IMAGE(rt::Text file_name, LOADED_IMAGE& image) {
  const rt::ErrorScope scope(BRINDLE_MODULE, "");
  image = {};
  if (rt::open_file(file_name, rt::MODE_BINARY, rt::ACCESS_READ, 0, IMAGE_FILE, 0) != 0) {
    print_line("Could not open image...");
    return false;
  }
  print_line("Loading...");
  HEADER header;
  if (rt::read_block(IMAGE_FILE, 0, &header, sizeof header) != 0)
    rt::raise_at_line(96, BRINDLE_MODULE);

  // The magic has no terminator, so strnlen caps its length at the four bytes.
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

  // The product is taken in 64 bits so large dimensions cannot overflow; a 2 x 3 image gets 7
  // elements, one spare past the pixels.
  const uint64_t elements = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + 1;
  void* array = nullptr;
  if (rt::allocate_array(array, elements, sizeof(PIXEL)) != 0)
    rt::raise_at_line(122, BRINDLE_MODULE);
  image = {static_cast<PIXEL*>(array), width, height};
  DECODE(IMAGE_FILE, width, height, image.pixels);
  if (rt::close_file(IMAGE_FILE) != 0) rt::raise_at_line(256, BRINDLE_MODULE);
  return true;
}
