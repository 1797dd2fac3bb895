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

// The image array with its bounds: every element access is checked and a
// failure names the line of the access.
struct ImageArray {
  PIXEL* elements;
  int32_t upper;  // width * height: one spare element past the image

  PIXEL& at(int32_t index, int32_t line) const {
    rt::check_bounds(index, 0, upper, line, BRINDLE_MODULE);
    return elements[index];
  }
};

inline void read_bytes(int32_t file_number, void* destination, uint32_t count, int32_t line) {
  if (rt::read_block(file_number, 0, destination, count) != 0)
    rt::raise_at_line(line, BRINDLE_MODULE);
}

// Stores previous + delta in the element at `pos` (lines: r, g, b, a). At
// position 0 the previous pixel is (0, 0, 0, 255) and has no element.
inline void put_delta(const ImageArray& image, int32_t pos, int dr, int dg, int db,
                      const int32_t (&lines)[4], const int32_t (&first_lines)[4]) {
  if (pos >= 1) {
    image.at(pos, lines[0]).r = static_cast<uint8_t>(image.at(pos - 1, lines[0]).r + dr);
    image.at(pos, lines[1]).g = static_cast<uint8_t>(image.at(pos - 1, lines[1]).g + dg);
    image.at(pos, lines[2]).b = static_cast<uint8_t>(image.at(pos - 1, lines[2]).b + db);
    image.at(pos, lines[3]).a = image.at(pos - 1, lines[3]).a;
  } else {
    image.at(pos, first_lines[0]).r = static_cast<uint8_t>(dr);
    image.at(pos, first_lines[1]).g = static_cast<uint8_t>(dg);
    image.at(pos, first_lines[2]).b = static_cast<uint8_t>(db);
    image.at(pos, first_lines[3]).a = 255;
  }
}

inline void cache_element(const ImageArray& image, int32_t pos, int32_t line) {
  const PIXEL& p = image.at(pos, line);
  CACHE_ADD(p.r, p.g, p.b, p.a);
}

}  // namespace

void DECODE(int32_t file_number, int32_t width, int32_t height, PIXEL* elements) {
  const int32_t total = width * height;
  const ImageArray image{elements, total};
  int32_t pos = 0;
  uint8_t tag;
  uint8_t rgb[3];
  uint8_t rgba[4];
  uint8_t b2;

  do {
    read_bytes(file_number, &tag, 1, 129);

    if (tag == TAG_RGB) {
      read_bytes(file_number, rgb, 3, 136);
      image.at(pos, 138).r = rgb[0];
      image.at(pos, 139).g = rgb[1];
      image.at(pos, 140).b = rgb[2];
      image.at(pos, 141).a = pos >= 1 ? image.at(pos - 1, 141).a : 255;
      cache_element(image, pos, 143);
      ++pos;
    } else if (tag == TAG_RGBA) {
      read_bytes(file_number, rgba, 4, 149);
      image.at(pos, 151).r = rgba[0];
      image.at(pos, 152).g = rgba[1];
      image.at(pos, 153).b = rgba[2];
      image.at(pos, 154).a = rgba[3];
      CACHE_ADD(rgba[0], rgba[1], rgba[2], rgba[3]);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_INDEX) {
      const uint32_t slot = tag & 0x3F;
      rt::check_upper_bound(slot, 63, 175, BRINDLE_MODULE);
      image.at(pos, 175).r = CACHE[slot].r;
      rt::check_upper_bound(slot, 63, 176, BRINDLE_MODULE);
      image.at(pos, 176).g = CACHE[slot].g;
      rt::check_upper_bound(slot, 63, 177, BRINDLE_MODULE);
      image.at(pos, 177).b = CACHE[slot].b;
      rt::check_upper_bound(slot, 63, 178, BRINDLE_MODULE);
      image.at(pos, 178).a = CACHE[slot].a;
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_DIFF) {
      const int dr = ((tag >> 4) & 3) - 2;
      const int dg = ((tag >> 2) & 3) - 2;
      const int db = (tag & 3) - 2;
      put_delta(image, pos, dr, dg, db, {194, 195, 196, 197}, {200, 201, 202, 203});
      cache_element(image, pos, 206);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_LUMA) {
      read_bytes(file_number, &b2, 1, 212);
      const int dg = (tag & 0x3F) - 32;
      const int dr = dg - 8 + (b2 >> 4);
      const int db = dg - 8 + (b2 & 0x0F);
      put_delta(image, pos, dr, dg, db, {219, 220, 221, 222}, {225, 226, 227, 228});
      cache_element(image, pos, 231);
      ++pos;
    } else {
      // Run: n + 1 copies of the previous pixel; 0xFE and 0xFF never get here.
      for (int n = tag & 0x3F; n >= 0; --n) {
        if (pos >= 1) {
          image.at(pos, 239).r = image.at(pos - 1, 239).r;
          image.at(pos, 240).g = image.at(pos - 1, 240).g;
          image.at(pos, 241).b = image.at(pos - 1, 241).b;
          image.at(pos, 242).a = image.at(pos - 1, 242).a;
        } else {
          image.at(pos, 244).r = 0;
          image.at(pos, 245).g = 0;
          image.at(pos, 246).b = 0;
          image.at(pos, 247).a = 255;
        }
        ++pos;
      }
    }
  } while (pos < total);
}
