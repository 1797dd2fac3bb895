// The real viewer in a real window: the Windows build runs under Wine on the
// X display named by DISPLAY, with the display driver that VIRIZ names (the
// test passes its own environment on; unset, the viewer's default), and is
// looked at and driven from outside as a user would: the window is found by
// its title, photographed with ImageMagick's import, typed at with xdotool
// (real key presses through the XTEST extension) and closed through its close
// button, that is the WM_DELETE_WINDOW request that a window manager sends
// when the button in the frame is clicked. Every run also shows which driver
// drew the picture, so that a quiet fall-back to another one cannot pass.
//
// Arguments: the Wine launcher (scripts/wine-run), brindle.exe, the folder of
// the project's own test images (NAME.qoi beside NAME.rgba; the public test
// images are shown as well where BRINDLE_TESTDATA names their folder),
// minimal-window.exe,
// which tells the Windows class of a window (X shows Wine's process name in
// WM_CLASS, not the class), shaped_window.exe (a shaped window over a
// backing window, tests/e2e/probes/shaped_window.cpp), and the name of the
// driver that must draw: "Direct2D", "DirectX" or "GDI".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/probes/shaped_window.h"
#include "tests/e2e/window_support.h"
#include "tests/test_support.h"

namespace {

using namespace window_support;

const std::string TITLE =
    "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org - Press Space to Exit";
const std::string BANNER = "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org\r\n";

const std::string& wine_run() { return test_arguments.at(0); }
const std::string& brindle_exe() { return test_arguments.at(1); }
std::filesystem::path made_images() { return test_arguments.at(2); }
const std::string& minimal_window_exe() { return test_arguments.at(3); }
const std::string& shaped_window_exe() { return test_arguments.at(4); }
const std::string& drawing_driver() { return test_arguments.at(5); }

// One run of a Windows program (the viewer on one file, unless another
// program is named), in a folder of its own, with the driver chosen by the
// test's own VIRIZ. The file name is passed as given and printed as given.
class Viewer : public Program {
 public:
  Viewer(const TempDir& dir, const std::string& file, const std::string& program = brindle_exe())
      : Program(dir, quote(wine_run()) + " " + quote(program) + " " + quote(file)) {}
};

std::string transcript(const std::string& name, const Bytes& qoi) {
  auto be32 = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{qoi[at]} << 24 | uint32_t{qoi[at + 1]} << 16 |
                                uint32_t{qoi[at + 2]} << 8 | qoi[at + 3]);
  };
  return BANNER + "Loading file " + name +
         "\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : " + std::to_string(be32(4)) +
         " x " + std::to_string(be32(8)) + "\r\n--> Channels  : " + std::to_string(qoi[12]) +
         "\r\n--> Colorspace  : " + std::to_string(qoi[13]) + "\r\n" + "Displaying!\r\n";
}

// "kxgfxclass_" and 8 hexadecimal digits.
bool is_class_name(const std::string& name) {
  const std::string prefix = "kxgfxclass_";
  return name.size() == prefix.size() + 8 && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// How a run is ended once the picture is shown: keys that must not end it,
// each followed by a check a second later that the program still runs, then
// the key that ends it, or the close button when that is empty.
struct Ending {
  std::vector<std::string> harmless_keys;
  std::string key;
};

// Runs the viewer on `file` (in `dir`), checks its window, title and every
// pixel, ends it as `ending` says and checks the exit code and transcript.
// With `check_class`, the window's Windows class is checked as well.
void show_and_end(const TempDir& dir, const std::string& file, const Bytes& qoi,
                  const Picture& expected, const Ending& ending, bool check_class,
                  const std::string& what) {
  SCOPED_TRACE(what);
  Viewer viewer(dir, file);
  const std::string window = viewer.find_window(TITLE);
  ASSERT_FALSE(window.empty()) << "no window titled \"" << TITLE << "\"; stdout: " << viewer.out()
                               << " stderr: " << viewer.err();

  const int depth = screen_depth();
  const Picture shown = cut_to_screen(expected, depth);
  const Picture seen = viewer.watch(window, shown, depth);
  EXPECT_EQ(seen.width, expected.width) << "client area width";
  EXPECT_EQ(seen.height, expected.height) << "client area height";
  EXPECT_TRUE(seen.rgb == shown.rgb) << differences(seen, shown);

  // Which driver drew it. Direct2D and DirectDraw draw through Wine's OpenGL
  // renderer into a child X window of their own over the client area, which
  // then shows the whole picture by itself; GDI draws into the window, which
  // has no child at all.
  const std::vector<unsigned long> children = children_of(std::stoul(window));
  if (drawing_driver() == "GDI") {
    EXPECT_TRUE(children.empty()) << children.size() << " child windows: not GDI";
  } else {
    ASSERT_FALSE(children.empty()) << "no child window: " << drawing_driver() << " did not draw";
    const Picture child = viewer.watch(std::to_string(children.front()), shown, depth);
    EXPECT_TRUE(child.rgb == shown.rgb)
        << "the " << drawing_driver() << " child window: " << differences(child, shown);
  }

  if (check_class) {
    const std::string name = trimmed(capture(quote(wine_run()) + " " + quote(minimal_window_exe()) +
                                             " --class-of " + quote(TITLE)));
    EXPECT_TRUE(is_class_name(name)) << "class name: " << name;
  }

  for (const std::string& key : ending.harmless_keys) {
    press(window, key);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(viewer.running()) << key << " alone ended the program";
  }
  if (ending.key.empty()) {
    EXPECT_TRUE(click_close_button(std::stoul(window)));
  } else {
    press(window, ending.key);
  }
  const std::optional<int> code = viewer.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "still running after "
                                << (ending.key.empty() ? "the close button" : ending.key);
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(viewer.out(), transcript(file, qoi));
  EXPECT_EQ(viewer.err(), "");
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 6u) << "usage: window_test WINE_RUN BRINDLE_EXE MADE_IMAGES "
                                            "MINIMAL_WINDOW_EXE SHAPED_WINDOW_EXE "
                                            "Direct2D|DirectX|GDI";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "an X display is needed (DISPLAY)";
  }
};

TEST_F(WindowTest, EveryTestImageShowsExactlyItsColours) {
  const std::vector<std::filesystem::path> images = test_images(made_images());
  ASSERT_FALSE(qoi_files(made_images()).empty()) << "no images in " << made_images();

  TempDir dir;
  bool first = true;
  for (const auto& image : images) {
    const Bytes qoi = read_file(image);
    ASSERT_GE(qoi.size(), 14u) << image;
    const int width = qoi[4] << 24 | qoi[5] << 16 | qoi[6] << 8 | qoi[7];
    const int height = qoi[8] << 24 | qoi[9] << 16 | qoi[10] << 8 | qoi[11];
    const Bytes rgba = read_file(std::filesystem::path(image).replace_extension(".rgba"));
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * static_cast<size_t>(height) * 4) << image;
    show_and_end(dir, image.string(), qoi, from_rgba(width, height, rgba), {{}, "space"}, first,
                 image.filename().string());
    first = false;
  }
}

TEST_F(WindowTest, MadeImagesAndEveryWayToEndTheWait) {
  struct Case {
    const char* what;
    int width, height;
    Ending ending;
  } const cases[] = {
      {"641 x 480 (a width that is not a multiple of 4), ended by a letter", 641, 480, {{}, "a"}},
      {"1 x 1, ended by Space", 1, 1, {{}, "space"}},
      {"3 x 5, ended by an arrow key", 3, 5, {{}, "Up"}},
      {"7 x 2, ended by F1", 7, 2, {{}, "F1"}},
      {"2 x 3, ended by the close button", 2, 3, {{}, ""}},
      {"5 x 5, Shift, Ctrl and Alt alone do not end it, Enter does",
       5,
       5,
       {{"Shift_L", "Control_L", "Alt_L"}, "Return"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Bytes rgba;
    const Bytes qoi = made_qoi(c.width, c.height, varied_colour, rgba);
    write_file(dir / "made.qoi", qoi);
    show_and_end(dir, "made.qoi", qoi, from_rgba(c.width, c.height, rgba), c.ending, false, c.what);
  }
}

TEST_F(WindowTest, ShapedWindowShowsWhatLiesBeneathItsMagentaPixels) {
  Picture expected{shaped::WIDTH, shaped::HEIGHT, {}};
  for (int y = 0; y < shaped::HEIGHT; ++y)
    for (int x = 0; x < shaped::WIDTH; ++x) {
      const uint32_t colour = shaped::seen(x, y);
      expected.rgb.insert(expected.rgb.end(),
                          {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour)});
    }

  // On a 16-bit screen both the picture and the backing window show cut to
  // 5-6-5, and so are the shots compared with them.
  const int depth = screen_depth();
  expected = cut_to_screen(expected, depth);

  TempDir dir;
  Viewer program(dir, "", shaped_window_exe());
  // The screen where the window lies, where its holes show the backing
  // window. Its X window may be made anew when the first picture arrives
  // (Wine's layered windows), so it is looked for again until that part of
  // the screen shows the picture.
  std::string window, geometry;
  auto value = [&](const std::string& name) {
    const size_t at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
  };
  Picture seen;
  for (const auto end = Clock::now() + PICTURE_LIMIT; Clock::now() < end;) {
    window = program.find_window(shaped::TITLE);
    if (window.empty()) break;
    geometry = capture("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    if (value("WIDTH") == shaped::WIDTH && value("HEIGHT") == shaped::HEIGHT) {
      const std::string crop = std::to_string(shaped::WIDTH) + "x" +
                               std::to_string(shaped::HEIGHT) + "+" + std::to_string(value("X")) +
                               "+" + std::to_string(value("Y"));
      if (const auto shot = parse_ppm(capture("timeout 20 import -window root -crop " + crop +
                                              " -depth 8 ppm:- 2>/dev/null"))) {
        seen = cut_to_screen(*shot, depth);
        if (seen.rgb == expected.rgb) break;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(window.empty()) << "no window titled \"" << shaped::TITLE
                               << "\"; stdout: " << program.out() << " stderr: " << program.err();
  EXPECT_EQ(value("WIDTH"), shaped::WIDTH) << geometry;
  EXPECT_EQ(value("HEIGHT"), shaped::HEIGHT) << geometry;
  EXPECT_TRUE(seen.rgb == expected.rgb) << differences(seen, expected);
  // The DirectX driver takes no shaped window: the next one of the list
  // that does, Direct2D, opens it.
  const std::string shaped_driver = drawing_driver() == "DirectX" ? "Direct2D" : drawing_driver();
  EXPECT_EQ(trimmed(program.out()), shaped_driver) << "the driver that opened the window";

  // The X window may have been made anew since it was looked at: the click
  // goes to the one that has the title now, again if that one goes too.
  bool clicked = false;
  for (int attempt = 0; attempt < 3 && !clicked; ++attempt) {
    window = program.find_window(shaped::TITLE);
    clicked = !window.empty() && click_close_button(std::stoul(window));
  }
  EXPECT_TRUE(clicked);
  const std::optional<int> code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "still running after the close button";
  EXPECT_EQ(*code, 0);
}

// A picture larger than the screen across, down, and both ways: the window
// lies inside the screen, caption included, with the picture's aspect ratio,
// and shows the whole picture reduced by averaging (a photograph stays a
// photograph: no pixel picked out of many).
TEST_F(WindowTest, MadeImagesLargerThanTheScreenShowWholeInsideIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  const int screen_height = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  struct Case {
    const char* what;
    int width, height;
  } const cases[] = {
      {"wider than the screen", screen_width * 3 / 2 + 1, 240},
      {"taller than the screen", 320, screen_height * 3 / 2 + 1},
      {"larger both ways", screen_width * 5 / 4, screen_height * 5 / 4 + 3},
  };
  const int depth = screen_depth();
  const Tolerance tolerance = reduced_tolerance(depth);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.width) + " x " +
                 std::to_string(c.height));
    TempDir dir;
    Bytes rgba;
    const Bytes qoi = made_qoi(c.width, c.height, varied_colour, rgba);
    write_file(dir / "large.qoi", qoi);
    const Picture full = from_rgba(c.width, c.height, rgba);
    Viewer viewer(dir, "large.qoi");
    const std::string window = viewer.find_window(TITLE);
    ASSERT_FALSE(window.empty()) << "stdout: " << viewer.out() << " stderr: " << viewer.err();

    const auto [seen, error] = viewer.watch_reduced(window, full, depth, tolerance);
    EXPECT_TRUE(error.within(tolerance.mean, tolerance.max))
        << error.text() << "; window " << seen.width << " x " << seen.height;
    // The client area inside the screen, room above it for the caption, and
    // the picture's aspect ratio to the pixel.
    int x = -1, y = -1;
    std::sscanf(capture("xdotool getwindowgeometry --shell " + window).c_str(),
                "WINDOW=%*d X=%d Y=%d", &x, &y);
    EXPECT_GT(y, 0);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + seen.width, screen_width);
    EXPECT_LE(y + seen.height, screen_height);
    EXPECT_TRUE(seen.width < c.width || seen.height < c.height);
    const double across = static_cast<double>(seen.height) * c.width / c.height;
    EXPECT_NEAR(seen.width, across, 1.0 * c.width / c.height + 1.0);

    // The driver that must draw did (a child window of Wine's renderer for
    // Direct2D and DirectDraw, none for GDI).
    const bool children = !children_of(std::stoul(window)).empty();
    EXPECT_EQ(children, drawing_driver() != "GDI");

    press(window, "space");
    EXPECT_EQ(viewer.wait_for_exit(), std::optional<int>(0));
    EXPECT_EQ(viewer.out(), transcript("large.qoi", qoi));
    std::printf("%s, %d x %d in a window of %d x %d: %s\n", c.what, c.width, c.height, seen.width,
                seen.height, error.text().c_str());
  }
}

}  // namespace
