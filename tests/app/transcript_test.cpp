// The real program, run as a user runs it: console transcript byte for byte,
// standard error and exit code, for every kind of file the viewer refuses or
// fails on. Arguments: the command that runs brindle, then the one that runs
// the runtime probe (either may start with a Wine launcher).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "tests/test_support.h"

namespace {

// The first line that brindle prints in every case here, ending in the program's CR LF line ends.
const std::string BANNER = "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org\r\n";

// What one run produced: standard output, standard error and the exit code.
struct Outcome {
  std::string out, err;
  int code;
};

// Wraps a word in single quotes for the shell. Each quote inside becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the command inside dir, so that relative names in the arguments resolve there, with no
// input and both output streams sent to files in dir. The arguments go in unquoted, so the shell
// splits and unquotes them as a user's shell would, as the cases '' and 'my pic.qoi' rely on.
Outcome run(const std::string& program, const std::string& arguments, const TempDir& dir) {
  const auto out = dir / "stdout", err = dir / "stderr";
  const std::string command = "cd " + quote(dir.path().string()) + " && " + program + " " +
                              arguments + " </dev/null >" + quote(out.string()) + " 2>" +
                              quote(err.string());
  // std::system gives the shell's wait status, which the WIF macros below read.
  const int status = std::system(command.c_str());
  const Bytes o = read_file(out), e = read_file(err);
  // A run ended by a signal has no exit status and counts as code -1.
  return {std::string(o.begin(), o.end()), std::string(e.begin(), e.end()),
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The standard-error text of a runtime error reported at a line of the brindle module, with a
// blank line before and after it.
std::string report(int error, const char* message, int line) {
  return "\nAborting due to runtime error " + std::to_string(error) + " (" + message + ") at line " +
         std::to_string(line) + " of brindle::()\n\n";
}

// The banner and the header lines printed up to the colorspace for a file whose magic reads qoif;
// the channel and colorspace values are shown as given.
std::string header_lines(const std::string& name, const std::string& dims, int channels = 4,
                         int colorspace = 0) {
  return BANNER + "Loading file " + name + "\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : " +
         dims + "\r\n--> Channels  : " + std::to_string(channels) + "\r\n--> Colorspace  : " +
         std::to_string(colorspace) + "\r\n";
}

// Only the first four characters of the literal become the magic, so "qoi\0" gives a zero fourth
// byte; rest follows them.
Bytes with_magic(const char (&magic)[5], const Bytes& rest) {
  Bytes bytes(magic, magic + 4);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// A command line, the fixture it reads, and the standard output, standard error and exit code
// expected from the run.
struct TranscriptCase {
  const char* what;
  const char* arguments;  // shell words after the program
  const char* file;       // fixture written under this name, or nullptr
  Bytes content;
  std::string out;
  std::string err;
  int code;
};

std::vector<TranscriptCase> transcript_cases() {
  // Every case that loads and reaches the display expects this report and exit code 1.
  const std::string no_display = report(1, "illegal function call", 260);
  return {
      {"no argument", "", nullptr, {}, BANNER + "Usage : brindle myfile.qoi\r\n", "", 0},
      {"empty argument", "''", nullptr, {}, BANNER + "Usage : brindle myfile.qoi\r\n", "", 0},
      {"missing file", "missing.qoi", nullptr, {},
       BANNER + "Loading file missing.qoi\r\nCould not open image...\r\n", "", 0},
      {"wrong magic", "bad.qoi", "bad.qoi", with_magic("qoix", {0, 0, 0, 1, 0, 0, 0, 1, 4, 0}),
       BANNER + "Loading file bad.qoi\r\nLoading...\r\n--> Magic  : qoix\r\n"
                "This does not look like a valid QOI file...\r\n",
       "", 0},
      {"magic qoi and a zero byte", "z.qoi", "z.qoi", with_magic("qoi\0", {0, 0, 0, 1, 0, 0, 0, 1, 4, 0}),
       BANNER + "Loading file z.qoi\r\nLoading...\r\n--> Magic  : qoi\r\n"
                "This does not look like a valid QOI file...\r\n",
       "", 0},
      {"empty file", "empty.qoi", "empty.qoi", {},
       BANNER + "Loading file empty.qoi\r\nLoading...\r\n--> Magic  : \r\n"
                "This does not look like a valid QOI file...\r\n",
       "", 0},
      {"shorter than the header", "short.qoi", "short.qoi", with_magic("qoif", {0, 0, 0, 3, 0}),
       BANNER + "Loading file short.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : 3 x 0\r\n"
                "These dimensions do not seem right...\r\n",
       "", 0},
      {"width 0", "w0.qoi", "w0.qoi", qoi_file(0, 5, {}),
       BANNER + "Loading file w0.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : 0 x 5\r\n"
                "These dimensions do not seem right...\r\n",
       "", 0},
      {"width FF FF FF FF", "neg.qoi", "neg.qoi", qoi_file(0xFFFFFFFF, 5, {}),
       BANNER + "Loading file neg.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : -1 x 5\r\n"
                "These dimensions do not seem right...\r\n",
       "", 0},
      {"height 2^31", "h.qoi", "h.qoi", qoi_file(2, 0x80000000u, {}),
       BANNER + "Loading file h.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n"
                "--> Dimensions  : 2 x -2147483648\r\nThese dimensions do not seem right...\r\n",
       "", 0},
      {"array that cannot be allocated", "huge.qoi", "huge.qoi", qoi_file(65535, 65535, {}),
       header_lines("huge.qoi", "65535 x 65535"), report(4, "out of memory", 122), 4},
      {"run past the image", "run.qoi", "run.qoi", qoi_file(1, 1, {0xC2}), header_lines("run.qoi", "1 x 1"),
       report(6, "out of bounds array access", 239), 6},
      {"good file: no display driver yet", "ok.qoi extra words", "ok.qoi",
       qoi_file(2, 1, {0xFE, 10, 20, 30, 0x7F, 0, 0, 0, 0, 0, 0, 0, 1}, 7, 9),
       header_lines("ok.qoi", "2 x 1", 7, 9) + "Displaying!\r\n", no_display, 1},
      {"stream that ends early", "cut.qoi", "cut.qoi", qoi_file(40, 30, {0xFE, 1}),
       header_lines("cut.qoi", "40 x 30") + "Displaying!\r\n", no_display, 1},
      {"path with a forward slash", "sub/pic.qoi", "sub/pic.qoi", qoi_file(1, 1, {0xC0}),
       header_lines("sub/pic.qoi", "1 x 1") + "Displaying!\r\n", no_display, 1},
      {"quoted name with a blank", "'my pic.qoi'", "my pic.qoi", qoi_file(1, 1, {0xC0}),
       header_lines("my pic.qoi", "1 x 1") + "Displaying!\r\n", no_display, 1},
  };
}

// Each case gets its own directory, so no fixture from an earlier case is seen. create_directories
// makes the sub folder that sub/pic.qoi needs.
TEST(Transcript, EveryFixtureThroughTheRealProgram) {
  ASSERT_GE(test_arguments.size(), 1u) << "usage: transcript_test BRINDLE [PROBE]";
  for (const TranscriptCase& c : transcript_cases()) {
    TempDir dir;
    // Cases without a file name run in an empty directory, as missing.qoi requires.
    if (c.file) {
      const auto path = dir / c.file;
      std::filesystem::create_directories(path.parent_path());
      write_file(path, c.content);
    }
    const Outcome seen = run(test_arguments[0], c.arguments, dir);
    EXPECT_EQ(seen.out, c.out) << c.what;
    EXPECT_EQ(seen.err, c.err) << c.what;
    EXPECT_EQ(seen.code, c.code) << c.what;
  }
}

// Runs the probe with each case's name as its only argument. A fault or signal ends it with its
// report on standard error and, in these cases, with the runtime error number as its exit code.
TEST(Transcript, FaultsAndSignalsEndWithTheirReports) {
  ASSERT_GE(test_arguments.size(), 2u) << "usage: transcript_test BRINDLE PROBE";
  struct Case {
    const char* what;
    std::string out, err;
    int code;
  } const cases[] = {
      {"sigint", "", "\nAborting due to runtime error 9 (\"interrupted\" signal) in probe::()\n\n", 9},
      {"sigterm", "", "\nAborting due to runtime error 13 (\"termination request\" signal) in probe::()\n\n", 13},
      {"sigabrt", "", "\nAborting due to runtime error 14 (\"abnormal termination\" signal) in probe::()\n\n", 14},
      {"segv", "", "\nAborting due to runtime error 12 (\"segmentation violation\" signal) in probe::()\n\n", 12},
      {"intdiv", "", "\nAborting due to runtime error 11 (\"floating point error\" signal) in probe::()\n\n", 11},
      {"bounds", "", "\nAborting due to runtime error 6 (out of bounds array access) at line 239 of probe::()\n\n", 6},
      {"hook", "hook\r\n", "\nAborting due to runtime error 6 (out of bounds array access) at line 12 of probe::()\n\n", 6},
      {"nothing", "no fault\r\n", "", 0},
  };
  // One directory serves every probe run, because no fixture is written and each run's redirection
  // overwrites the previous output files.
  TempDir dir;
  for (const Case& c : cases) {
    const Outcome seen = run(test_arguments[1], c.what, dir);
    EXPECT_EQ(seen.out, c.out) << c.what;
    EXPECT_EQ(seen.err, c.err) << c.what;
    EXPECT_EQ(seen.code, c.code) << c.what;
  }
}

}  // namespace
