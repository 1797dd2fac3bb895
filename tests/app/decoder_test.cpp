#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/qoi.h"
#include "runtime/arrays.h"
#include "runtime/files.h"
#include "tests/test_support.h"
#include "tools/test_images.h"

// Found by argument lookup, so beside PIXEL.
bool operator==(const PIXEL& a, const PIXEL& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
std::ostream& operator<<(std::ostream& out, const PIXEL& p) {
  return out << "(" << +p.r << ", " << +p.g << ", " << +p.b << ", " << +p.a << ")";
}

namespace {

using Pixels = std::vector<PIXEL>;

class Decoder : public testing::Test {
 protected:
  void SetUp() override { std::memset(CACHE, 0, sizeof CACHE); }
  void TearDown() override { rt::close_all_files(); }

  // Decodes `stream` (the bytes after the header), followed by `padding`
  // zero bytes, into width * height + 1 elements; the spare element is
  // returned too. Chunks that are whole in the read-ahead with four bytes to
  // spare are decoded another way than chunks near the end of the file, so
  // the cases run with and without padding (zeros read as at end of file).
  Pixels decode(int32_t width, int32_t height, Bytes stream, size_t padding = 0) {
    stream.resize(stream.size() + padding);
    write_file(dir_ / "stream", stream);
    const std::string name = (dir_ / "stream").string();
    EXPECT_EQ(rt::open_file(rt::literal(name.c_str()), rt::MODE_BINARY, rt::ACCESS_READ, 0, 1, 0),
              0);
    Pixels image(static_cast<size_t>(width) * height + 1);
    DECODE(1, width, height, image.data());
    rt::close_file(1);
    return image;
  }

  TempDir dir_;
};

struct StreamCase {
  const char* what;
  int32_t width, height;
  Bytes stream;
  Pixels expected;  // the image's pixels (the spare element is not compared)
};

const StreamCase STREAM_CASES[] = {
    {"RGB then diff +1", 2, 1, {0xFE, 10, 20, 30, 0x7F}, {{10, 20, 30, 255}, {11, 21, 31, 255}}},
    {"diff first: all deltas -2", 1, 1, {0x40}, {{254, 254, 254, 255}}},
    {"luma first", 1, 1, {0x80, 0x00}, {{216, 224, 216, 255}}},
    {"luma on a previous pixel",
     2,
     1,
     {0xFE, 100, 100, 100, 0xA5, 0x9C},
     {{100, 100, 100, 255}, {(100 + 5 - 8 + 9) & 255, 105, (100 + 5 - 8 + 12) & 255, 255}}},
    {"diff wraps modulo 256",
     2,
     1,
     {0xFE, 0, 255, 1, 0x5C},
     {{0, 255, 1, 255}, {255, 0, 255, 255}}},
    {"run first: opaque black", 2, 1, {0xC0, 0xC0}, {{0, 0, 0, 255}, {0, 0, 0, 255}}},
    {"index of an unwritten slot", 1, 1, {0x05}, {{0, 0, 0, 0}}},
    {"RGBA alpha carried by RGB",
     2,
     1,
     {0xFF, 1, 2, 3, 0x80, 0xFE, 4, 5, 6},
     {{1, 2, 3, 0x80}, {4, 5, 6, 0x80}}},
    {"run repeats the whole previous pixel",
     4,
     1,
     {0xFF, 9, 8, 7, 6, 0xC2},
     {{9, 8, 7, 6}, {9, 8, 7, 6}, {9, 8, 7, 6}, {9, 8, 7, 6}}},
    {"index fetches a filed pixel",
     3,
     1,
     {0xFE, 10, 20, 30, 0xFE, 1, 1, 1, 9},
     {{10, 20, 30, 255}, {1, 1, 1, 255}, {10, 20, 30, 255}}},
    {"stream ends early: zeros are index chunks of slot 0",
     3,
     1,
     {0xFE, 10, 20, 30},
     {{10, 20, 30, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"header only: every pixel from empty slot 0",
     2,
     2,
     {},
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"chunk cut short reads zeros", 1, 1, {0xFE, 7}, {{7, 0, 0, 255}}},
    {"trailing bytes and a bad end marker change nothing",
     1,
     1,
     {0xFE, 1, 2, 3, 0xFF, 0xFF, 9},
     {{1, 2, 3, 255}}},
    {"run of 2 on a 1 x 1 image fills the spare element", 1, 1, {0xC1}, {{0, 0, 0, 255}}},
    {"a 3-channel header still decodes RGBA chunks", 1, 1, {0xFF, 1, 2, 3, 4}, {{1, 2, 3, 4}}},
};

TEST_F(Decoder, StreamTable) {
  for (const size_t padding : {0, 8}) {
    for (const StreamCase& c : STREAM_CASES) {
      std::memset(CACHE, 0, sizeof CACHE);
      const Pixels image = decode(c.width, c.height, c.stream, padding);
      for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ(image[i], c.expected[i]) << c.what << ", padding " << padding << ", pixel " << i;
    }
  }
}

TEST_F(Decoder, CacheIsWrittenOnlyByColourChunks) {
  for (const size_t padding : {0, 8}) {
    SCOPED_TRACE(testing::Message() << "padding " << padding);
    // RGB, diff: filed under slots 9 and 24.
    std::memset(CACHE, 0, sizeof CACHE);
    decode(2, 1, {0xFE, 10, 20, 30, 0x7F}, padding);
    EXPECT_EQ(CACHE[9], (PIXEL{10, 20, 30, 255}));
    EXPECT_EQ(CACHE[24], (PIXEL{11, 21, 31, 255}));

    // A run and an index chunk file nothing: the opening run pixel is not in
    // the index, so fetching its slot gives the empty pixel.
    std::memset(CACHE, 0, sizeof CACHE);
    const Pixels image = decode(2, 1, {0xC0, (0 * 3 + 0 * 5 + 0 * 7 + 255 * 11) % 64}, padding);
    for (const PIXEL& p : CACHE) EXPECT_EQ(p, (PIXEL{0, 0, 0, 0}));
    EXPECT_EQ(image[1], (PIXEL{0, 0, 0, 0}));

    // An index chunk leaves alone the slot its pixel hashes to: the pixel
    // fetched from slot 5 hashes to slot 3, whose entry must survive. (The
    // run first: the file's first chunk is read before the read-ahead fills.)
    std::memset(CACHE, 0, sizeof CACHE);
    const PIXEL stranger{1, 0, 0, 0};  // (1 * 3) mod 64 = 3
    const PIXEL owner{7, 7, 7, 7};
    CACHE[5] = stranger;
    CACHE[3] = owner;
    decode(2, 1, {0xC0, 0x05}, padding);
    EXPECT_EQ(CACHE[3], owner);
    EXPECT_EQ(CACHE[5], stranger);

    // RGBA with alpha 0x80 then RGB: the second is filed with alpha 0x80.
    std::memset(CACHE, 0, sizeof CACHE);
    decode(2, 1, {0xFF, 1, 2, 3, 0x80, 0xFE, 4, 5, 6}, padding);
    EXPECT_EQ(CACHE[(4 * 3 + 5 * 5 + 6 * 7 + 0x80 * 11) % 64], (PIXEL{4, 5, 6, 0x80}));
  }
}

// The slot of every combination of extreme and middle channel values, and of
// every value of each channel alone, against the formula taken literally.
TEST(CacheSlot, MatchesTheFormula) {
  const uint8_t values[] = {0, 1, 2, 63, 64, 127, 128, 129, 200, 254, 255};
  for (uint8_t r : values)
    for (uint8_t g : values)
      for (uint8_t b : values)
        for (uint8_t a : values)
          ASSERT_EQ(cache_slot(r, g, b, a), (r * 3u + g * 5u + b * 7u + a * 11u) % 64u)
              << +r << " " << +g << " " << +b << " " << +a;
  for (int v = 0; v < 256; ++v) {
    const auto x = static_cast<uint8_t>(v);
    EXPECT_EQ(cache_slot(x, 255, 0, 255), (x * 3u + 255 * 5u + 255 * 11u) % 64u);
    EXPECT_EQ(cache_slot(255, x, 255, 0), (255 * 3u + x * 5u + 255 * 7u) % 64u);
    EXPECT_EQ(cache_slot(0, 255, x, 255), (255 * 5u + x * 7u + 255 * 11u) % 64u);
    EXPECT_EQ(cache_slot(255, 0, 255, x), (255 * 3u + 255 * 7u + x * 11u) % 64u);
  }
}

TEST_F(Decoder, RunPastTheSpareElementIsAnOutOfBoundsError) {
  EXPECT_EXIT(
      {
        rt::set_module_name(BRINDLE_MODULE);
        rt::set_function_name("");
        decode(1, 1, {0xC2});
      },
      testing::ExitedWithCode(6),
      "^\nAborting due to runtime error 6 \\(out of bounds array access\\) at line 239 of "
      "brindle::\\(\\)\n\n$");
}

// The run check at the largest arrays there can be: a run fits exactly when
// its last element is at most `upper`. With pos + length computed in 32 bits,
// an image within 61 pixels of 2^31 wrapped the sum and let a run through
// (or dropped it).
TEST(RunCheck, IsExactUpToTheLargestArray) {
  constexpr int32_t LARGEST_UPPER = INT32_MAX - 1;  // 2^31 - 1 elements
  for (int32_t upper : {0, 1, 1000, LARGEST_UPPER - 61, LARGEST_UPPER - 1, LARGEST_UPPER}) {
    const int32_t positions[] = {0, upper / 2, upper - 62, upper - 61, upper - 1, upper};
    for (int32_t pos : positions) {
      if (pos < 0) continue;
      for (int32_t length = 1; length <= 62; ++length)
        ASSERT_EQ(run_fits(pos, length, upper), int64_t{pos} + length - 1 <= upper)
            << "upper " << upper << ", pos " << pos << ", length " << length;
    }
  }
}

TEST(Swaplong, ReversesTheBytes) {
  EXPECT_EQ(SWAPLONG(0x12345678u), 0x78563412u);
  EXPECT_EQ(SWAPLONG(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<int32_t>(SWAPLONG(0x80u)), INT32_MIN);
}

// The chunk kinds of a QOI stream, counted as a decoder walks it.
struct ChunkCounts {
  int rgb = 0, rgba = 0, index = 0, diff = 0, luma = 0, run = 0, longest_run = 0;
};

ChunkCounts count_chunks(const Bytes& file, int64_t pixels) {
  ChunkCounts counts;
  for (size_t at = 14; pixels > 0 && at < file.size();) {
    const uint8_t tag = file[at];
    int64_t length = 1;
    if (tag == 0xFE) {
      ++counts.rgb;
      at += 4;
    } else if (tag == 0xFF) {
      ++counts.rgba;
      at += 5;
    } else if ((tag & 0xC0) == 0x00) {
      ++counts.index;
      at += 1;
    } else if ((tag & 0xC0) == 0x40) {
      ++counts.diff;
      at += 1;
    } else if ((tag & 0xC0) == 0x80) {
      ++counts.luma;
      at += 2;
    } else {
      ++counts.run;
      length = (tag & 0x3F) + 1;
      counts.longest_run = std::max(counts.longest_run, static_cast<int>(length));
      at += 1;
    }
    pixels -= length;
  }
  return counts;
}

// The project's own images are what keeps the decoder tested on a clone
// with no public images beside it: between them they must hold every kind of
// chunk, runs of the longest length, 3- and 4-channel files and the narrow
// and odd sizes.
TEST(MadeImages, HoldEveryKindOfChunkAndShape) {
  ChunkCounts total;
  bool three = false, four = false, one_wide = false, one_tall = false, odd_wide = false;
  for (const qoi_tools::TestImage& image : qoi_tools::TEST_IMAGES) {
    const ChunkCounts c =
        count_chunks(qoi_tools::test_image_file(image), int64_t{image.width} * image.height);
    total.rgb += c.rgb, total.rgba += c.rgba, total.index += c.index, total.diff += c.diff;
    total.luma += c.luma, total.run += c.run;
    total.longest_run = std::max(total.longest_run, c.longest_run);
    three |= image.channels == 3, four |= image.channels == 4;
    one_wide |= image.width == 1 && image.height > 1;
    one_tall |= image.height == 1 && image.width > 1;
    odd_wide |= image.width % 2 == 1 && image.width > 1;
  }
  EXPECT_GT(total.rgb, 0);
  EXPECT_GT(total.rgba, 0);
  EXPECT_GT(total.index, 0);
  EXPECT_GT(total.diff, 0);
  EXPECT_GT(total.luma, 0);
  EXPECT_GT(total.run, 0);
  EXPECT_EQ(total.longest_run, 62);
  EXPECT_TRUE(three && four && one_wide && one_tall && odd_wide);
}

// Decodes a QOI file and compares it with its pixels (4 bytes each). Red,
// green and blue must match everywhere; alpha too, except, where the file
// indexes the opening run pixel, which this decoder never files (the public
// image edgecase only), at that pixel.
class FileImages : public Decoder {
 protected:
  void expect_decoded(const Bytes& file, const Bytes& expected, const std::string& name,
                      bool opening_run_indexed = false) {
    ASSERT_GE(file.size(), 14u) << name;
    const auto width = static_cast<int32_t>(file[4] << 24 | file[5] << 16 | file[6] << 8 | file[7]);
    const auto height =
        static_cast<int32_t>(file[8] << 24 | file[9] << 16 | file[10] << 8 | file[11]);
    ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height * 4) << name;

    std::memset(CACHE, 0, sizeof CACHE);
    const Pixels image = decode(width, height, Bytes(file.begin() + 14, file.end()));
    size_t colour_differences = 0, alpha_differences = 0;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      const PIXEL want{expected[4 * i], expected[4 * i + 1], expected[4 * i + 2],
                       expected[4 * i + 3]};
      const PIXEL& got = image[i];
      if (got.r != want.r || got.g != want.g || got.b != want.b) ++colour_differences;
      if (got.a != want.a) {
        const bool unfiled_run_pixel =
            opening_run_indexed && want == PIXEL{0, 0, 0, 255} && got == PIXEL{0, 0, 0, 0};
        if (!unfiled_run_pixel) ++alpha_differences;
      }
    }
    EXPECT_EQ(colour_differences, 0u) << name;
    EXPECT_EQ(alpha_differences, 0u) << name;
  }
};

// Every image the project makes decodes to the pixels it was drawn with.
TEST_F(FileImages, MadeImages) {
  for (const qoi_tools::TestImage& image : qoi_tools::TEST_IMAGES)
    expect_decoded(qoi_tools::test_image_file(image), qoi_tools::test_image_rgba(image),
                   image.name);
}

// Every public test image decodes to its expected pixels, where they are
// (BRINDLE_TESTDATA names their folder: ../shared/testdata/qoi beside the
// repository); a clone without them skips this test and says so.
TEST_F(FileImages, PublicTestImages) {
  const char* folder = std::getenv("BRINDLE_TESTDATA");
  const std::string base = folder ? folder : "";
  if (base.empty() || read_file(base + "/dice.qoi").empty())
    GTEST_SKIP() << "the public test images are not there (BRINDLE_TESTDATA: \"" << base
                 << "\"): not tested";
  std::printf("the public test images are there, in %s: tested\n", base.c_str());
  const char* names[] = {"dice",     "edgecase", "kodim10",       "kodim23",
                         "qoi_logo", "testcard", "testcard_rgba", "wikipedia_008"};
  for (const char* name : names)
    expect_decoded(read_file(base + "/" + name + ".qoi"), read_file(base + "/" + name + ".rgba"),
                   name, std::string(name) == "edgecase");
}

}  // namespace
