// The shipped programs on a scaled display: under Wine on the X display named
// by DISPLAY, in a Wine prefix whose desktop is scaled to BRINDLE_DPI dots per
// inch (scripts/with-screen.sh sets LogPixels). The system must read in each
// shipped program's manifest that the program is DPI aware, per monitor
// where the system offers it; with every window driver the viewer's window
// must have a client area of the picture's size in screen pixels and show
// the picture exactly, one framebuffer pixel per screen pixel; and so must
// the program that draws with OpenGL (gl-picture).
//
// Arguments: the Wine launcher (scripts/wine-run), brindle.exe,
// gl-picture.exe and dpi_probe.exe, which tells what the system reads in a
// program's manifest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/window_support.h"
#include "tests/test_support.h"

namespace {

using namespace window_support;

const std::string VIEWER_TITLE =
    "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org - Press Space to Exit";
const std::string GL_TITLE = "Brindle OpenGL picture";

const std::string& wine_run() { return test_arguments.at(0); }
const std::string& brindle_exe() { return test_arguments.at(1); }
const std::string& gl_picture_exe() { return test_arguments.at(2); }
const std::string& dpi_probe_exe() { return test_arguments.at(3); }

int expected_dpi() {
  const char* dpi = std::getenv("BRINDLE_DPI");
  return dpi ? std::atoi(dpi) : 0;
}

class ScaledDisplay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 4u) << "usage: scaled_display_test WINE_RUN BRINDLE_EXE "
                                            "GL_PICTURE_EXE DPI_PROBE_EXE";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "an X display is needed (DISPLAY)";
    ASSERT_GT(expected_dpi(), 96) << "BRINDLE_DPI names the scaled desktop's DPI";
  }

  // Runs `command`, which shows `expected` in a window titled `title`, and
  // checks the window: the client area's size, every pixel and the driver
  // that drew it; then Space ends the program with exit code 0.
  void check_window(const std::string& command, const std::string& title, const Picture& expected,
                    const std::string& driver) {
    Program program(dir_, command);
    const std::string window = program.find_window(title);
    ASSERT_FALSE(window.empty()) << "no window titled \"" << title << "\"; " << program.state();

    const Picture seen = program.watch(window, expected);
    EXPECT_EQ(seen.width, expected.width) << "client area width";
    EXPECT_EQ(seen.height, expected.height) << "client area height";
    EXPECT_TRUE(seen.rgb == expected.rgb) << differences(seen, expected);
    // Direct2D, DirectDraw and OpenGL present through a child window of
    // Wine's GL renderer; GDI draws into the window itself.
    EXPECT_EQ(children_of(std::stoul(window)).empty(), driver == "GDI")
        << "the picture was not drawn by " << driver;

    press(window, "space");
    const std::optional<int> code = program.wait_for_exit();
    ASSERT_TRUE(code.has_value()) << "still running after Space";
    EXPECT_EQ(*code, 0) << program.err();
  }

  TempDir dir_;
};

// The desktop is scaled as asked, and the system reads in both programs'
// manifests the settings that make a process DPI aware: "true/pm" (system
// aware before Windows 8.1, per monitor after) and, for Windows 10 and 11,
// "PerMonitor".
TEST_F(ScaledDisplay, EachProgramsManifestMakesItDpiAware) {
  // Lines end in CR LF, as a Windows console program's do.
  const std::string dpi = "dpi " + std::to_string(expected_dpi()) + "\r\n";
  const std::string aware = "dpiAware true/pm\r\ndpiAwareness PerMonitor\r\n";
  EXPECT_EQ(capture(quote(wine_run()) + " " + quote(dpi_probe_exe()) + " " + quote(brindle_exe()) +
                    " " + quote(gl_picture_exe())),
            dpi + aware + aware);
}

// Pictures: the portrait of the fault report (480 x 640, which Direct2D drew
// 1.5 times too large at 144 DPI) and a small one of odd width.
struct Size {
  int width, height;
};
constexpr Size SIZES[] = {{480, 640}, {37, 5}};

TEST_F(ScaledDisplay, TheViewerShowsOnePixelPerScreenPixelWithEveryDriver) {
  for (const char* driver : {"Direct2D", "DirectX", "GDI"}) {
    for (const Size& size : SIZES) {
      SCOPED_TRACE(std::string(driver) + ", " + std::to_string(size.width) + " x " +
                   std::to_string(size.height));
      Bytes rgba;
      write_file(dir_ / "made.qoi", made_qoi(size.width, size.height, varied_colour, rgba));
      check_window("env VIRIZ=" + std::string(driver) + " " + quote(wine_run()) + " " +
                       quote(brindle_exe()) + " made.qoi",
                   VIEWER_TITLE, from_rgba(size.width, size.height, rgba), driver);
    }
  }
}

TEST_F(ScaledDisplay, TheOpenGlProgramShowsOnePixelPerScreenPixel) {
  for (const Size& size : SIZES) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Bytes rgba;
    write_file(dir_ / "made.qoi", made_qoi(size.width, size.height, varied_colour, rgba));
    check_window(quote(wine_run()) + " " + quote(gl_picture_exe()) + " made.qoi", GL_TITLE,
                 from_rgba(size.width, size.height, rgba), "OpenGL");
  }
}

}  // namespace
