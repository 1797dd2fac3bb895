#include "app/qoi.h"

#include <array>
#include <bit>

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
constexpr uint8_t KIND_RUN = 0xC0;

// A pixel as one 32-bit word, so that the channel arithmetic works on all four
// bytes at once and a pixel moves with one load or store.
constexpr uint32_t word_of(PIXEL pixel) { return std::bit_cast<uint32_t>(pixel); }
constexpr PIXEL pixel_of(uint32_t word) { return std::bit_cast<PIXEL>(word); }

constexpr uint32_t ALPHA_MASK = word_of(PIXEL{0, 0, 0, 255});

// Adds each byte of `delta` to the same byte of `value`, modulo 256: the low
// seven bits of each byte are added with room for their carry, and the top
// bit of each byte is the exclusive or of the two top bits and that carry.
constexpr uint32_t add_bytes(uint32_t value, uint32_t delta) {
  return ((value & 0x7F7F7F7Fu) + (delta & 0x7F7F7F7Fu)) ^ ((value ^ delta) & 0x80808080u);
}

constexpr uint32_t deltas(int dr, int dg, int db) {
  return word_of(
      PIXEL{static_cast<uint8_t>(dr), static_cast<uint8_t>(dg), static_cast<uint8_t>(db), 0});
}

// The deltas of a diff chunk by the tag's low six bits, as the bytes
// (dr, dg, db, 0) modulo 256.
constexpr auto DIFF_DELTAS = [] {
  std::array<uint32_t, 64> table{};
  for (int bits = 0; bits < 64; ++bits)
    table[bits] = deltas(((bits >> 4) & 3) - 2, ((bits >> 2) & 3) - 2, (bits & 3) - 2);
  return table;
}();

// A luma chunk's deltas in two parts, added with add_bytes: (dg, dg, dg, 0)
// by the tag's low six bits and (dr - dg, 0, db - dg, 0) by the second byte.
constexpr auto LUMA_GREEN = [] {
  std::array<uint32_t, 64> table{};
  for (int bits = 0; bits < 64; ++bits) table[bits] = deltas(bits - 32, bits - 32, bits - 32);
  return table;
}();
constexpr auto LUMA_RED_BLUE = [] {
  std::array<uint32_t, 256> table{};
  for (int b2 = 0; b2 < 256; ++b2) table[b2] = deltas((b2 >> 4) - 8, 0, (b2 & 0x0F) - 8);
  return table;
}();

inline uint32_t luma_deltas(uint8_t tag, uint8_t b2) {
  return add_bytes(LUMA_GREEN[tag & 0x3F], LUMA_RED_BLUE[b2]);
}

inline uint32_t slot_of(uint32_t pixel) {
  const PIXEL p = pixel_of(pixel);
  return cache_slot(p.r, p.g, p.b, p.a);
}

// The image array with its bounds. Every element access is checked; a
// failure names the line of the access. A pixel's four channel accesses
// carry a line each (r, g, b, a) and are made as one 4-byte access.
struct ImageArray {
  PIXEL* elements;
  int32_t upper;  // width * height: one spare element past the image

  void check(int32_t index, const int32_t (&lines)[4]) const {
    for (int32_t line : lines) rt::check_bounds(index, 0, upper, line, BRINDLE_MODULE);
  }
  void put(int32_t index, const int32_t (&lines)[4], uint32_t pixel) const {
    check(index, lines);
    elements[index] = pixel_of(pixel);
  }
};

inline uint8_t read_byte(rt::FileReader& in, int32_t line) {
  uint8_t byte;
  if (in.read_byte(byte) != 0) rt::raise_at_line(line, BRINDLE_MODULE);
  return byte;
}

// The next `count` bytes (3 or 4) as a pixel word: r, g, b from the first
// three, a from the fourth if read, else 0.
inline uint32_t read_channels(rt::FileReader& in, uint32_t count, int32_t line) {
  uint32_t bytes;
  if (in.read_word(count, bytes) != 0) rt::raise_at_line(line, BRINDLE_MODULE);
  return word_of(PIXEL{static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
                       static_cast<uint8_t>(bytes >> 16), static_cast<uint8_t>(bytes >> 24)});
}

inline void cache_add(uint32_t pixel) {
  const PIXEL p = pixel_of(pixel);
  CACHE_ADD(p.r, p.g, p.b, p.a);
}

// Stores the previous pixel plus `delta` (alpha unchanged) at `pos` and
// returns it. The previous pixel is element pos - 1, whose value the decoder
// holds in `previous`; at position 0 it is (0, 0, 0, 255), which has no
// element and whose accesses are reported under `first_lines`.
inline uint32_t put_delta(const ImageArray& image, int32_t pos, uint32_t previous, uint32_t delta,
                          const int32_t (&lines)[4], const int32_t (&first_lines)[4]) {
  const uint32_t pixel = add_bytes(previous, delta);
  if (pos >= 1) {
    image.check(pos - 1, lines);
    image.put(pos, lines, pixel);
  } else {
    image.put(pos, first_lines, pixel);
  }
  return pixel;
}

// Tags 0xC0 to 0xFD, in one comparison.
constexpr bool is_run(uint8_t tag) {
  return static_cast<uint8_t>(tag - KIND_RUN) < static_cast<uint8_t>(TAG_RGB - KIND_RUN);
}

// The longest chunk: RGBA, tag and four bytes.
constexpr uint32_t LONGEST_CHUNK = 5;

// By tag, for the single-pixel chunks: the chunk's length, the channels of
// the previous pixel that it keeps, and whether it is filed in the index.
struct ChunkShape {
  uint8_t length;
  bool filed;
  uint32_t kept;
};
constexpr auto CHUNK_SHAPES = [] {
  std::array<ChunkShape, 256> table{};
  for (int tag = 0; tag < 256; ++tag) {
    if (tag == TAG_RGB)
      table[tag] = {4, true, ALPHA_MASK};
    else if (tag == TAG_RGBA)
      table[tag] = {5, true, 0};
    else if ((tag & KIND_MASK) == KIND_INDEX)
      table[tag] = {1, false, 0};
    else if ((tag & KIND_MASK) == KIND_DIFF)
      table[tag] = {1, true, ~0u};
    else if ((tag & KIND_MASK) == KIND_LUMA)
      table[tag] = {2, true, ~0u};
    else
      table[tag] = {1, false, ~0u};  // runs take the other way
  }
  return table;
}();

// One single-pixel chunk at `chunk` (the read-ahead holds LONGEST_CHUNK
// bytes there) whose pixel lands within the array: every check the chunk
// would make passes, so it is decoded without a branch on its kind, which
// the processor cannot predict in a photograph. Each kind's pixel is the
// previous pixel's kept channels plus one word: the index entry, the diff or
// luma deltas, or the chunk's own channels; the tag picks the word. The
// index is written for every kind, with its own entry back for an index
// chunk. Returns the pixel.
inline uint32_t decode_in_place(const uint8_t* chunk, uint32_t previous) {
  const uint8_t tag = chunk[0];
  const ChunkShape& shape = CHUNK_SHAPES[tag];
  const uint32_t words[4] = {
      word_of(CACHE[tag & 0x3F]),                                            // index
      DIFF_DELTAS[tag & 0x3F],                                               // diff
      luma_deltas(tag, chunk[1]),                                            // luma
      word_of(PIXEL{chunk[1], chunk[2], chunk[3], chunk[4]}) & ~shape.kept,  // RGB, RGBA
  };
  const uint32_t pixel = add_bytes(previous & shape.kept, words[tag >> 6]);
  const uint32_t slot = slot_of(pixel);
  const uint32_t filed = 0u - shape.filed;
  CACHE[slot] = pixel_of((pixel & filed) | (word_of(CACHE[slot]) & ~filed));
  return pixel;
}

}  // namespace

void DECODE(int32_t file_number, int32_t width, int32_t height, PIXEL* elements) {
  const int32_t total = width * height;
  const ImageArray image{elements, total};
  rt::FileReader in(file_number);
  int32_t pos = 0;
  // The pixel before `pos`: element pos - 1 once there is one.
  uint32_t previous = word_of(PIXEL{0, 0, 0, 255});

  do {
    // A single-pixel chunk whose bytes are all in the read-ahead takes the
    // branch-free way. Runs, chunks cut by the end of the read-ahead (and a
    // pixel past the array, which cannot happen while pos < total) take the
    // chunk-by-chunk way below, which makes every check itself.
    if (const uint8_t* chunk = in.look_ahead(LONGEST_CHUNK);
        chunk && !is_run(chunk[0]) && pos <= image.upper) {
      previous = decode_in_place(chunk, previous);
      in.skip(CHUNK_SHAPES[chunk[0]].length);
      elements[pos++] = pixel_of(previous);
      continue;
    }
    const uint8_t tag = read_byte(in, 129);

    if (tag == TAG_RGB) {
      const uint32_t rgb = read_channels(in, 3, 136);
      if (pos >= 1) image.check(pos - 1, {141, 141, 141, 141});
      previous = rgb | (previous & ALPHA_MASK);
      image.put(pos, {138, 139, 140, 141}, previous);
      image.check(pos, {143, 143, 143, 143});
      cache_add(previous);
      ++pos;
    } else if (tag == TAG_RGBA) {
      previous = read_channels(in, 4, 149);
      image.put(pos, {151, 152, 153, 154}, previous);
      cache_add(previous);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_INDEX) {
      const uint32_t slot = tag & 0x3F;
      for (int32_t line = 175; line <= 178; ++line)
        rt::check_upper_bound(slot, 63, line, BRINDLE_MODULE);
      previous = word_of(CACHE[slot]);
      image.put(pos, {175, 176, 177, 178}, previous);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_DIFF) {
      previous = put_delta(image, pos, previous, DIFF_DELTAS[tag & 0x3F], {194, 195, 196, 197},
                           {200, 201, 202, 203});
      image.check(pos, {206, 206, 206, 206});
      cache_add(previous);
      ++pos;
    } else if ((tag & KIND_MASK) == KIND_LUMA) {
      const uint8_t b2 = read_byte(in, 212);
      previous = put_delta(image, pos, previous, luma_deltas(tag, b2), {219, 220, 221, 222},
                           {225, 226, 227, 228});
      image.check(pos, {231, 231, 231, 231});
      cache_add(previous);
      ++pos;
    } else {
      // Run: n + 1 copies of the previous pixel (0xFE and 0xFF never get
      // here). At position 0 the copy is the opening (0, 0, 0, 255) itself.
      const int32_t length = (tag & 0x3F) + 1;
      if (run_fits(pos, length, image.upper)) {
        // Every access of the run is within the array: its checks (get
        // pos - 1 and put pos, lines 239 to 247) all pass, so they are made
        // once for the whole run.
        const PIXEL pixel = pixel_of(previous);
        for (const int32_t end = pos + length; pos < end; ++pos) elements[pos] = pixel;
      } else {
        // The run overruns the array: element by element, to fail at the
        // access and line that overruns, after the elements before it.
        for (int32_t copies = 0; copies < length; ++copies, ++pos) {
          if (pos >= 1) {
            image.check(pos - 1, {239, 240, 241, 242});
            image.put(pos, {239, 240, 241, 242}, previous);
          } else {
            image.put(pos, {244, 245, 246, 247}, previous);
          }
        }
      }
    }
  } while (pos < total);
}
