// The window core seen from outside, through the Windows build's window probe
// (tests/e2e/probes/window_probe.cpp) and the viewer, under Wine on the X
// display named by DISPLAY, with the driver that VIRIZ names (unset: the
// default one): how faults on the window thread and Ctrl+C end a program
// that has a window, the pointer entering and leaving a window that opened
// under it, the default title, redrawing after minimising and covering, full
// screen at the display's own size, and the window's icon.
//
// Arguments: the Wine launcher, window_probe.exe, brindle.exe, the folder of
// the project's own test images (tools/test_images.h) and the program's
// icon file (app/brindle.ico). The
// full-screen test runs on a screen of 320 x 240 (scripts/with-screen.sh).
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/window_support.h"
#include "tests/test_support.h"

namespace {

using namespace window_support;

const std::string& wine_run() { return test_arguments.at(0); }
const std::string& probe_exe() { return test_arguments.at(1); }
const std::string& brindle_exe() { return test_arguments.at(2); }
std::filesystem::path made_images() { return test_arguments.at(3); }
std::filesystem::path icon_file() { return test_arguments.at(4); }

const std::string PROBE_TITLE = "window probe";
const std::string VIEWER_TITLE =
    "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org - Press Space to Exit";

std::string probe(const std::string& arguments) {
  return quote(wine_run()) + " " + quote(probe_exe()) + " " + arguments;
}

std::string signal_report(int error, const char* name, const char* module) {
  return "\nAborting due to runtime error " + std::to_string(error) + " (\"" + name +
         "\" signal) in " + module + "::()\n\n";
}

// The probe's picture: every pixel differs from its neighbours.
Picture pattern(int width, int height) {
  Picture picture{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.rgb.insert(picture.rgb.end(),
                         {static_cast<uint8_t>(x * 37 + y * 11),
                          static_cast<uint8_t>(x * 5 + y * 29), static_cast<uint8_t>((x ^ y) * 3)});
  return picture;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry(const std::string& window) {
  Geometry g;
  const std::string shell = capture("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
  std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.width,
              &g.height);
  return g;
}

// Whether the screen shows `expected` wherever the window at `where` lies on
// it (a window larger than the screen is partly off it).
testing::AssertionResult screen_shows(const Picture& expected, const Geometry& where) {
  std::string why = "no screenshot";
  for (const auto end = Clock::now() + PICTURE_LIMIT; Clock::now() < end;) {
    const auto screen =
        parse_ppm(capture("timeout 20 import -window root -depth 8 ppm:- 2>/dev/null"));
    if (screen) {
      size_t differing = 0, compared = 0;
      for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
          const int sx = where.x + x, sy = where.y + y;
          if (sx < 0 || sy < 0 || sx >= screen->width || sy >= screen->height) continue;
          ++compared;
          const size_t shown = (static_cast<size_t>(sy) * screen->width + sx) * 3;
          const size_t wanted = (static_cast<size_t>(y) * expected.width + x) * 3;
          if (!std::equal(expected.rgb.begin() + static_cast<long>(wanted),
                          expected.rgb.begin() + static_cast<long>(wanted + 3),
                          screen->rgb.begin() + static_cast<long>(shown)))
            ++differing;
        }
      if (compared > 0 && differing == 0) return testing::AssertionSuccess();
      why = std::to_string(differing) + " of " + std::to_string(compared) + " pixels differ";
    }
    std::this_thread::sleep_for(100ms);
  }
  return testing::AssertionFailure() << why;
}

class WindowCore : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 5u)
        << "usage: window_core_test WINE_RUN WINDOW_PROBE_EXE BRINDLE_EXE MADE_IMAGES ICON";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "an X display is needed (DISPLAY)";
  }
  TempDir dir_;
};

// A fault on the window thread used to hang (the thread's own close waited
// for itself while the drawing thread waited for its lock) or to end with
// exit code 0 (the drawing thread's normal end raced the report).
TEST_F(WindowCore, AFaultOnTheWindowThreadEndsTheProgramWithItsReport) {
  for (const char* what : {"window-fault", "window-fault-end"}) {
    SCOPED_TRACE(what);
    Program program(dir_, probe(what));
    const std::optional<int> code = program.wait_for_exit();
    ASSERT_TRUE(code.has_value()) << "still running: the end hangs; " << program.state();
    EXPECT_EQ(*code, 12);
    EXPECT_EQ(program.err(), signal_report(12, "segmentation violation", "window_probe"));
  }
}

// An end claimed on another thread just before the set-up starts a driver
// (Ctrl+C as the viewer opens its window) does not wait for that open, and a
// window thread killed half-way through making its renderer can keep the
// process from ending: no driver is started then, and the process ends with
// the end's exit code.
TEST_F(WindowCore, AnEndClaimedBeforeTheSetUpStartsNoDriver) {
  Program program(dir_, probe("end-before-open"));
  const std::optional<int> code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "still running: " << program.state();
  EXPECT_EQ(*code, 9);
  EXPECT_EQ(program.out(), "");
}

// Ctrl+C while the window thread is inside a frame that takes seconds to
// end (a renderer's first frames under load): the end lets the frame finish
// and the window thread go before the process ends, rather than ending the
// process around a thread inside its renderer.
TEST_F(WindowCore, CtrlCDuringASlowFrameLetsTheFrameFinish) {
  Program program(dir_, probe("slow-frame"));
  ASSERT_TRUE(program.wait_for_output("frame\n")) << program.err();
  program.press_ctrl_c();
  const std::optional<int> code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "still running: " << program.state();
  EXPECT_EQ(*code, 9);
  EXPECT_EQ(program.out(), "frame\nframe done\n");
  EXPECT_EQ(program.err(), signal_report(9, "interrupted", "window_probe"));
}

// Starts `command` `runs` times; each time, once `cue` is on its standard
// output, waits a random time below `max_delay_ms` and presses Ctrl+C. Every
// run must end with exit code 9 and the report of error 9 in `module`.
void interrupt_at_random(const TempDir& dir, const std::string& command, const std::string& cue,
                         int runs, int max_delay_ms, const char* module) {
  std::mt19937 random(std::random_device{}());
  for (int run = 0; run < runs; ++run) {
    Program program(dir, command);
    ASSERT_TRUE(program.wait_for_output(cue)) << program.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % max_delay_ms));
    program.press_ctrl_c();
    const std::optional<int> code = program.wait_for_exit();
    ASSERT_TRUE(code.has_value()) << "run " << run
                                  << " still running after Ctrl+C: " << program.state();
    EXPECT_EQ(*code, 9) << "run " << run;
    EXPECT_EQ(program.err(), signal_report(9, "interrupted", module)) << "run " << run;
  }
}

// Ctrl+C reaches a Windows program on a thread of its own: the end must be
// safe while the drawing thread holds the screen lock and goes on drawing.
TEST_F(WindowCore, CtrlCWhileTheDrawingThreadHoldsTheScreenLock) {
  interrupt_at_random(dir_, probe("plot-held"), "plotting\n", 5, 1500, "window_probe");
}

// Ctrl+C while the program's thread is inside the platform's window services
// (naming its window): the process ends with the report, at once. Ended
// through the C library's exit, which unloads the platform's libraries around
// that thread, about one run in sixty hung or crashed after the report.
TEST_F(WindowCore, CtrlCWhileTheProgramNamesItsWindowEndsWithItsReport) {
  interrupt_at_random(dir_, probe("naming"), "naming\n", 40, 300, "window_probe");
}

// The viewer interrupted at random moments: while it decodes, opens its
// window, plots and waits (from the banner on: Ctrl+C before the program has
// started is the platform's business). Every run ends with the report of
// error 9.
TEST_F(WindowCore, CtrlCAtRandomMomentsEndsTheViewerWithItsReport) {
  // A picture of a photograph's size: 1152 x 858.
  const std::filesystem::path image = made_images() / "large.qoi";
  ASSERT_TRUE(std::filesystem::exists(image));
  interrupt_at_random(dir_,
                      quote(wine_run()) + " " + quote(brindle_exe()) + " " + quote(image.string()),
                      "Brindle", 50, 500, "brindle");
}

// A window that opens under the pointer: leaving and entering it again must
// be reported (the platform set no tracking when asked on activation, so
// nothing came after the first entry).
TEST_F(WindowCore, PointerLeavesAndEntersAWindowThatOpenedUnderIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int cx = DisplayWidth(display, DefaultScreen(display)) / 2;
  const int cy = DisplayHeight(display, DefaultScreen(display)) / 2;
  XCloseDisplay(display);
  auto move_to = [](int x, int y) {
    capture("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(400ms);
  };
  move_to(cx, cy);  // the window is centred on the screen
  Program program(dir_, probe("events 200 150"));
  ASSERT_TRUE(program.wait_for_output("ready\n")) << program.err();
  const std::string window = program.find_window(PROBE_TITLE);
  ASSERT_FALSE(window.empty());
  capture("timeout 20 xdotool windowfocus --sync " + window + " >/dev/null 2>&1");
  std::this_thread::sleep_for(500ms);
  move_to(2, 2);
  move_to(cx, cy);
  move_to(cx + 10, cy + 10);
  move_to(2, 2);
  press(window, "space");
  ASSERT_TRUE(program.wait_for_exit().has_value());

  // The crossings as the probe printed them: kind 9 entered, 10 left.
  std::vector<int> crossings;
  std::istringstream lines(program.out());
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("9 ") || line.starts_with("10 ")) crossings.push_back(std::stoi(line));
  EXPECT_EQ(crossings, (std::vector<int>{9, 10, 9, 10})) << program.out();
}

// A window reduced to fit the screen reports the pointer in the picture's
// own coordinates, as if it were shown at full size.
TEST_F(WindowCore, PointerPositionsInAReducedWindowAreThePicturesOwn) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  XCloseDisplay(display);
  const int width = screen_width * 2 + 1, height = 300;
  Program program(dir_, probe("events " + std::to_string(width) + " " + std::to_string(height)));
  ASSERT_TRUE(program.wait_for_output("ready\n")) << program.err();
  const std::string window = program.find_window(PROBE_TITLE);
  ASSERT_FALSE(window.empty());
  capture("timeout 20 xdotool windowfocus --sync " + window + " >/dev/null 2>&1");
  std::this_thread::sleep_for(500ms);
  const Geometry client = geometry(window);
  ASSERT_LT(client.width, width);
  // Client pixels: near the top-left corner, the middle, the far corner.
  const struct Point {
    int x, y;
  } points[] = {
      {3, 2}, {client.width / 2, client.height / 2}, {client.width - 2, client.height - 1}};
  for (const Point p : points) {
    capture("xdotool mousemove " + std::to_string(client.x + p.x) + " " +
            std::to_string(client.y + p.y));
    std::this_thread::sleep_for(400ms);
  }
  press(window, "space");
  ASSERT_TRUE(program.wait_for_exit().has_value());

  // Motion events (kind 4): x and y. Each point after the first (which
  // enters the window) must have been reported at the picture pixel under
  // its centre, give or take one.
  std::vector<std::pair<int, int>> motions;
  std::istringstream lines(program.out());
  for (std::string line; std::getline(lines, line);) {
    int kind = 0, x = 0, y = 0;
    if (std::sscanf(line.c_str(), "%d %d %d", &kind, &x, &y) == 3 && kind == 4)
      motions.push_back({x, y});
  }
  for (size_t i = 1; i < std::size(points); ++i) {
    const double x = (points[i].x + 0.5) * width / client.width;
    const double y = (points[i].y + 0.5) * height / client.height;
    SCOPED_TRACE("client (" + std::to_string(points[i].x) + ", " + std::to_string(points[i].y) +
                 ")");
    EXPECT_TRUE(std::any_of(motions.begin(), motions.end(),
                            [&](const std::pair<int, int>& m) {
                              return std::abs(m.first - x) <= 1.0 && std::abs(m.second - y) <= 1.0;
                            }))
        << "expected near (" << x << ", " << y << "): " << program.out();
  }
}

TEST_F(WindowCore, WithoutATitleTheWindowIsNamedAfterTheProgram) {
  Program program(dir_, probe("default-title 64 48"));
  ASSERT_TRUE(program.wait_for_output("ready\n")) << program.err();
  const std::string window = program.find_window("window_probe");
  EXPECT_FALSE(window.empty()) << "no window named after the program";
  if (!window.empty()) press(window, "space");
  EXPECT_EQ(program.wait_for_exit(), std::optional<int>(0));
}

// A window of the test's own over part of the probe's, then taken away.
void cover_and_uncover(const Geometry& where) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x00FF00;
  const Window cover = XCreateWindow(
      display, DefaultRootWindow(display), where.x + 10, where.y + 10,
      static_cast<unsigned>(where.width), static_cast<unsigned>(where.height), 0, CopyFromParent,
      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  XSync(display, False);
  std::this_thread::sleep_for(300ms);
  XDestroyWindow(display, cover);
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(WindowCore, MinimisingAndCoveringRedrawThePictureExactly) {
  const Picture expected = pattern(160, 120);
  Program program(dir_, probe("redraw 160 120"));
  ASSERT_TRUE(program.wait_for_output("ready\n")) << program.err();
  const std::string window = program.find_window(PROBE_TITLE);
  ASSERT_FALSE(window.empty());
  Picture seen = program.watch(window, expected);
  ASSERT_TRUE(seen.rgb == expected.rgb) << differences(seen, expected);

  cover_and_uncover(geometry(window));
  seen = program.watch(window, expected);
  EXPECT_TRUE(seen.rgb == expected.rgb) << "after being covered: " << differences(seen, expected);

  press(window, "n");
  ASSERT_TRUE(program.wait_for_output("restored\n")) << program.out();
  seen = program.watch(window, expected);
  EXPECT_TRUE(seen.rgb == expected.rgb) << "after minimising: " << differences(seen, expected);

  press(window, "space");
  EXPECT_EQ(program.wait_for_exit(), std::optional<int>(0));
}

// Full screen succeeds only at the display's own size: on a display exactly
// the mode's size the probe starts full screen, Alt+Enter leaves and enters
// it, and maximising the window enters it; the picture is exact in full
// screen, and reduced into the window that fits the screen.
TEST_F(WindowCore, FullScreenAtTheDisplaysSizeSwitchesBothWays) {
  constexpr int WIDTH = 320, HEIGHT = 240;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const bool fits = DisplayWidth(display, DefaultScreen(display)) == WIDTH &&
                    DisplayHeight(display, DefaultScreen(display)) == HEIGHT;
  XCloseDisplay(display);
  ASSERT_TRUE(fits) << "run on a screen of 320 x 240 (scripts/with-screen.sh 320x240x24)";

  const Picture expected = pattern(WIDTH, HEIGHT);
  Program program(dir_, probe("full-screen 320 240"));
  // Each switch makes the window anew; the probe prints the new state.
  const struct Step {
    const char* key;  // pressed before the state is awaited, or nullptr
    const char* state;
  } steps[] = {{nullptr, "full screen\n"},
               {"alt+Return", "full screen\nwindow\n"},
               {"m", "full screen\nwindow\nfull screen\n"},
               {"alt+Return", "full screen\nwindow\nfull screen\nwindow\n"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key ? step.key : "start");
    if (step.key) {
      const std::string window = program.find_window(PROBE_TITLE);
      ASSERT_FALSE(window.empty());
      press(window, step.key);
    }
    ASSERT_TRUE(program.wait_for_output(step.state)) << program.out() << program.err();
    const std::string window = program.find_window(PROBE_TITLE);
    ASSERT_FALSE(window.empty());
    const Geometry where = geometry(window);
    if (std::string(step.state).ends_with("full screen\n")) {
      EXPECT_EQ(where.width, WIDTH);
      EXPECT_EQ(where.height, HEIGHT);
      EXPECT_EQ(where.x, 0);
      EXPECT_EQ(where.y, 0);
      EXPECT_TRUE(screen_shows(expected, where));
    } else {
      // A window of the screen's size and its frame does not fit: it is
      // made smaller, inside the screen with its caption, and shows the
      // whole picture reduced.
      EXPECT_GT(where.y, 0);
      EXPECT_GE(where.x, 0);
      EXPECT_LE(where.x + where.width, WIDTH);
      EXPECT_LE(where.y + where.height, HEIGHT);
      const Tolerance tolerance = reduced_tolerance(24);
      const auto [seen, error] = program.watch_reduced(window, expected, 24, tolerance);
      EXPECT_TRUE(error.within(tolerance.mean, tolerance.max))
          << error.text() << "; window " << seen.width << " x " << seen.height;
    }
  }
  press(program.find_window(PROBE_TITLE), "space");
  EXPECT_EQ(program.wait_for_exit(), std::optional<int>(0));
}

// The icon of an .ico file's 32 x 32 image as 0xAARRGGBB, top row first.
std::vector<uint32_t> icon_image(const Bytes& ico, int size) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(ico[at] | ico[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  for (uint32_t i = 0, count = u16(4); i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    if (ico[entry] != size || ico[entry + 1] != size) continue;
    const size_t bitmap = u32(entry + 12);
    if (u16(bitmap + 14) != 32) return {};
    const size_t bits = bitmap + u32(bitmap);
    std::vector<uint32_t> argb;
    for (int y = size - 1; y >= 0; --y)  // stored bottom-up
      for (int x = 0; x < size; ++x)
        argb.push_back(u32(bits + (static_cast<size_t>(y) * size + x) * 4));
    return argb;
  }
  return {};
}

// The window's icon as the platform hands it to the X server: the program's
// own resource, not merely some icon.
TEST_F(WindowCore, TheViewersWindowShowsTheProgramsOwnIcon) {
  const std::vector<uint32_t> expected = icon_image(read_file(icon_file()), 32);
  ASSERT_EQ(expected.size(), 32u * 32u) << "no 32 x 32 image in " << icon_file();
  Program viewer(dir_, quote(wine_run()) + " " + quote(brindle_exe()) + " " +
                           quote((made_images() / "bands-rgb.qoi").string()));
  const std::string window = viewer.find_window(VIEWER_TITLE);
  ASSERT_FALSE(window.empty()) << viewer.err();

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Atom type;
  int format;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, std::stoul(window), XInternAtom(display, "_NET_WM_ICON", False), 0,
                     1 << 20, False, XA_CARDINAL, &type, &format, &items, &left, &data);
  // Images one after the other: width, height, then the pixels.
  std::vector<uint32_t> shown;
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long at = 0; data && at + 2 <= items;) {
    const unsigned long width = values[at], height = values[at + 1];
    if (width == 32 && height == 32 && at + 2 + 32 * 32 <= items)
      for (unsigned long i = 0; i < 32 * 32; ++i)
        shown.push_back(static_cast<uint32_t>(values[at + 2 + i]));
    at += 2 + width * height;
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  EXPECT_TRUE(shown == expected) << "the window's 32 x 32 icon is not the program's";
  press(window, "space");
  EXPECT_EQ(viewer.wait_for_exit(), std::optional<int>(0));
}

}  // namespace
