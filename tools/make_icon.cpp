// Writes the program's icon: a .ico file with a 32 x 32 and a 16 x 16
// image, both 32 bits per pixel with an AND mask. The picture is a rounded
// tile of dark and tawny diagonal stripes (a brindle coat) with a light
// frame, the corners transparent.
//
//   g++ -std=c++20 -O2 -o make_icon tools/make_icon.cpp && ./make_icon app/brindle.ico
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

struct Colour {
  uint8_t r, g, b, a;
};

// The colour of pixel (x, y), counted from the top left, of a size x size
// picture.
Colour pixel(int x, int y, int size) {
  const int radius = size / 4;
  // Distance outside the rounded corner, if inside a corner square.
  const int cx = x < radius ? radius - x : (x >= size - radius ? x - (size - radius - 1) : 0);
  const int cy = y < radius ? radius - y : (y >= size - radius ? y - (size - radius - 1) : 0);
  if (cx * cx + cy * cy > radius * radius) return {0, 0, 0, 0};
  const int frame = size / 16 > 0 ? size / 16 : 1;
  const bool edge = x < frame || y < frame || x >= size - frame || y >= size - frame ||
                    (cx * cx + cy * cy > (radius - frame) * (radius - frame) && (cx || cy));
  if (edge) return {0xF0, 0xE6, 0xD2, 0xFF};
  // Diagonal stripes, a little irregular like a real coat.
  const int stripe = (x + y + (x * 3 / size)) * 8 / size;
  if (stripe % 2 == 0) return {0x3B, 0x25, 0x16, 0xFF};
  return {0xC8, 0x8A, 0x3C, 0xFF};
}

// One image: BITMAPINFOHEADER (height doubled for the mask), the colour
// rows bottom-up as BGRA, then the AND mask rows (1 = transparent), each
// padded to 4 bytes.
Bytes image(int size) {
  Bytes out;
  const int mask_pitch = ((size + 31) / 32) * 4;
  put32(out, 40);
  put32(out, static_cast<uint32_t>(size));
  put32(out, static_cast<uint32_t>(size * 2));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  put32(out, static_cast<uint32_t>(size * size * 4 + mask_pitch * size));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) {
      const Colour c = pixel(x, y, size);
      out.insert(out.end(), {c.b, c.g, c.r, c.a});
    }
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(static_cast<size_t>(mask_pitch), 0);
    for (int x = 0; x < size; ++x)
      if (pixel(x, y, size).a == 0)
        row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
    return 2;
  }
  const int sizes[] = {32, 16};
  std::vector<Bytes> images;
  for (int size : sizes) images.push_back(image(size));

  Bytes out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<uint8_t>(sizes[i]));  // width
    out.push_back(static_cast<uint8_t>(sizes[i]));  // height
    out.push_back(0);                               // no colour count
    out.push_back(0);                               // reserved
    put16(out, 1);                                  // planes
    put16(out, 32);                                 // bits per pixel
    put32(out, static_cast<uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const Bytes& data : images) out.insert(out.end(), data.begin(), data.end());

  FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
