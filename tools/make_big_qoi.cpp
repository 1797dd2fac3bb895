// Makes a large QOI picture for the start-up benchmark: 4096 x 4096 pixels
// (or W x H) of varied content, so that every kind of chunk occurs: smooth
// gradients (diff and luma chunks), flat bands (runs), a palette of repeated
// colours (index chunks), noisy tiles (RGB chunks) and a translucent pane
// (RGBA chunks). Then it prints a few pixels of the picture, one a line, as
// "sample X Y RRGGBB", so that a watcher can tell when the picture is shown.
// Usage: make-big-qoi out.qoi [W H]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

uint32_t mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  value ^= value >> 16;
  return value;
}

Rgba pixel_at(int x, int y, int width, int height) {
  // Never opaque black at the origin: a run of the start pixel is the one
  // case where QOI decoders may disagree about the colour index.
  const int u = x * 255 / (width > 1 ? width - 1 : 1), v = y * 255 / (height > 1 ? height - 1 : 1);
  Rgba p{static_cast<uint8_t>(20 + u * 3 / 4), static_cast<uint8_t>(60 + v / 2),
         static_cast<uint8_t>(230 - (u + v) / 3), 255};
  const int tile_x = x / 256, tile_y = y / 256;
  switch ((tile_x * 7 + tile_y * 3) % 6) {
    case 0: {  // noise
      const uint32_t n =
          mix(static_cast<uint32_t>(y) * 65599u + static_cast<uint32_t>(x) + 0x9E3779B9u);
      p = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
           255};
      break;
    }
    case 1:  // flat bands
      p = {static_cast<uint8_t>(tile_x * 16), static_cast<uint8_t>(y / 32 * 8), 90, 255};
      break;
    case 2: {  // a small palette in a checker pattern
      static const Rgba palette[4] = {
          {250, 200, 40, 255}, {30, 140, 220, 255}, {200, 40, 90, 255}, {240, 240, 240, 255}};
      p = palette[((x / 8) + (y / 8) * 3) % 4];
      break;
    }
    case 3:  // rings
      p.g = static_cast<uint8_t>(((x - tile_x * 256 - 128) * (x - tile_x * 256 - 128) +
                                  (y - tile_y * 256 - 128) * (y - tile_y * 256 - 128)) /
                                 64);
      break;
    default:  // the gradient
      break;
  }
  if (x >= width / 3 && x < width / 2 && y >= height / 3 && y < height / 2)
    p.a = static_cast<uint8_t>(64 + (x + y) % 128);  // drawn opaque by the viewer
  return p;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: make-big-qoi out.qoi [W H]\n");
    return 2;
  }
  const int width = argc == 4 ? std::atoi(argv[2]) : 4096;
  const int height = argc == 4 ? std::atoi(argv[3]) : 4096;
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "make-big-qoi: bad size\n");
    return 2;
  }

  std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
  put32(out, static_cast<uint32_t>(width));
  put32(out, static_cast<uint32_t>(height));
  out.push_back(4);  // channels
  out.push_back(0);  // colour space

  // A pixel is filed in the index only after RGB, RGBA, diff and luma
  // chunks; every decoder agrees on those slots.
  Rgba index[64] = {};
  Rgba previous{0, 0, 0, 255};
  int run = 0;
  auto slot = [](Rgba p) { return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel_at(x, y, width, height);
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

  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }

  // Corners, edge middles, the centre and two points inside tiles.
  const int points[][2] = {{0, 0},
                           {width - 1, 0},
                           {0, height - 1},
                           {width - 1, height - 1},
                           {width / 2, 0},
                           {0, height / 2},
                           {width / 2, height / 2},
                           {width * 5 / 7, height * 2 / 9},
                           {width / 5, height * 7 / 8}};
  for (const auto& point : points) {
    const Rgba p = pixel_at(point[0], point[1], width, height);
    std::printf("sample %d %d %02X%02X%02X\n", point[0], point[1], p.r, p.g, p.b);
  }
  return 0;
}
