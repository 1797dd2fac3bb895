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
// the public test images (NAME.qoi beside NAME.rgba), minimal-window.exe,
// which tells the Windows class of a window (X shows Wine's process name in
// WM_CLASS, not the class), shaped_window.exe (a shaped window over a
// backing window, tests/gfx/win32/shaped_window.cpp), and the name of the
// driver that must draw: "Direct2D" or "GDI".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/gfx/win32/shaped_window.h"
#include "tests/test_support.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string TITLE =
    "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org - Press Space to Exit";
const std::string BANNER = "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org\r\n";

// Generous limits: a busy machine starts a Windows program slowly.
constexpr auto WINDOW_LIMIT = 60s;
constexpr auto PICTURE_LIMIT = 30s;
constexpr auto EXIT_LIMIT = 30s;

std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command and returns its standard output.
std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    pclose(pipe);
  }
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Picture {
  int width = 0, height = 0;
  Bytes rgb;  // rows of red, green, blue
};

// The expected picture: the RGB of each RGBA pixel (alpha is never shown).
Picture from_rgba(int width, int height, const Bytes& rgba) {
  Picture picture{width, height, {}};
  picture.rgb.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    picture.rgb.insert(picture.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return picture;
}

// A binary PPM (P6, maxval 255) as import writes it.
std::optional<Picture> parse_ppm(const std::string& data) {
  size_t at = 0;
  auto next_number = [&]() -> std::optional<int> {
    while (at < data.size()) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
      } else {
        break;
      }
    }
    size_t start = at;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
    if (start == at) return std::nullopt;
    return std::stoi(data.substr(start, at - start));
  };
  if (data.compare(0, 2, "P6") != 0) return std::nullopt;
  at = 2;
  const auto width = next_number(), height = next_number(), maxval = next_number();
  if (!width || !height || maxval != 255) return std::nullopt;
  ++at;  // the one blank after the header
  const size_t bytes = static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3;
  if (data.size() - at != bytes) return std::nullopt;
  return Picture{*width, *height, Bytes(data.begin() + static_cast<long>(at), data.end())};
}

// Where two pictures of the same size differ, for a failure message.
std::string differences(const Picture& seen, const Picture& expected) {
  if (seen.width != expected.width || seen.height != expected.height)
    return "window " + std::to_string(seen.width) + " x " + std::to_string(seen.height) +
           ", image " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
  size_t count = 0;
  std::string first;
  for (size_t i = 0; i + 2 < expected.rgb.size(); i += 3) {
    if (std::equal(expected.rgb.begin() + static_cast<long>(i),
                   expected.rgb.begin() + static_cast<long>(i + 3),
                   seen.rgb.begin() + static_cast<long>(i)))
      continue;
    if (count++ == 0) {
      char text[160];
      const size_t pixel = i / 3;
      std::snprintf(text, sizeof text,
                    "first at (%zu, %zu): shown %02X%02X%02X, image %02X%02X%02X",
                    pixel % static_cast<size_t>(expected.width),
                    pixel / static_cast<size_t>(expected.width), seen.rgb[i], seen.rgb[i + 1],
                    seen.rgb[i + 2], expected.rgb[i], expected.rgb[i + 1], expected.rgb[i + 2]);
      first = text;
    }
  }
  return std::to_string(count) + " pixels differ, " + first;
}

// The close button: the request a window manager sends to a window when the
// button in its frame is clicked (Wine turns it into SC_CLOSE, then WM_CLOSE).
bool click_close_button(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // A window that has gone makes the request fail, not the test program.
  static bool failed;
  failed = false;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    failed = true;
    return 0;
  });
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return sent && !failed;
}

// The child windows of an X window, in stacking order.
std::vector<unsigned long> children_of(unsigned long window) {
  std::vector<unsigned long> found;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
    found.assign(children, children + count);
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

// A real key press and release in the window: it gets the input focus, then
// the key goes through the X server's keyboard (XTEST).
void press(const std::string& window, const std::string& key) {
  capture("timeout 20 xdotool windowfocus --sync " + window + " >/dev/null 2>&1");
  capture("timeout 20 xdotool key " + key + " >/dev/null 2>&1");
}

const std::string& wine_run() { return test_arguments.at(0); }
const std::string& brindle_exe() { return test_arguments.at(1); }
std::filesystem::path testdata() { return test_arguments.at(2); }
const std::string& minimal_window_exe() { return test_arguments.at(3); }
const std::string& shaped_window_exe() { return test_arguments.at(4); }
const std::string& drawing_driver() { return test_arguments.at(5); }

// One run of a Windows program (the viewer on one file, unless another
// program is named), in a folder of its own, with the driver chosen by the
// test's own VIRIZ. The file name is passed as given and printed as given.
class Viewer {
 public:
  Viewer(const TempDir& dir, const std::string& file, const std::string& program = brindle_exe())
      : out_(dir / "stdout"), err_(dir / "stderr") {
    const std::string command = "cd " + quote(dir.path().string()) + " && exec " +
                                quote(wine_run()) + " " + quote(program) + " " + quote(file) +
                                " </dev/null >" + quote(out_.string()) + " 2>" +
                                quote(err_.string());
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Viewer() {
    if (!exit_code_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  bool running() {
    if (exit_code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  // The exit code, or nothing when the program is still running at the limit.
  std::optional<int> wait_for_exit() {
    for (const auto end = Clock::now() + EXIT_LIMIT; running() && Clock::now() < end;)
      std::this_thread::sleep_for(20ms);
    return exit_code_;
  }

  // The X window of the program whose name is `title`; empty when none
  // shows up within the limit (or the program ends first).
  std::string find_window(const std::string& title = TITLE) {
    for (const auto end = Clock::now() + WINDOW_LIMIT; running() && Clock::now() < end;) {
      std::string ids = capture("xdotool search --pid " + std::to_string(pid_) + " 2>/dev/null");
      for (size_t start = 0; start < ids.size();) {
        size_t stop = ids.find('\n', start);
        if (stop == std::string::npos) stop = ids.size();
        const std::string id = ids.substr(start, stop - start);
        start = stop + 1;
        if (!id.empty() &&
            trimmed(capture("xdotool getwindowname " + id + " 2>/dev/null")) == title)
          return id;
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // Photographs the window (or, with `crop`, that part of it, as WxH+X+Y)
  // until it shows `expected` or the limit passes; returns the last
  // photograph.
  Picture watch(const std::string& window, const Picture& expected, const std::string& crop = "") {
    Picture last;
    for (const auto end = Clock::now() + PICTURE_LIMIT; Clock::now() < end && running();) {
      // A bounded import: asked for a window that has gone, it would wait for
      // a mouse click to choose one.
      const auto shot = parse_ppm(capture("timeout 20 import -window " + window +
                                          (crop.empty() ? "" : " -crop " + crop) +
                                          " -depth 8 ppm:- 2>/dev/null"));
      if (shot) {
        last = *shot;
        if (last.width == expected.width && last.height == expected.height &&
            last.rgb == expected.rgb)
          break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  std::string out() const {
    const Bytes bytes = read_file(out_);
    return {bytes.begin(), bytes.end()};
  }
  std::string err() const {
    const Bytes bytes = read_file(err_);
    return {bytes.begin(), bytes.end()};
  }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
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
  const std::string window = viewer.find_window();
  ASSERT_FALSE(window.empty()) << "no window titled \"" << TITLE << "\"; stdout: " << viewer.out()
                               << " stderr: " << viewer.err();

  const Picture seen = viewer.watch(window, expected);
  EXPECT_EQ(seen.width, expected.width) << "client area width";
  EXPECT_EQ(seen.height, expected.height) << "client area height";
  EXPECT_TRUE(seen.rgb == expected.rgb) << differences(seen, expected);

  // Which driver drew it. Direct2D draws through Wine's OpenGL renderer
  // into a child X window of its own over the client area, which then shows
  // the whole picture by itself; GDI draws into the window, which has no
  // child at all.
  const std::vector<unsigned long> children = children_of(std::stoul(window));
  if (drawing_driver() == "Direct2D") {
    ASSERT_FALSE(children.empty()) << "no child window: Direct2D did not draw";
    const Picture child = viewer.watch(std::to_string(children.front()), expected);
    EXPECT_TRUE(child.rgb == expected.rgb)
        << "the Direct2D child window: " << differences(child, expected);
  } else {
    EXPECT_TRUE(children.empty()) << children.size() << " child windows: not " << drawing_driver();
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

// A QOI stream of RGBA chunks only: every pixel given in full.
Bytes encode(int width, int height, const std::function<Bytes(int, int)>& pixel, Bytes& rgba) {
  Bytes stream;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Bytes p = pixel(x, y);
      stream.insert(stream.end(), {0xFF, p[0], p[1], p[2], p[3]});
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  stream.insert(stream.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return qoi_file(static_cast<uint32_t>(width), static_cast<uint32_t>(height), stream);
}

// Colours that change from pixel to pixel in every channel, with alpha
// 0, 85, 170 and 255 in turn: all of them must be drawn opaque.
Bytes pattern(int x, int y) {
  return {static_cast<uint8_t>(x * 37 + y * 11 + 190), static_cast<uint8_t>(x * 5 + y * 29 + 80),
          static_cast<uint8_t>((x ^ y) * 3 + 7), static_cast<uint8_t>((x + y) % 4 * 85)};
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(test_arguments.size(), 6u) << "usage: window_test WINE_RUN BRINDLE_EXE TESTDATA "
                                            "MINIMAL_WINDOW_EXE SHAPED_WINDOW_EXE Direct2D|GDI";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "an X display is needed (DISPLAY)";
  }
};

TEST_F(WindowTest, EveryTestImageShowsExactlyItsColours) {
  std::vector<std::filesystem::path> images;
  for (const auto& entry : std::filesystem::directory_iterator(testdata()))
    if (entry.path().extension() == ".qoi") images.push_back(entry.path());
  std::sort(images.begin(), images.end());
  ASSERT_FALSE(images.empty()) << "no images in " << testdata();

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
    const Bytes qoi = encode(c.width, c.height, pattern, rgba);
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
        seen = *shot;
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
  EXPECT_EQ(trimmed(program.out()), drawing_driver()) << "the driver that opened the window";

  EXPECT_TRUE(click_close_button(std::stoul(window)));
  const std::optional<int> code = program.wait_for_exit();
  ASSERT_TRUE(code.has_value()) << "still running after the close button";
  EXPECT_EQ(*code, 0);
}

}  // namespace
