// A program that draws with OpenGL through an OpenGL mode (tools/gl_picture.cpp),
// run under Wine on the X display named by DISPLAY and looked at from
// outside: every test image must show exactly, although the program
// also fills the framebuffer page with the inverted picture on every frame;
// a key or the close button ends it through the key buffer; without OpenGL
// no driver takes the mode and the program ends with error 1.
//
// Arguments: the Wine launcher (scripts/wine-run), gl-picture.exe and the
// folder of the project's own test images (NAME.qoi beside NAME.rgba; the
// public test images are shown as well where BRINDLE_TESTDATA names their
// folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/window_support.h"
#include "tests/test_support.h"

namespace {

using namespace window_support;

const std::string TITLE = "Brindle OpenGL picture";

const std::string& wine_run() { return test_arguments.at(0); }
const std::string& gl_picture_exe() { return test_arguments.at(1); }
std::filesystem::path made_images() { return test_arguments.at(2); }

class GlPicture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 3u)
        << "usage: gl_picture_test WINE_RUN GL_PICTURE_EXE MADE_IMAGES";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "an X display is needed (DISPLAY)";
  }
};

// The key that ends a run (empty: the close button) and the key code the
// program must have taken from the key buffer.
struct Ending {
  std::string key;
  int code;
};

TEST_F(GlPicture, EveryTestImageShowsExactlyAndAKeyFromTheBufferEndsIt) {
  const std::vector<std::filesystem::path> images = test_images(made_images());
  ASSERT_FALSE(qoi_files(made_images()).empty()) << "no images in " << made_images();

  const Ending endings[] = {
      {"space", 32}, {"a", 97}, {"F1", 0x3BFF}, {"Up", 0x48FF}, {"", 0x6BFF},
  };
  TempDir dir;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::filesystem::path& image = images[i];
    const Ending& ending = endings[i % (sizeof endings / sizeof endings[0])];
    SCOPED_TRACE(image.filename().string() + ", ended by " +
                 (ending.key.empty() ? "the close button" : ending.key));
    const Bytes qoi = read_file(image);
    ASSERT_GE(qoi.size(), 14u);
    const int width = qoi[4] << 24 | qoi[5] << 16 | qoi[6] << 8 | qoi[7];
    const int height = qoi[8] << 24 | qoi[9] << 16 | qoi[10] << 8 | qoi[11];
    const Picture expected = from_rgba(
        width, height, read_file(std::filesystem::path(image).replace_extension(".rgba")));

    Program program(
        dir, quote(wine_run()) + " " + quote(gl_picture_exe()) + " " + quote(image.string()));
    const std::string window = program.find_window(TITLE);
    ASSERT_FALSE(window.empty()) << "no window titled \"" << TITLE
                                 << "\"; stderr: " << program.err();
    const Picture seen = program.watch(window, expected);
    EXPECT_EQ(seen.width, width);
    EXPECT_EQ(seen.height, height);
    EXPECT_TRUE(seen.rgb == expected.rgb) << differences(seen, expected);

    if (ending.key.empty())
      EXPECT_TRUE(click_close_button(std::stoul(window)));
    else
      press(window, ending.key);
    const std::optional<int> code = program.wait_for_exit();
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, 0) << program.err();
    EXPECT_EQ(program.out(), "Key: " + std::to_string(ending.code) + "\r\n");
    EXPECT_EQ(program.err(), "");
  }
}

TEST_F(GlPicture, WithoutOpenGlNoDriverTakesTheModeAndTheProgramEndsWithError1) {
  TempDir dir;
  const std::filesystem::path image = made_images() / "bands-rgba.qoi";
  ASSERT_TRUE(std::filesystem::exists(image));
  Program program(dir, "env WINEDLLOVERRIDES='mscoree,mshtml=;opengl32=d' " + quote(wine_run()) +
                           " " + quote(gl_picture_exe()) + " " + quote(image.string()));
  EXPECT_EQ(program.find_window(TITLE), "") << "a window showed up";
  const std::optional<int> code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(program.out(), "");
  const std::string report = "Aborting due to runtime error 1 (illegal function call) at line ";
  EXPECT_NE(program.err().find(report), std::string::npos) << program.err();
}

}  // namespace
