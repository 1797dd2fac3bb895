// The converter from ImageMagick's Netpbm output to QOI (tools/pam_to_qoi.cpp),
// run as a user runs it; its files are read back with the viewer's decoder.
// Argument: the pam-to-qoi program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/qoi.h"
#include "runtime/files.h"
#include "tests/test_support.h"

namespace {

// SetUp asserts that this argument is present before any test body calls it.
const std::string& converter() { return test_arguments.at(0); }

// A decoded pixel; the defaulted == lets whole vectors of pixels be compared with a single ==.
struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// Runs a shell command; its exit code.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // std::system gives a wait status; this returns the program's exit code, or -1 when it did not
  // exit normally, for example when a signal killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PamToQoi : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 1u) << "usage: pam_to_qoi_test PAM_TO_QOI";
  }
  // Closes every file the runtime holds, so file number 1, which decoded opens, is not left open
  // for the next test.
  void TearDown() override { rt::close_all_files(); }

  // The header's channels and the pixels of a QOI file, as the viewer reads
  // them.
  std::vector<Rgba> decoded(const std::string& path, int& width, int& height, int& channels) {
    const Bytes file = read_file(path);
    EXPECT_GE(file.size(), 14u);
    // On a short file or a wrong magic the result is empty and the caller's width, height and
    // channels keep their zeros, so the test's own checks then fail.
    if (file.size() < 14 || std::memcmp(file.data(), "qoif", 4) != 0) return {};
    // Width and height are big-endian 32-bit numbers at bytes 4 to 7 and 8 to 11; bytes 0,0,0,37
    // give 37.
    width = file[4] << 24 | file[5] << 16 | file[6] << 8 | file[7];
    height = file[8] << 24 | file[9] << 16 | file[10] << 8 | file[11];
    channels = file[12];
    EXPECT_EQ(rt::open_file(rt::literal(path.c_str()), rt::MODE_BINARY, rt::ACCESS_READ, 0, 1, 0),
              0);
    // Holds one PIXEL more than width times height; the copy loop below leaves that last one out.
    std::vector<PIXEL> image(static_cast<size_t>(width) * static_cast<size_t>(height) + 1);
    // The decoder's index of earlier pixels starts cleared for each file, so one decode's entries
    // cannot affect the next.
    std::memset(CACHE, 0, sizeof CACHE);
    // The decoder reads the stream from the file's current place: past the
    // header.
    uint8_t header[14];
    // Reading the 14 header bytes moves file 1 to the first byte of the pixel stream.
    rt::read_block(1, 0, header, sizeof header);
    DECODE(1, width, height, image.data());
    rt::close_file(1);
    std::vector<Rgba> pixels;
    // i + 1 < size stops before the spare pixel at the end.
    for (size_t i = 0; i + 1 < image.size(); ++i)
      pixels.push_back({image[i].r, image[i].g, image[i].b, image[i].a});
    return pixels;
  }

  TempDir dir_;
};

// A picture of every kind the converter reads, and what it must become.
struct Case {
  const char* what;
  std::string input;
  int width, height, channels;
  std::vector<Rgba> expected;
};

// Builds a P7 header with one field per line, then appends the raw samples unchanged.
std::string pam(int width, int height, int depth, int maxval, const char* tuple_type,
                const Bytes& samples) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
         std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE " + tuple_type +
         "\nENDHDR\n" + std::string(samples.begin(), samples.end());
}

TEST_F(PamToQoi, EveryKindOfPictureBecomesTheSamePixels) {
  // Greyscale input gives a header with 3 channels and greyscale with alpha gives 4. With maximum
  // value 65535, the samples 0x8000 and 0x7FFF become 128 and 127. With maximum value 15, the
  // sample 7 becomes 119, which is 7 times 17.
  const Case cases[] = {
      {"PAM RGB of odd width",
       pam(3, 1, 3, 255, "RGB", {10, 20, 30, 40, 50, 60, 255, 0, 128}),
       3,
       1,
       3,
       {{10, 20, 30, 255}, {40, 50, 60, 255}, {255, 0, 128, 255}}},
      {"PAM RGBA",
       pam(1, 2, 4, 255, "RGB_ALPHA", {1, 2, 3, 4, 200, 100, 50, 0}),
       1,
       2,
       4,
       {{1, 2, 3, 4}, {200, 100, 50, 0}}},
      {"PAM grey",
       pam(2, 1, 1, 255, "GRAYSCALE", {0, 77}),
       2,
       1,
       3,
       {{0, 0, 0, 255}, {77, 77, 77, 255}}},
      {"PAM grey and alpha",
       pam(1, 1, 2, 255, "GRAYSCALE_ALPHA", {90, 33}),
       1,
       1,
       4,
       {{90, 90, 90, 33}}},
      {"PAM of 16-bit samples, scaled to 8 bits",
       pam(2, 1, 3, 65535, "RGB",
           {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x01, 0x01, 0x7F, 0xFF, 0x00, 0x80}),
       2,
       1,
       3,
       {{255, 128, 0, 255}, {1, 127, 0, 255}}},
      {"PAM of maximum value 15",
       pam(1, 1, 3, 15, "RGB", {15, 0, 7}),
       1,
       1,
       3,
       {{255, 0, 119, 255}}},
      {"PPM with a comment",
       "P6\n# made here\n2 1\n255\n" + std::string("\x01\x02\x03\xFA\xFB\xFC"),
       2,
       1,
       3,
       {{1, 2, 3, 255}, {250, 251, 252, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "in.pam", Bytes(c.input.begin(), c.input.end()));
    const std::string out = (dir_ / "out.qoi").string();
    // From standard input to standard output, as in the README's pipe.
    ASSERT_EQ(run(converter() + " < " + (dir_ / "in.pam").string() + " > " + out), 0);
    int width = 0, height = 0, channels = 0;
    // The width, height and channels come back through the reference arguments.
    const std::vector<Rgba> pixels = decoded(out, width, height, channels);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(channels, c.channels);
    EXPECT_TRUE(pixels == c.expected);
  }
}

TEST_F(PamToQoi, WhatIsNotSuchAPictureIsRefusedWithAMessage) {
  const struct {
    const char* what;
    std::string input;
    const char* message;
  } cases[] = {
      {"a PNG", "\x89PNG\r\n\x1a\n", "not a PAM (P7) or PPM (P6) picture"},
      {"no ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\n", "the PAM header has no ENDHDR"},
      {"depth 5", pam(1, 1, 5, 255, "X", {1, 2, 3, 4, 5}), "no sensible"},
      {"maximum value 0", pam(1, 1, 3, 0, "RGB", {1, 2, 3}), "no sensible"},
      {"width 0", "P6\n0 1\n255\n", "no sensible"},
      {"cut short", pam(2, 2, 3, 255, "RGB", {1, 2, 3, 4, 5, 6, 7}), "the picture ends early"},
      {"too many pixels", "P6\n100000 100000\n255\n", "more pixels than a QOI file may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "in.pam", Bytes(c.input.begin(), c.input.end()));
    // Here the input and output files are named as arguments, and standard error is kept in a file
    // so the message can be checked; every one of these inputs must give exit code 1.
    EXPECT_EQ(run(converter() + " " + (dir_ / "in.pam").string() + " " +
                  (dir_ / "out.qoi").string() + " 2> " + (dir_ / "err").string()),
              1);
    const Bytes err = read_file(dir_ / "err");
    EXPECT_NE(std::string(err.begin(), err.end()).find(c.message), std::string::npos)
        << std::string(err.begin(), err.end());
  }
  // Three file arguments are a usage error, which gives exit code 2.
  EXPECT_EQ(run(converter() + " a b c 2>/dev/null"), 2);
}

// The README's way from a user's picture: ImageMagick writes it as PAM, the
// converter makes the QOI file. A PNG of varied colours with alpha, made by
// ImageMagick from a PAM of the test's own, comes back pixel for pixel.
TEST_F(PamToQoi, APngThroughImageMagickComesBackExactly) {
  constexpr int WIDTH = 37, HEIGHT = 11;
  Bytes samples;
  std::vector<Rgba> expected;
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      // The uint8_t casts wrap the larger products: x * y reaches 36 * 10 = 360, which is stored
      // as 104. Alpha runs from 255 at x = 0 down to 219.
      const Rgba p{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 23),
                   static_cast<uint8_t>(x * y), static_cast<uint8_t>(255 - x)};
      samples.insert(samples.end(), {p.r, p.g, p.b, p.a});
      expected.push_back(p);
    }
  const std::string source = pam(WIDTH, HEIGHT, 4, 255, "RGB_ALPHA", samples);
  write_file(dir_ / "source.pam", Bytes(source.begin(), source.end()));
  const std::string png = (dir_ / "picture.png").string(), qoi = (dir_ / "picture.qoi").string();
  // ImageMagick's convert must be on the PATH; it turns the test's own PAM into a PNG.
  ASSERT_EQ(run("convert " + (dir_ / "source.pam").string() + " " + png), 0);
  // The pam:- output sends the PNG back out as PAM on standard output, which is piped into the
  // converter just as in the README.
  ASSERT_EQ(run("convert " + png + " pam:- | " + converter() + " > " + qoi), 0);
  int width = 0, height = 0, channels = 0;
  const std::vector<Rgba> pixels = decoded(qoi, width, height, channels);
  EXPECT_EQ(width, WIDTH);
  EXPECT_EQ(height, HEIGHT);
  EXPECT_EQ(channels, 4);
  EXPECT_TRUE(pixels == expected);
}

}  // namespace
