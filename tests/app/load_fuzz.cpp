// Fuzz target (libFuzzer): the viewer's whole load path, LOAD_IMAGE, on each
// input written to a file: open, header, checks, allocation, decode, close.
//
// How each load ends is judged against a plain reading of the same bytes
// made here, straight from the format, without the decoder's shortcuts:
//   - a wrong magic or dimensions end the program, without a report, right
//     after the viewer's message;
//   - an array that cannot be had ends it with runtime error 4 at line 122;
//   - a run past the image's spare element ends it with runtime error 6 at
//     line 239, with every element before it written;
//   - anything else loads, and every element, the spare one included, is
//     the plain reading's.
// Any other end, any difference from the plain reading and every sanitizer
// report is a finding: the harness prints what differs and aborts.
//
// The program ends through rt::end_program, which runs the exit hook before
// it exits. The hook set here throws, so that control comes back to the
// harness with the load's routines unwound (their destructors put the file
// position and the error context back, as a return would); the product
// itself never throws. The harness then does what the end-of-program clean-up
// does (the files still open are closed) and starts the next input as a new
// program: colour index zero, no pending report.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/load.h"
#include "app/qoi.h"
#include "runtime/arrays.h"
#include "runtime/console_hooks.h"
#include "runtime/error.h"
#include "runtime/files.h"

namespace {

// Images of more pixels than this whose array the indices could still
// address are left out (not run, not kept): each would cost milliseconds,
// mostly in zeros read past the end of a short file, and loads one only
// longer than a smaller image. Images past the indices' range do run: they
// end in runtime error 4.
constexpr int64_t PIXEL_LIMIT = 1 << 12;

enum class End {
  MAGIC_REFUSED,
  DIMENSIONS_REFUSED,
  OUT_OF_MEMORY,
  RUN_PAST_IMAGE,
  LOADED,
  LEFT_OUT,
  OTHER
};
constexpr const char* END_NAMES[] = {"magic refused",
                                     "dimensions refused",
                                     "runtime error 4 at line 122",
                                     "runtime error 6 at line 239",
                                     "loaded",
                                     "left out",
                                     "another end"};

struct Reading {
  End end;
  std::vector<PIXEL> elements;  // width * height + 1 when decoded
};

int32_t big_endian(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 |
                              bytes[2] << 8 | bytes[3]);
}

// The file as the format and the viewer's rules read it: the header (bytes
// past the end are zero), its checks, then the chunk stream from offset 14.
Reading read_plainly(const uint8_t* data, size_t size) {
  uint8_t header[14] = {};
  std::memcpy(header, data, size < 14 ? size : 14);
  size_t at = 14;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : (++at, 0); };

  if (std::memcmp(header, "qoif", 4) != 0) return {End::MAGIC_REFUSED, {}};
  const int32_t width = big_endian(header + 4), height = big_endian(header + 8);
  if (width <= 0 || height <= 0) return {End::DIMENSIONS_REFUSED, {}};
  const int64_t total = int64_t{width} * height;
  if (total + 1 > INT32_MAX) return {End::OUT_OF_MEMORY, {}};
  if (total > PIXEL_LIMIT) return {End::LEFT_OUT, {}};

  Reading reading{End::LOADED, std::vector<PIXEL>(static_cast<size_t>(total) + 1, PIXEL{})};
  std::vector<PIXEL>& image = reading.elements;
  PIXEL index[64] = {};
  int64_t pos = 0;
  auto previous = [&] { return pos == 0 ? PIXEL{0, 0, 0, 255} : image[pos - 1]; };
  auto add = [](uint8_t channel, int delta) { return static_cast<uint8_t>(channel + delta); };
  do {
    const uint8_t tag = next();
    PIXEL p = previous();
    bool filed = true;
    if (tag == 0xFE) {
      p.r = next();
      p.g = next();
      p.b = next();
    } else if (tag == 0xFF) {
      p = {next(), next(), next(), next()};
    } else if (tag >> 6 == 0) {
      p = index[tag];
      filed = false;
    } else if (tag >> 6 == 1) {
      p = {add(p.r, (tag >> 4 & 3) - 2), add(p.g, (tag >> 2 & 3) - 2), add(p.b, (tag & 3) - 2),
           p.a};
    } else if (tag >> 6 == 2) {
      const uint8_t b2 = next();
      const int dg = (tag & 0x3F) - 32;
      p = {add(p.r, dg - 8 + (b2 >> 4)), add(p.g, dg), add(p.b, dg - 8 + (b2 & 0x0F)), p.a};
    } else {
      for (int copies = (tag & 0x3F) + 1; copies > 0; --copies) {
        if (pos > total) {
          reading.end = End::RUN_PAST_IMAGE;
          return reading;
        }
        image[pos] = previous();
        ++pos;
      }
      continue;
    }
    image[pos++] = p;
    if (filed) index[(p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64] = p;
  } while (pos < total);
  return reading;
}

// The input file: a memory file reached by its name under /proc, so that
// the load opens it as it opens any file.
int input_fd = -1;
std::string input_name;

std::string transcript;

int32_t take_print(const char* bytes, uint32_t count) {
  transcript.append(bytes, count);
  return 0;
}

struct ProgramEnded {};

void end_of_program() { throw ProgramEnded{}; }

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How the program ended, from its report or its last line.
End ending() {
  if (const char* report = rt::pending_report()) {
    if (std::string_view(report) ==
        "\nAborting due to runtime error 4 (out of memory) at line 122 of brindle::()\n\n")
      return End::OUT_OF_MEMORY;
    if (std::string_view(report) ==
        "\nAborting due to runtime error 6 (out of bounds array access) at line 239 of "
        "brindle::()\n\n")
      return End::RUN_PAST_IMAGE;
    return End::OTHER;
  }
  if (ends_with(transcript, "\r\nThis does not look like a valid QOI file...\r\n"))
    return End::MAGIC_REFUSED;
  if (ends_with(transcript, "\r\nThese dimensions do not seem right...\r\n"))
    return End::DIMENSIONS_REFUSED;
  return End::OTHER;
}

[[noreturn]] void finding(const char* what, const Reading& expected, End end) {
  std::fprintf(stderr, "\n== load finding: %s\nexpected: %s\nended: %s\n", what,
               END_NAMES[static_cast<int>(expected.end)], END_NAMES[static_cast<int>(end)]);
  if (const char* report = rt::pending_report()) std::fprintf(stderr, "report:%s", report);
  std::fprintf(stderr, "transcript:\n%s\n", transcript.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input_fd = memfd_create("brindle-fuzz-input", 0);
  if (input_fd < 0) {
    std::perror("memfd_create");
    std::exit(1);
  }
  input_name = "/proc/self/fd/" + std::to_string(input_fd);
  rt::console_hooks.print_text = take_print;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ftruncate(input_fd, 0) != 0 ||
      (size > 0 && pwrite(input_fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::perror("writing the input file");
    std::abort();
  }
  const Reading expected = read_plainly(data, size);
  if (expected.end == End::LEFT_OUT) return -1;  // not kept in the corpus either

  // A program starting: colour index zero, no error, nothing printed.
  std::memset(CACHE, 0, sizeof CACHE);
  rt::error_context = {};
  rt::forget_pending_report();
  transcript.clear();
  rt::set_exit_hook(end_of_program);

  LOADED_IMAGE image{};
  End end = End::LOADED;
  try {
    if (!LOAD_IMAGE(rt::literal(input_name.c_str()), image))
      finding("the input file could not be opened", expected, End::OTHER);
    if (rt::file_table[0].ops) finding("the file is still open after the load", expected, end);
  } catch (const ProgramEnded&) {
    end = ending();
  }
  rt::set_exit_hook(nullptr);
  rt::close_all_files();

  if (end != expected.end) finding("the load ended otherwise", expected, end);
  if (end == End::LOADED || end == End::RUN_PAST_IMAGE) {
    const size_t elements = static_cast<size_t>(image.width) * image.height + 1;
    if (elements != expected.elements.size()) finding("the image has another size", expected, end);
    for (size_t i = 0; i < elements; ++i) {
      const PIXEL a = image.pixels[i], b = expected.elements[i];
      if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) {
        std::fprintf(stderr, "element %zu: (%d, %d, %d, %d), plainly (%d, %d, %d, %d)\n", i, a.r,
                     a.g, a.b, a.a, b.r, b.g, b.b, b.a);
        finding("an element differs", expected, end);
      }
    }
  }
  void* array = image.pixels;
  rt::release_array(array);
  return 0;
}
