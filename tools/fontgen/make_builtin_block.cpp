// Builds the graphics layer's built-in data block: three code page 437 fonts
// (8x8, 8x14, 8x16) and four palettes (2, 16, 64 and 256 colours), laid out
// one after the other in a 10,742-byte block, then compressed into a stream
// of 12-bit codes and written into gfx/builtin_data.cpp as a byte array.
//
//   make_builtin_block SOURCE_DIR TARGET.cpp [--expanded FILE] [--preview FILE.pgm]
//
// SOURCE_DIR holds font8x8.txt, terminus8x14.txt and terminus8x16.txt (glyph
// text art, see README.md). TARGET.cpp gets the array between the lines
// "// BEGIN make_builtin_block output" and "// END make_builtin_block output";
// everything else in it stays as it is. --expanded writes the uncompressed
// block, --preview a picture of the three fonts (16 x 16 glyphs each).
//
// The block, in order:
//   font 0, 8x8    256 glyphs x 8 rows      2048 bytes
//   font 1, 8x14   256 glyphs x 14 rows     3584 bytes
//   font 2, 8x16   256 glyphs x 16 rows     4096 bytes
//   palette 0      2 RGB triples               6 bytes
//   palette 1      16 RGB triples             48 bytes
//   palette 2      64 RGB triples            192 bytes
//   palette 3      256 RGB triples           768 bytes
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t EXPANDED_SIZE = 10742;

using Glyph = std::vector<uint8_t>;  // one byte per row, leftmost pixel in bit 7
using Font = std::array<std::optional<Glyph>, 256>;

// ---------------------------------------------------------------------------
// Glyph text art: "@xx" starts the glyph of byte xx (hex), then one line per
// row of exactly 8 characters, '#' set and '.' clear. Lines that begin with
// "# " are comments.

bool read_font(const std::string& path, int height, Font& font) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", path.c_str());
    return false;
  }
  std::string line;
  int code = -1;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("# ", 0) == 0) continue;
    if (line[0] == '@') {
      code = static_cast<int>(std::strtol(line.c_str() + 1, nullptr, 16));
      if (code < 0 || code > 255 || font[code]) {
        std::fprintf(stderr, "%s:%d: bad or repeated glyph number\n", path.c_str(), number);
        return false;
      }
      font[code] = Glyph{};
      continue;
    }
    if (code < 0 || line.size() != 8 || line.find_first_not_of(".#") != std::string::npos ||
        static_cast<int>(font[code]->size()) == height) {
      std::fprintf(stderr, "%s:%d: bad glyph row\n", path.c_str(), number);
      return false;
    }
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x)
      if (line[x] == '#') bits |= static_cast<uint8_t>(0x80 >> x);
    font[code]->push_back(bits);
  }
  for (int c = 0; c < 256; ++c) {
    if (font[c] && static_cast<int>(font[c]->size()) != height) {
      std::fprintf(stderr, "%s: glyph %02X has %zu rows, not %d\n", path.c_str(), c,
                   font[c]->size(), height);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Glyphs drawn by rule rather than by hand.

// Shades: a quarter, half and three quarters of the pixels set.
Glyph shade(int height, int level) {
  Glyph g(height);
  for (int y = 0; y < height; ++y) {
    const bool odd = y & 1;
    switch (level) {
      case 0:
        g[y] = odd ? 0x22 : 0x88;
        break;
      case 1:
        g[y] = odd ? 0x55 : 0xAA;
        break;
      default:
        g[y] = odd ? 0xDD : 0x77;
        break;
    }
  }
  return g;
}

Glyph inverse(const Glyph& source) {
  Glyph g(source);
  for (auto& row : g) row = static_cast<uint8_t>(~row);
  return g;
}

// Full block (DB), lower half (DC), left half (DD), right half (DE), upper
// half (DF).
Glyph block(int height, int code) {
  Glyph g(height);
  for (int y = 0; y < height; ++y) {
    switch (code) {
      case 0xDB:
        g[y] = 0xFF;
        break;
      case 0xDC:
        g[y] = y >= height / 2 ? 0xFF : 0x00;
        break;
      case 0xDD:
        g[y] = 0xF0;
        break;
      case 0xDE:
        g[y] = 0x0F;
        break;
      default:
        g[y] = y < height / 2 ? 0xFF : 0x00;
        break;
    }
  }
  return g;
}

// Box drawing, B3-DA: the arms up, down, left and right of each character,
// 0 none, 1 single line, 2 double line.
struct Arms {
  int up, down, left, right;
};
constexpr Arms box_arms[0xDA - 0xB3 + 1] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0},  // B3-B8
    {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},  // B9-BE
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1},  // BF-C4
    {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},  // C5-CA
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // CB-D0
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},  // D1-D6
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},                              // D7-DA
};

// Single lines run through column cx and row cy; double lines one pixel to
// either side of them. A double line stops at the near line of a double arm
// across its path and reaches the far line where it turns a corner; a
// single line stops at a double line that crosses its whole path.
Glyph box(int height, Arms a) {
  Glyph g(height);
  const int cx = 3, cy = height / 2 - 1, last_x = 7, last_y = height - 1;
  auto vline = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) g[y] |= static_cast<uint8_t>(0x80 >> x);
  };
  auto hline = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) g[y] |= static_cast<uint8_t>(0x80 >> x);
  };
  const bool h_double = a.left == 2 || a.right == 2;
  const bool v_double = a.up == 2 || a.down == 2;
  if (a.up == 1)
    vline(cx, 0, (a.left == 2 && a.right == 2) ? cy - 1 : (h_double && !a.down) ? cy + 1 : cy);
  if (a.down == 1)
    vline(cx, (a.left == 2 && a.right == 2) ? cy + 1 : (h_double && !a.up) ? cy - 1 : cy, last_y);
  if (a.left == 1)
    hline(cy, 0, (a.up == 2 && a.down == 2) ? cx - 1 : (v_double && !a.right) ? cx + 1 : cx);
  if (a.right == 1)
    hline(cy, (a.up == 2 && a.down == 2) ? cx + 1 : (v_double && !a.left) ? cx - 1 : cx, last_x);
  if (a.up == 2) {
    vline(cx - 1, 0, a.left == 2 ? cy - 1 : a.right == 2 ? cy + 1 : cy);
    vline(cx + 1, 0, a.right == 2 ? cy - 1 : a.left == 2 ? cy + 1 : cy);
  }
  if (a.down == 2) {
    vline(cx - 1, a.left == 2 ? cy + 1 : a.right == 2 ? cy - 1 : cy, last_y);
    vline(cx + 1, a.right == 2 ? cy + 1 : a.left == 2 ? cy - 1 : cy, last_y);
  }
  if (a.left == 2) {
    hline(cy - 1, 0, a.up == 2 ? cx - 1 : a.down == 2 ? cx + 1 : cx);
    hline(cy + 1, 0, a.down == 2 ? cx - 1 : a.up == 2 ? cx + 1 : cx);
  }
  if (a.right == 2) {
    hline(cy - 1, a.up == 2 ? cx + 1 : a.down == 2 ? cx - 1 : cx, last_x);
    hline(cy + 1, a.down == 2 ? cx + 1 : a.up == 2 ? cx - 1 : cx, last_x);
  }
  return g;
}

// An 8x8 glyph placed in a taller cell, centred, with blank rows above and
// below: for the few symbols the larger fonts lack.
Glyph padded(const Glyph& small, int height) {
  Glyph g(height, 0);
  const int top = (height - static_cast<int>(small.size())) / 2;
  for (size_t y = 0; y < small.size(); ++y) g[top + y] = small[y];
  return g;
}

// The 8x8 font: the hand-drawn glyphs plus the shades, box drawing and
// blocks, which follow from rules.
bool complete_8x8(Font& font) {
  for (int c = 0xB0; c <= 0xDF; ++c) {
    if (font[c]) {
      std::fprintf(stderr, "font8x8.txt: glyph %02X is drawn by rule, remove it\n", c);
      return false;
    }
  }
  for (int level = 0; level < 3; ++level) font[0xB0 + level] = shade(8, level);
  for (int c = 0xB3; c <= 0xDA; ++c) font[c] = box(8, box_arms[c - 0xB3]);
  for (int c = 0xDB; c <= 0xDF; ++c) font[c] = block(8, c);
  return true;
}

// A taller font taken from another typeface: what it lacks is filled in.
// The dark shade is the light one inverted, the half blocks follow from the
// cell, the inverse bullet and circle are those glyphs inverted, and the
// other symbols come from the 8x8 font, centred in the cell.
void complete_tall(Font& font, const Font& small, int height) {
  if (!font[0x00]) font[0x00] = Glyph(height, 0);
  if (!font[0xB2] && font[0xB0]) font[0xB2] = inverse(*font[0xB0]);
  for (int c = 0xDB; c <= 0xDF; ++c)
    if (!font[c]) font[c] = block(height, c);
  for (int c = 0; c < 256; ++c)
    if (!font[c] && c != 0x08 && c != 0x0A) font[c] = padded(*small[c], height);
  if (!font[0x08]) font[0x08] = inverse(*font[0x07]);
  if (!font[0x0A]) font[0x0A] = inverse(*font[0x09]);
}

// ---------------------------------------------------------------------------
// Palettes.

using Rgb = std::array<uint8_t, 3>;

// The sixteen text-mode colours: bit 0 blue, bit 1 green, bit 2 red, bit 3
// bright; dark yellow is brown.
std::vector<Rgb> text_colours() {
  std::vector<Rgb> p;
  for (int i = 0; i < 16; ++i) {
    const int base = (i & 8) ? 0x55 : 0x00;
    auto channel = [&](int bit) { return static_cast<uint8_t>(base + ((i & bit) ? 0xAA : 0)); };
    Rgb c = {channel(4), channel(2), channel(1)};
    if (i == 6) c[1] = 0x55;
    p.push_back(c);
  }
  return p;
}

// 64 colours, two bits per channel, numbered as the enhanced graphics
// adapter numbers them: bits 0-2 are the high bits of blue, green and red
// (worth 0xAA), bits 3-5 the low bits (worth 0x55).
std::vector<Rgb> ega_colours() {
  std::vector<Rgb> p;
  for (int i = 0; i < 64; ++i) {
    auto channel = [&](int high, int low) {
      return static_cast<uint8_t>(((i & high) ? 0xAA : 0) + ((i & low) ? 0x55 : 0));
    };
    p.push_back({channel(4, 32), channel(2, 16), channel(1, 8)});
  }
  return p;
}

// 256 colours: the sixteen text colours, a 16-step grey ramp from black to
// white, a 6x6x6 colour cube (red slowest), and eight greys that lie between
// the steps of the ramp.
std::vector<Rgb> colours_256() {
  std::vector<Rgb> p = text_colours();
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<uint8_t>(i * 17);
    p.push_back({v, v, v});
  }
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                     static_cast<uint8_t>(b * 51)});
  for (int i = 0; i < 8; ++i) {
    const auto v = static_cast<uint8_t>(8 + i * 32);
    p.push_back({v, v, v});
  }
  return p;
}

// ---------------------------------------------------------------------------
// Compression: LZW with 12-bit codes. Codes 0-255 are bytes, 256-4094 name
// dictionary strings in the order they are made, 4095 ends the stream. Each
// code after the first adds the string of the previous code plus the first
// byte of the current one, until 4094 has been made. Two codes go into three
// bytes, the first in byte 0 and the low nibble of byte 1, the second in the
// high nibble of byte 1 and byte 2.

constexpr uint32_t END_CODE = 4095;
constexpr uint32_t FIRST_CODE = 256;
constexpr uint32_t LAST_CODE = 4094;

std::vector<uint32_t> lzw_codes(const std::vector<uint8_t>& data) {
  std::vector<uint32_t> codes;
  if (data.empty()) return codes;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;  // (prefix code, byte) -> code
  uint32_t next = FIRST_CODE;
  uint32_t current = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const auto found = table.find({current, data[i]});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    codes.push_back(current);
    if (next <= LAST_CODE) table[{current, data[i]}] = next++;
    current = data[i];
  }
  codes.push_back(current);
  codes.push_back(END_CODE);
  return codes;
}

std::vector<uint8_t> pack_codes(const std::vector<uint32_t>& codes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    const uint32_t a = codes[i];
    const uint32_t b = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back(static_cast<uint8_t>(a & 0xFF));
    out.push_back(static_cast<uint8_t>((a >> 8) | ((b & 0x0F) << 4)));
    if (i + 1 < codes.size()) out.push_back(static_cast<uint8_t>(b >> 4));
  }
  return out;
}

// A plain decoder, to check the stream before it is written.
std::optional<std::vector<uint8_t>> lzw_decode(const std::vector<uint8_t>& packed) {
  std::vector<uint32_t> codes;
  for (size_t i = 0; i + 1 < packed.size(); i += 3) {
    codes.push_back(packed[i] | (packed[i + 1] & 0x0F) << 8);
    if (i + 2 < packed.size()) codes.push_back(packed[i + 1] >> 4 | packed[i + 2] << 4);
  }
  if (codes.empty() || codes[0] > 255) return std::nullopt;
  std::vector<std::vector<uint8_t>> strings(FIRST_CODE);
  for (uint32_t c = 0; c < FIRST_CODE; ++c) strings[c] = {static_cast<uint8_t>(c)};
  std::vector<uint8_t> out = strings[codes[0]];
  uint32_t previous = codes[0];
  for (size_t i = 1; i < codes.size(); ++i) {
    const uint32_t code = codes[i];
    if (code == END_CODE) return out;
    std::vector<uint8_t> s;
    if (code < strings.size()) {
      s = strings[code];
    } else if (code == strings.size()) {
      s = strings[previous];
      s.push_back(s[0]);
    } else {
      return std::nullopt;
    }
    out.insert(out.end(), s.begin(), s.end());
    if (strings.size() <= LAST_CODE) {
      auto made = strings[previous];
      made.push_back(s[0]);
      strings.push_back(made);
    }
    previous = code;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Output.

std::string array_text(const std::vector<uint8_t>& packed, size_t expanded_size) {
  std::ostringstream s;
  s << "// Made by tools/fontgen/make_builtin_block from tools/fontgen/font8x8.txt,\n"
       "// terminus8x14.txt, terminus8x16.txt and its palette rules: "
    << packed.size() << " bytes that\n// expand to " << expanded_size << ". Do not edit by hand.\n";
  s << "constexpr uint8_t builtin_block_data[" << packed.size() << "] = {\n";
  for (size_t i = 0; i < packed.size(); ++i) {
    if (i % 16 == 0) s << "   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X,", packed[i]);
    s << hex;
    if (i % 16 == 15 || i + 1 == packed.size()) s << "\n";
  }
  s << "};\n";
  return s.str();
}

bool replace_generated(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", path.c_str());
    return false;
  }
  std::stringstream whole;
  whole << in.rdbuf();
  in.close();
  std::string source = whole.str();
  const std::string begin = "// BEGIN make_builtin_block output\n";
  const std::string end = "// END make_builtin_block output\n";
  const size_t b = source.find(begin);
  const size_t e = source.find(end);
  if (b == std::string::npos || e == std::string::npos || e < b) {
    std::fprintf(stderr, "%s: no generated section\n", path.c_str());
    return false;
  }
  source.replace(b + begin.size(), e - b - begin.size(), text);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << source;
  return static_cast<bool>(out);
}

// Three fonts side by side, 16 x 16 glyphs each, as a grey-scale PGM.
bool write_preview(const std::string& path, const std::vector<uint8_t>& block) {
  const int cell_heights[3] = {8, 14, 16};
  const size_t offsets[3] = {0, 2048, 5632};
  const int cell_w = 9, width = 3 * 16 * cell_w + 2 * 8, height = 16 * 17;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  for (int f = 0; f < 3; ++f) {
    for (int g = 0; g < 256; ++g) {
      for (int y = 0; y < cell_heights[f]; ++y) {
        const uint8_t bits = block[offsets[f] + g * cell_heights[f] + y];
        for (int x = 0; x < 8; ++x) {
          const int px = f * (16 * cell_w + 8) + (g % 16) * cell_w + x;
          const int py = (g / 16) * 17 + y;
          if (bits & (0x80 >> x)) pixels[static_cast<size_t>(py) * width + px] = 0;
        }
      }
    }
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P5\n%d %d\n255\n", width, height);
  std::fwrite(pixels.data(), 1, pixels.size(), out);
  return std::fclose(out) == 0;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: make_builtin_block SOURCE_DIR TARGET.cpp [--expanded FILE] "
                 "[--preview FILE.pgm]\n");
    return 2;
  }
  const std::string source_dir = argv[1];
  const std::string target = argv[2];
  std::string expanded_path, preview_path;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--expanded") == 0)
      expanded_path = argv[i + 1];
    else if (std::strcmp(argv[i], "--preview") == 0)
      preview_path = argv[i + 1];
  }

  Font small{}, medium{}, large{};
  if (!read_font(source_dir + "/font8x8.txt", 8, small) || !complete_8x8(small) ||
      !read_font(source_dir + "/terminus8x14.txt", 14, medium) ||
      !read_font(source_dir + "/terminus8x16.txt", 16, large))
    return 1;
  for (int c = 0; c < 256; ++c) {
    if (!small[c]) {
      std::fprintf(stderr, "font8x8.txt: glyph %02X missing\n", c);
      return 1;
    }
  }
  complete_tall(medium, small, 14);
  complete_tall(large, small, 16);

  std::vector<uint8_t> block;
  for (const Font* font : {&small, &medium, &large})
    for (const auto& glyph : *font) block.insert(block.end(), glyph->begin(), glyph->end());
  const std::vector<Rgb> black_white = {{0, 0, 0}, {255, 255, 255}};
  for (const auto& palette : {black_white, text_colours(), ega_colours(), colours_256()})
    for (const Rgb& c : palette) block.insert(block.end(), c.begin(), c.end());
  if (block.size() != EXPANDED_SIZE) {
    std::fprintf(stderr, "block is %zu bytes, not %zu\n", block.size(), EXPANDED_SIZE);
    return 1;
  }

  const std::vector<uint8_t> packed = pack_codes(lzw_codes(block));
  const auto check = lzw_decode(packed);
  if (!check || *check != block) {
    std::fprintf(stderr, "the compressed stream does not decode to the block\n");
    return 1;
  }
  if (!replace_generated(target, array_text(packed, block.size()))) return 1;
  if (!expanded_path.empty() && !write_file(expanded_path, block)) return 1;
  if (!preview_path.empty() && !write_preview(preview_path, block)) return 1;
  std::printf("%zu bytes expanded, %zu bytes compressed\n", block.size(), packed.size());
  return 0;
}
