// Turns a picture in the Netpbm formats that ImageMagick writes (PAM, P7;
// PPM, P6) into a QOI file, so that any picture ImageMagick reads can be
// shown by the viewer (Debian's ImageMagick writes no QOI):
//   convert photo.jpg pam:- | pam-to-qoi > photo.qoi
// Usage: pam-to-qoi [IN [OUT]]  ("-" or nothing: standard input or output)
//
// PAM of depth 1 (grey), 2 (grey and alpha), 3 (RGB) and 4 (RGBA) and PPM
// are read, with any maximum value up to 65535 (two bytes a sample above
// 255), scaled to 8 bits. The QOI file has 4 channels when the picture has
// alpha, else 3. Only the first picture of the input is taken.
// Exit codes: 0, 1 when the input cannot be read or is not such a picture
// (with a message), 2 for a wrong command line.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/qoi_encoder.h"

namespace {

using qoi_tools::Rgba;

// QOI's own limit on a picture's pixels (its reference implementation's).
constexpr uint64_t MAX_PIXELS = 400'000'000;

struct Picture {
  int width = 0, height = 0;
  bool alpha = false;
  std::vector<Rgba> pixels;
};

// Reads bytes of a Netpbm header: words separated by blanks, with comments
// from "#" to the end of the line.
class Input {
 public:
  explicit Input(FILE* file) : file_(file) {}

  int get() { return std::fgetc(file_); }

  // The next word of the header, empty at the end of the input.
  std::string word() {
    int c = get();
    while (c != EOF && (std::isspace(c) || c == '#')) {
      if (c == '#')
        while (c != EOF && c != '\n') c = get();
      c = get();
    }
    std::string text;
    while (c != EOF && !std::isspace(c)) {
      text += static_cast<char>(c);
      c = get();
    }
    return text;  // the one blank after the word is taken with it
  }

  bool read(uint8_t* bytes, size_t count) { return std::fread(bytes, 1, count, file_) == count; }

 private:
  FILE* file_;
};

// A positive decimal number no greater than `limit`, else 0.
long number(const std::string& text, long limit) {
  if (text.empty() || text.size() > 10) return 0;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= limit ? value : 0;
}

// Reads the picture; false, with the reason in `why`, when it cannot.
bool read_picture(Input& in, Picture& picture, std::string& why) {
  const std::string magic = in.word();
  long width = 0, height = 0, depth = 0, maxval = 0;
  if (magic == "P6") {
    width = number(in.word(), INT32_MAX);
    height = number(in.word(), INT32_MAX);
    maxval = number(in.word(), 65535);
    depth = 3;
  } else if (magic == "P7") {
    for (std::string key = in.word(); key != "ENDHDR"; key = in.word()) {
      if (key.empty()) {
        why = "the PAM header has no ENDHDR";
        return false;
      }
      const std::string value = in.word();
      if (key == "WIDTH")
        width = number(value, INT32_MAX);
      else if (key == "HEIGHT")
        height = number(value, INT32_MAX);
      else if (key == "DEPTH")
        depth = number(value, 4);
      else if (key == "MAXVAL")
        maxval = number(value, 65535);
    }
  } else {
    why = "not a PAM (P7) or PPM (P6) picture";
    return false;
  }
  if (width == 0 || height == 0 || depth == 0 || maxval == 0) {
    why = "the header has no sensible width, height, depth (1 to 4) or maximum value (1 to 65535)";
    return false;
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > MAX_PIXELS) {
    why = "the picture has more pixels than a QOI file may hold";
    return false;
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.alpha = depth == 2 || depth == 4;
  const size_t sample_bytes = maxval > 255 ? 2 : 1;
  const size_t pixel_bytes = sample_bytes * static_cast<size_t>(depth);
  std::vector<uint8_t> row(pixel_bytes * static_cast<size_t>(width));
  picture.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  auto sample = [&](const uint8_t* at) {
    const long value = sample_bytes == 2 ? at[0] << 8 | at[1] : at[0];
    if (value > maxval) return uint8_t{255};
    return static_cast<uint8_t>((value * 255 + maxval / 2) / maxval);
  };
  for (long y = 0; y < height; ++y) {
    if (!in.read(row.data(), row.size())) {
      why = "the picture ends early";
      return false;
    }
    for (size_t at = 0; at < row.size(); at += pixel_bytes) {
      const uint8_t* p = row.data() + at;
      Rgba pixel{};
      if (depth <= 2) {
        pixel.r = pixel.g = pixel.b = sample(p);
        pixel.a = depth == 2 ? sample(p + sample_bytes) : 255;
      } else {
        pixel = {sample(p), sample(p + sample_bytes), sample(p + 2 * sample_bytes),
                 depth == 4 ? sample(p + 3 * sample_bytes) : uint8_t{255}};
      }
      picture.pixels.push_back(pixel);
    }
  }
  return true;
}

bool is_standard(const char* name) { return name == nullptr || std::strcmp(name, "-") == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: pam-to-qoi [IN [OUT]]  (\"-\": standard input or output)\n");
    return 2;
  }
  const char* in_name = argc > 1 ? argv[1] : nullptr;
  const char* out_name = argc > 2 ? argv[2] : nullptr;
  FILE* in_file = is_standard(in_name) ? stdin : std::fopen(in_name, "rb");
  if (!in_file) {
    std::perror(in_name);
    return 1;
  }
  Input in(in_file);
  Picture picture;
  std::string why;
  const bool read = read_picture(in, picture, why);
  if (in_file != stdin) std::fclose(in_file);
  if (!read) {
    std::fprintf(stderr, "pam-to-qoi: %s: %s\n", is_standard(in_name) ? "standard input" : in_name,
                 why.c_str());
    return 1;
  }

  const std::vector<uint8_t> qoi = qoi_tools::encode(
      picture.width, picture.height,
      [&](int x, int y) {
        return picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                              static_cast<size_t>(x)];
      },
      picture.alpha ? 4 : 3);
  if (is_standard(out_name)) {
    if (std::fwrite(qoi.data(), 1, qoi.size(), stdout) != qoi.size() || std::fflush(stdout) != 0) {
      std::perror("pam-to-qoi: standard output");
      return 1;
    }
    return 0;
  }
  return qoi_tools::write_file(out_name, qoi) ? 0 : 1;
}
