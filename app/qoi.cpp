#include "app/qoi.h"

#include "runtime/files.h"

PIXEL CACHE[64];

uint32_t SWAPLONG(uint32_t value) {
  const rt::ErrorScope scope(BRINDLE_MODULE, "SWAPLONG");
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

namespace {

constexpr uint8_t TAG_RGB = 0xFE;
constexpr uint8_t TAG_RGBA = 0xFF;
constexpr uint8_t KIND_MASK = 0xC0;
constexpr uint8_t KIND_INDEX = 0x00;
constexpr uint8_t KIND_DIFF = 0x40;
constexpr uint8_t KIND_LUMA = 0x80;

// The image array with its bounds. Every element access is checked; a
// failure names the line of the access. A pixel's four channel accesses
// carry a line each (r, g, b, a) and are made as one 4-byte access: stores
// of single bytes would make the compiler assume they change anything in
// memory, such as the file layer's read position.
struct ImageArray {
  PIXEL* elements;
  int32_t upper;  // width * height: one spare element past the image

  void check(int32_t index, const int32_t (&lines)[4]) const {
    for (int32_t line : lines) rt::check_bounds(index, 0, upper, line, BRINDLE_MODULE);
  }
  PIXEL get(int32_t index, const int32_t (&lines)[4]) const {
    check(index, lines);
    return elements[index];
  }
  void put(int32_t index, const int32_t (&lines)[4], PIXEL value) const {
    check(index, lines);
    elements[index] = value;
  }
};

inline void read_bytes(int32_t file_number, void* destination, uint32_t count, int32_t line) {
  if (rt::read_block(file_number, 0, destination, count) != 0)
    rt::raise_at_line(line, BRINDLE_MODULE);
}

inline uint8_t read_byte(int32_t file_number, int32_t line) {
  uint8_t byte;
  if (rt::read_byte(file_number, byte) != 0) rt::raise_at_line(line, BRINDLE_MODULE);
  return byte;
}

inline uint8_t add(uint8_t channel, int delta) { return static_cast<uint8_t>(channel + delta); }

// Stores the previous pixel plus the deltas (alpha unchanged) and returns
// it; at position 0 the previous pixel is (0, 0, 0, 255) and has no element.
inline PIXEL put_delta(const ImageArray& image, int32_t pos, int dr, int dg, int db,
                       const int32_t (&lines)[4], const int32_t (&first_lines)[4]) {
  if (pos >= 1) {
    const PIXEL previous = image.get(pos - 1, lines);
    const PIXEL pixel{add(previous.r, dr), add(previous.g, dg), add(previous.b, db), previous.a};
    image.put(pos, lines, pixel);
    return pixel;
  }
  const PIXEL pixel{add(0, dr), add(0, dg), add(0, db), 255};
  image.put(pos, first_lines, pixel);
  return pixel;
}

}  // namespace

void DECODE(int32_t file_number, int32_t width, int32_t height, PIXEL* elements) {
  const int32_t total = width * height;
  const ImageArray image{elements, total};
  int32_t pos = 0;
  uint8_t rgb[3];
  uint8_t rgba[4];

  do {
    const uint8_t tag = read_byte(file_number, 129);

    if (tag == TAG_RGB) {
      read_bytes(file_number, rgb, 3, 136);
      const uint8_t alpha = pos >= 1 ? image.get(pos - 1, {141, 141, 141, 141}).a : 255;
      const PIXEL pixel{rgb[0], rgb[1], rgb[2], alpha};
      image.put(pos, {138, 139, 140, 141}, pixel);
      image.check(pos, {143, 143, 143, 143});
      CACHE_ADD(pixel.r, pixel.g, pixel.b, pixel.a);
      ++pos;
    } else if (tag == TAG_RGBA) {
      read_bytes(file_number, rgba, 4, 149);
      image.put(pos, {151, 152, 153, 154}, PIXEL{rgba[0], rgba[1], rgba[2], rgba[3]});
      CACHE_ADD(rgba[0], rgba[1], rgba[2], rgba[3]);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_INDEX) {
      const uint32_t slot = tag & 0x3F;
      for (int32_t line = 175; line <= 178; ++line)
        rt::check_upper_bound(slot, 63, line, BRINDLE_MODULE);
      image.put(pos, {175, 176, 177, 178}, CACHE[slot]);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_DIFF) {
      const int dr = ((tag >> 4) & 3) - 2;
      const int dg = ((tag >> 2) & 3) - 2;
      const int db = (tag & 3) - 2;
      const PIXEL pixel =
          put_delta(image, pos, dr, dg, db, {194, 195, 196, 197}, {200, 201, 202, 203});
      image.check(pos, {206, 206, 206, 206});
      CACHE_ADD(pixel.r, pixel.g, pixel.b, pixel.a);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_LUMA) {
      const uint8_t b2 = read_byte(file_number, 212);
      const int dg = (tag & 0x3F) - 32;
      const int dr = dg - 8 + (b2 >> 4);
      const int db = dg - 8 + (b2 & 0x0F);
      const PIXEL pixel =
          put_delta(image, pos, dr, dg, db, {219, 220, 221, 222}, {225, 226, 227, 228});
      image.check(pos, {231, 231, 231, 231});
      CACHE_ADD(pixel.r, pixel.g, pixel.b, pixel.a);
      ++pos;
    } else {
      // Run: n + 1 copies of the previous pixel; 0xFE and 0xFF never get here.
      for (int n = tag & 0x3F; n >= 0; --n) {
        if (pos >= 1)
          image.put(pos, {239, 240, 241, 242}, image.get(pos - 1, {239, 240, 241, 242}));
        else
          image.put(pos, {244, 245, 246, 247}, PIXEL{0, 0, 0, 255});
        ++pos;
      }
    }
  } while (pos < total);
}
