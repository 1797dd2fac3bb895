// Decoder benchmark: decodes each QOI file through the viewer's own path
// (open, header read, decode with every bounds check, close) repeatedly and
// prints megapixels per second per file (from the fastest of its decodes)
// and over all of them.
//
//   brindle-bench [--baseline] [--rounds N] [--truncated W H] file.qoi...
//
// --baseline also times, in the same run, a plain decoder that reads the
// whole file into memory and decodes it without any checks: a yardstick for
// this machine, whose speed varies from run to run. --rounds N decodes each
// file exactly N times instead of for at least a second (for instruction
// counts under callgrind). --truncated W H adds the truncated-file case: a
// file that holds only the header of a W x H image, beside the same image
// read whole (the header and W x H zero bytes, which is what a missing stream
// reads as), and the ratio of their figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// Opens the file and reads its header as the viewer does; false if it is not
// a QOI file with sensible dimensions.
bool open_image(const char* path, int32_t& width, int32_t& height) {
  if (rt::open_file(rt::literal(path), rt::MODE_BINARY, rt::ACCESS_READ, 0, 1, 0) != 0)
    return false;
  uint8_t header[14];
  if (rt::read_block(1, 0, header, sizeof header) == 0 && std::memcmp(header, "qoif", 4) == 0) {
    width = static_cast<int32_t>(big_endian(header + 4));
    height = static_cast<int32_t>(big_endian(header + 8));
    if (width > 0 && height > 0) return true;
  }
  rt::close_file(1);
  return false;
}

// The image array of the file being timed. The viewer allocates it once; so
// does the benchmark, so that the figures are the decoder's and the file
// layer's (open, header, decode, close) and not the allocator's.
void* image_array = nullptr;
int64_t image_array_elements = 0;

// One decode of the file, as the viewer does it; returns its pixel count.
int64_t decode_once(const char* path) {
  int32_t width, height;
  if (!open_image(path, width, height)) return -1;
  const int64_t elements = static_cast<int64_t>(width) * height + 1;
  if (elements != image_array_elements) {
    rt::release_array(image_array);
    image_array_elements = 0;
    if (rt::allocate_array(image_array, static_cast<uint64_t>(elements), sizeof(PIXEL)) != 0) {
      rt::close_file(1);
      return -1;
    }
    image_array_elements = elements;
  }
  DECODE(1, width, height, static_cast<PIXEL*>(image_array));
  rt::close_file(1);
  return elements - 1;
}

// The yardstick: the whole file in memory (read once, untimed), decoded with
// no checks at all (trusted input, no bounds, no end test but the pixel
// count) into an array that is also allocated once.
int64_t baseline_once(const char* path) {
  static std::string loaded_path;
  static std::vector<uint8_t> data;
  static std::vector<PIXEL> image;
  if (loaded_path != path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    data.clear();
    uint8_t piece[65536];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
      data.insert(data.end(), piece, piece + got);
    std::fclose(file);
    if (data.size() < 14) return -1;
    data.resize(data.size() + 8);  // the last chunk may be cut short
    loaded_path = path;
  }
  const uint32_t width = big_endian(&data[4]), height = big_endian(&data[8]);
  const size_t pixels = static_cast<size_t>(width) * height;
  image.resize(pixels);
  PIXEL index[64] = {};
  PIXEL px{0, 0, 0, 255};
  const uint8_t* p = data.data() + 14;
  const uint8_t* const end = data.data() + data.size() - 8;
  int run = 0;
  for (size_t i = 0; i < pixels; ++i) {
    if (run > 0) {
      --run;
    } else if (p < end) {
      const int tag = *p++;
      if (tag == 0xFE) {
        px.r = p[0], px.g = p[1], px.b = p[2], p += 3;
      } else if (tag == 0xFF) {
        px.r = p[0], px.g = p[1], px.b = p[2], px.a = p[3], p += 4;
      } else if ((tag & 0xC0) == 0x00) {
        px = index[tag];
      } else if ((tag & 0xC0) == 0x40) {
        px.r += ((tag >> 4) & 3) - 2, px.g += ((tag >> 2) & 3) - 2, px.b += (tag & 3) - 2;
      } else if ((tag & 0xC0) == 0x80) {
        const int b2 = *p++, dg = (tag & 0x3F) - 32;
        px.r += dg - 8 + (b2 >> 4), px.g += dg, px.b += dg - 8 + (b2 & 0x0F);
      } else {
        run = tag & 0x3F;
      }
      index[(px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64] = px;
    }
    image[i] = px;
  }
  // Keeps the stores: the image is read once.
  volatile uint8_t sink = image[pixels / 2].g;
  (void)sink;
  return static_cast<int64_t>(pixels);
}

using Decoder = int64_t (*)(const char* path);
using Clock = std::chrono::steady_clock;

// Times `decode` over every file: one line per file, then the total (the
// pixels of one pass over the set over the time of that pass). Returns
// false when a file cannot be decoded.
bool run(Decoder decode, const char* label, int rounds, char** files, int count,
         std::vector<double>* rates = nullptr) {
  if (label) std::printf("%s\n", label);
  double pass_pixels = 0, pass_seconds = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t image_pixels = decode(files[i]);  // also warms the caches
    if (image_pixels < 0) {
      std::fprintf(stderr, "%s: not a QOI file that can be decoded\n", files[i]);
      return false;
    }
    // The fastest decode of the rounds: this machine's speed varies from
    // moment to moment, and the fastest round is the one least disturbed.
    double seconds = 0, fastest = 1e30;
    for (int round = 0; rounds > 0 ? round < rounds : (round < MIN_ROUNDS || seconds < MIN_SECONDS);
         ++round) {
      const auto start = Clock::now();
      decode(files[i]);
      const double taken = std::chrono::duration<double>(Clock::now() - start).count();
      seconds += taken;
      if (taken < fastest) fastest = taken;
    }
    const char* name = std::strrchr(files[i], '/');
    if (const char* backslash = std::strrchr(files[i], '\\'); backslash > name) name = backslash;
    const double rate = static_cast<double>(image_pixels) / fastest;
    std::printf("%-20s %8.1f MP/s\n", name ? name + 1 : files[i], rate / 1e6);
    if (rates) rates->push_back(rate);
    pass_pixels += static_cast<double>(image_pixels);
    pass_seconds += static_cast<double>(image_pixels) / rate;
  }
  std::printf("total: %.1f MP/s\n", pass_pixels / pass_seconds / 1e6);
  return true;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool truncated_case(int32_t width, int32_t height, int rounds) {
  std::vector<uint8_t> header = {'q', 'o', 'i', 'f'};
  for (uint32_t value : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<uint8_t>(value >> shift));
  header.insert(header.end(), {4, 0});
  std::vector<uint8_t> whole = header;
  whole.resize(whole.size() + static_cast<size_t>(width) * static_cast<size_t>(height));

  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::string truncated_path = (folder / "brindle-bench-truncated.qoi").string();
  std::string whole_path = (folder / "brindle-bench-whole.qoi").string();
  std::vector<double> rates;
  char* files[] = {truncated_path.data(), whole_path.data()};
  const bool ok =
      write_bytes(truncated_path, header) && write_bytes(whole_path, whole) &&
      run(decode_once, "truncated file, and the same image read whole:", rounds, files, 2, &rates);
  std::remove(truncated_path.c_str());
  std::remove(whole_path.c_str());
  if (ok) std::printf("truncated / whole: %.2f\n", rates[0] / rates[1]);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  rt::set_module_name(BRINDLE_MODULE);
  rt::set_function_name("");
  bool baseline = false;
  int rounds = 0;
  int32_t truncated_width = 0, truncated_height = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--baseline") == 0) {
      baseline = true;
    } else if (std::strcmp(argv[first], "--rounds") == 0 && first + 1 < argc &&
               (rounds = std::atoi(argv[first + 1])) > 0) {
      ++first;
    } else if (std::strcmp(argv[first], "--truncated") == 0 && first + 2 < argc &&
               (truncated_width = std::atoi(argv[first + 1])) > 0 &&
               (truncated_height = std::atoi(argv[first + 2])) > 0) {
      first += 2;
    } else {
      first = argc;  // unknown option: usage
    }
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: brindle-bench [--baseline] [--rounds N] [--truncated W H] file.qoi...\n");
    return 2;
  }
  char** files = argv + first;
  const int count = argc - first;
  if (!run(decode_once, baseline ? "brindle:" : nullptr, rounds, files, count)) return 1;
  if (baseline &&
      !run(baseline_once, "baseline (whole file in memory, no checks):", rounds, files, count))
    return 1;
  if (truncated_width > 0 && !truncated_case(truncated_width, truncated_height, rounds)) return 1;
  return 0;
}
