// A small QOI encoder for the project's tools. It keeps its colour index
// exactly as Brindle's decoder does (a pixel is filed only after RGB, RGBA,
// diff and luma chunks), so any decoder that follows the format shows the
// same picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace qoi_tools {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The whole file: header (`channels`, 4 by default, and colour space 0),
// chunks, end marker. `pixel_at(x, y)` gives each pixel; with 3 channels
// every pixel should be opaque.
template <typename PixelAt>
std::vector<uint8_t> encode(int width, int height, PixelAt pixel_at, uint8_t channels = 4) {
  std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
  put32(out, static_cast<uint32_t>(width));
  put32(out, static_cast<uint32_t>(height));
  out.push_back(channels);
  out.push_back(0);  // colour space

  Rgba index[64] = {};
  Rgba previous{0, 0, 0, 255};
  int run = 0;
  auto slot = [](Rgba p) { return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel_at(x, y);
      if (p == previous) {
        if (++run == 62) {
          out.push_back(0xC0 | (run - 1));
          run = 0;
        }
        continue;
      }
      if (run) {
        out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
        run = 0;
      }
      const int s = slot(p);
      if (index[s] == p) {
        out.push_back(static_cast<uint8_t>(s));
      } else {
        const int dr = static_cast<int8_t>(p.r - previous.r);
        const int dg = static_cast<int8_t>(p.g - previous.g);
        const int db = static_cast<int8_t>(p.b - previous.b);
        const int dr_dg = dr - dg, db_dg = db - dg;
        if (p.a != previous.a) {
          out.insert(out.end(), {0xFF, p.r, p.g, p.b, p.a});
        } else if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
          out.push_back(static_cast<uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
        } else if (dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 &&
                   db_dg <= 7) {
          out.push_back(static_cast<uint8_t>(0x80 | (dg + 32)));
          out.push_back(static_cast<uint8_t>((dr_dg + 8) << 4 | (db_dg + 8)));
        } else {
          out.insert(out.end(), {0xFE, p.r, p.g, p.b});
        }
        index[s] = p;
      }
      previous = p;
    }
  }
  if (run) out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});  // end marker
  return out;
}

// Writes the bytes to `path`; false (with a message) when that fails.
inline bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(path);
    return false;
  }
  return true;
}

}  // namespace qoi_tools
