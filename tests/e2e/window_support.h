// Helpers of the tests that run Windows programs under Wine on the X display
// named by DISPLAY and look at them from outside as a user would: the window
// is found by its title, photographed with ImageMagick's import, typed at
// with xdotool (real key presses through the XTEST extension) and closed
// through its close button.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ctrl_c.h"
#include "tests/gfx/area_average.h"
#include "tests/test_support.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach the headers above.
#include <X11/Xlib.h>

namespace window_support {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous limits: a busy machine starts a Windows program slowly.
constexpr auto WINDOW_LIMIT = 60s;
constexpr auto PICTURE_LIMIT = 30s;
constexpr auto EXIT_LIMIT = 30s;

inline std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command and returns its standard output.
inline std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    pclose(pipe);
  }
  return out;
}

inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Picture {
  int width = 0, height = 0;
  Bytes rgb;  // rows of red, green, blue
};

// The expected picture: the RGB of each RGBA pixel (alpha is never shown).
inline Picture from_rgba(int width, int height, const Bytes& rgba) {
  Picture picture{width, height, {}};
  picture.rgb.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    picture.rgb.insert(picture.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return picture;
}

// The QOI images of a folder (NAME.qoi beside NAME.rgba), sorted by name.
inline std::vector<std::filesystem::path> qoi_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> images;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
    if (entry.path().extension() == ".qoi") images.push_back(entry.path());
  std::sort(images.begin(), images.end());
  return images;
}

// The images to show: the project's own, in `made` (made at build time by
// make-test-images), then the public QOI test images where BRINDLE_TESTDATA
// names a folder that holds them. Says on standard output whether the
// public ones were there.
inline std::vector<std::filesystem::path> test_images(const std::filesystem::path& made) {
  std::vector<std::filesystem::path> images = qoi_files(made);
  const char* testdata = std::getenv("BRINDLE_TESTDATA");
  const std::vector<std::filesystem::path> public_images =
      qoi_files(testdata ? testdata : std::filesystem::path());
  if (public_images.empty())
    std::printf(
        "the public test images are not there (BRINDLE_TESTDATA: \"%s\"): only the "
        "project's own are shown\n",
        testdata ? testdata : "");
  else
    std::printf("the public test images are there, in %s: shown as well\n", testdata);
  images.insert(images.end(), public_images.begin(), public_images.end());
  return images;
}

// A QOI file of RGBA chunks only, every pixel given in full by `pixel`
// (red, green, blue, alpha); the pixels are appended to `rgba`.
inline Bytes made_qoi(int width, int height, const std::function<Bytes(int, int)>& pixel,
                      Bytes& rgba) {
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
inline Bytes varied_colour(int x, int y) {
  return {static_cast<uint8_t>(x * 37 + y * 11 + 190), static_cast<uint8_t>(x * 5 + y * 29 + 80),
          static_cast<uint8_t>((x ^ y) * 3 + 7), static_cast<uint8_t>((x + y) % 4 * 85)};
}

// A binary PPM (P6, maxval 255) as import writes it.
inline std::optional<Picture> parse_ppm(const std::string& data) {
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
inline std::string differences(const Picture& seen, const Picture& expected) {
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

// The depth of the display's screen: on a 16-bit screen the picture shows
// each pixel cut to 5-6-5.
inline int screen_depth() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const int depth = DefaultDepth(display, DefaultScreen(display));
  XCloseDisplay(display);
  return depth;
}

// The picture as a screen of `depth` bits shows it: the low bits dropped.
inline Picture cut_to_screen(Picture picture, int depth) {
  if (depth == 16)
    for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] &= i % 3 == 1 ? 0xFC : 0xF8;
  return picture;
}

// A picture shown smaller than it is (a window that would not fit the
// screen) against the exact area average of the full-size `full` at the
// photograph's size, on a screen of `depth` bits (16: the reference cut to
// 5-6-5 as well).
inline area_average::Error reduced_error(const Picture& seen, const Picture& full, int depth) {
  auto rgb = [](const Picture& p, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + x) * 3;
    return static_cast<uint32_t>(p.rgb[at] << 16 | p.rgb[at + 1] << 8 | p.rgb[at + 2]);
  };
  const auto reference = area_average::reference(full.width, full.height, seen.width, seen.height,
                                                 [&](int x, int y) { return rgb(full, x, y); });
  const uint32_t keep16[3] = {0xF8, 0xFC, 0xF8}, keep24[3] = {0xFF, 0xFF, 0xFF};
  return area_average::error_of(
      reference, seen.width, seen.height, [&](int x, int y) { return rgb(seen, x, y); },
      depth == 16 ? keep16 : keep24);
}

// How far a reduced picture may be from that average, per channel: the
// rounding of the average to a level (24-bit screen), and one step of a
// 5-bit channel where a value near a step's edge rounds to the other side
// (16-bit screen).
struct Tolerance {
  double mean, max;
};
inline Tolerance reduced_tolerance(int depth) {
  return depth == 16 ? Tolerance{1.0, 8.0} : Tolerance{0.5, 1.5};
}

// The child windows of an X window, in stacking order: the GL renderer
// through which Wine's DirectDraw and Direct2D present makes one; GDI draws
// into the window itself.
inline std::vector<unsigned long> children_of(unsigned long window) {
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

// The close button: the request a window manager sends to a window when the
// button in its frame is clicked (Wine turns it into SC_CLOSE, then WM_CLOSE).
inline bool click_close_button(unsigned long window) {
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

// A real key press and release in the window: it gets the input focus, then
// the key goes through the X server's keyboard (XTEST).
inline void press(const std::string& window, const std::string& key) {
  capture("timeout 20 xdotool windowfocus --sync " + window + " >/dev/null 2>&1");
  capture("timeout 20 xdotool key " + key + " >/dev/null 2>&1");
}

// One run of a program, started by the shell `command` (its words quoted)
// in the folder `dir`, which also receives its standard output and error.
// The program is killed if it is still running when the record goes.
class Program {
 public:
  Program(const TempDir& dir, const std::string& command_line)
      : out_(dir / "stdout"), err_(dir / "stderr") {
    // Emptied before the program starts, so that what an earlier run in the
    // same folder wrote is never taken for this one's.
    write_file(out_, {});
    write_file(err_, {});
    const std::string command = "cd " + quote(dir.path().string()) + " && exec " + command_line +
                                " </dev/null >" + quote(out_.string()) + " 2>" +
                                quote(err_.string());
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (!exit_code_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool running() {
    if (exit_code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // A program ended by a signal gets minus the signal's number.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
  }

  // Ctrl+C, as the console would press it (see tests/e2e/ctrl_c.h).
  void press_ctrl_c() const { ctrl_c::press_under_wine(pid_); }

  // Waits until the program's standard output holds `text`; false when the
  // limit passes or the program ends first without it.
  bool wait_for_output(const std::string& text, Clock::duration limit = WINDOW_LIMIT) {
    for (const auto end = Clock::now() + limit; Clock::now() < end;) {
      if (out().find(text) != std::string::npos) return true;
      if (!running()) return out().find(text) != std::string::npos;
      std::this_thread::sleep_for(10ms);
    }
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
  std::string find_window(const std::string& title) {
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

  // Photographs the window until it shows `expected` or the limit passes;
  // returns the last photograph, cut to the screen's `depth`.
  Picture watch(const std::string& window, const Picture& expected, int depth = 24) {
    Picture last;
    for (const auto end = Clock::now() + PICTURE_LIMIT; Clock::now() < end && running();) {
      // A bounded import: asked for a window that has gone, it would wait for
      // a mouse click to choose one.
      const auto shot =
          parse_ppm(capture("timeout 20 import -window " + window + " -depth 8 ppm:- 2>/dev/null"));
      if (shot) {
        last = cut_to_screen(*shot, depth);
        if (last.width == expected.width && last.height == expected.height &&
            last.rgb == expected.rgb)
          break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  // Photographs the window until it shows `full` reduced to the window's
  // size within `tolerance` or the limit passes; returns the last
  // photograph, cut to the screen's `depth`, and its error.
  std::pair<Picture, area_average::Error> watch_reduced(const std::string& window,
                                                        const Picture& full, int depth,
                                                        Tolerance tolerance) {
    Picture last;
    area_average::Error error;
    for (const auto end = Clock::now() + PICTURE_LIMIT; Clock::now() < end && running();) {
      const auto shot =
          parse_ppm(capture("timeout 20 import -window " + window + " -depth 8 ppm:- 2>/dev/null"));
      if (shot && shot->width <= full.width && shot->height <= full.height) {
        last = cut_to_screen(*shot, depth);
        error = reduced_error(last, full, depth);
        if (error.within(tolerance.mean, tolerance.max)) break;
      }
      std::this_thread::sleep_for(200ms);
    }
    return {last, error};
  }

  // For a program that did not end: what it printed, and each of its
  // threads with its name, state and the kernel routine it waits in.
  std::string state() const {
    std::string report = "standard output: \"" + out() + "\"; standard error: \"" + err() + "\"";
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
      auto field = [&](const char* name) {
        const Bytes bytes = read_file(task.path() / name);
        return trimmed(std::string(bytes.begin(), bytes.end()));
      };
      const std::string stat = field("stat");
      const size_t close = stat.rfind(')');
      report += "; thread " + task.path().filename().string() + " " + field("comm") + " " +
                (close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1)
                                                                       : "?") +
                " " + field("wchan");
    }
    return report;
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

}  // namespace window_support
