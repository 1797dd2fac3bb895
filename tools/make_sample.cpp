// Makes the sample picture that the run command shows when no file is named:
// a colour study drawn here, encoded as QOI. Usage: make-sample out.qoi
//
// The encoder keeps its colour index exactly as Brindle's decoder does (a
// pixel is filed only after RGB, RGBA, diff and luma chunks), so any decoder
// that follows the format shows the same picture.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

constexpr int WIDTH = 480;
constexpr int HEIGHT = 320;

Rgba pixel_at(int x, int y) {
  // A soft diagonal gradient, a sun, stripes of hills and a translucent pane.
  const double u = static_cast<double>(x) / (WIDTH - 1), v = static_cast<double>(y) / (HEIGHT - 1);
  Rgba p{static_cast<uint8_t>(40 + 120 * u), static_cast<uint8_t>(70 + 90 * v),
         static_cast<uint8_t>(200 - 80 * v), 255};
  const double dx = x - 340.0, dy = y - 90.0;
  if (dx * dx + dy * dy < 55.0 * 55.0) p = {250, 210, 60, 255};
  const double hill = 230 + 25 * std::sin(x / 37.0) + 12 * std::sin(x / 11.0);
  if (y > hill)
    p = {static_cast<uint8_t>(40 + (y - 230) / 2), static_cast<uint8_t>(120 + (x % 64) / 8), 50,
         255};
  if (x >= 40 && x < 200 && y >= 40 && y < 140) {
    p.a = 128;
    if ((x / 16 + y / 16) % 2 == 0) p = {230, 230, 240, 128};
  }
  return p;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample out.qoi\n");
    return 2;
  }
  std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
  put32(out, WIDTH);
  put32(out, HEIGHT);
  out.push_back(4);  // channels
  out.push_back(0);  // colour space

  Rgba index[64] = {};
  Rgba previous{0, 0, 0, 255};
  int run = 0;
  auto slot = [](Rgba p) { return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64; };
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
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

  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
