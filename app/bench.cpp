// Decoder benchmark: decodes each QOI file through the viewer's own path
// (open, header read, decode with every bounds check, close) repeatedly and
// prints megapixels per second per file and over all of them.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/qoi.h"
#include "runtime/arrays.h"
#include "runtime/files.h"
#include "runtime/startup.h"

namespace {

constexpr double MIN_SECONDS = 1.0;
constexpr int MIN_ROUNDS = 3;

uint32_t big_endian(const uint8_t* bytes) {
  return SWAPLONG(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                  (static_cast<uint32_t>(bytes[3]) << 24));
}

// One decode of the file, as the viewer does it; returns its pixel count.
int64_t decode_once(const char* path) {
  if (rt::open_file(rt::literal(path), rt::MODE_BINARY, rt::ACCESS_READ, 0, 1, 0) != 0) return -1;
  uint8_t header[14];
  if (rt::read_block(1, 0, header, sizeof header) != 0 || std::memcmp(header, "qoif", 4) != 0) {
    rt::close_file(1);
    return -1;
  }
  const auto width = static_cast<int32_t>(big_endian(header + 4));
  const auto height = static_cast<int32_t>(big_endian(header + 8));
  void* image = nullptr;
  if (width <= 0 || height <= 0 ||
      rt::allocate_array(image, static_cast<uint64_t>(width) * height + 1, sizeof(PIXEL)) != 0) {
    rt::close_file(1);
    return -1;
  }
  DECODE(1, width, height, static_cast<PIXEL*>(image));
  rt::close_file(1);
  rt::release_array(image);
  return static_cast<int64_t>(width) * height;
}

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  rt::set_module_name(BRINDLE_MODULE);
  rt::set_function_name("");
  if (argc < 2) {
    std::fprintf(stderr, "usage: brindle-bench file.qoi...\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  // Over all files: the pixels of one pass over the set / the time of that pass.
  double pass_pixels = 0, pass_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const int64_t image_pixels = decode_once(argv[i]);  // also warms the caches
    if (image_pixels < 0) {
      std::fprintf(stderr, "%s: not a QOI file that can be decoded\n", argv[i]);
      return 1;
    }
    double pixels = 0, seconds = 0;
    for (int round = 0; round < MIN_ROUNDS || seconds < MIN_SECONDS; ++round) {
      const auto start = Clock::now();
      pixels += static_cast<double>(decode_once(argv[i]));
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const char* name = std::strrchr(argv[i], '/');
    const double rate = pixels / seconds;
    std::printf("%-20s %8.1f MP/s\n", name ? name + 1 : argv[i], rate / 1e6);
    pass_pixels += static_cast<double>(image_pixels);
    pass_seconds += static_cast<double>(image_pixels) / rate;
  }
  std::printf("total: %.1f MP/s\n", pass_pixels / pass_seconds / 1e6);
  return 0;
}
