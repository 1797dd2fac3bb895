// The real program, run as a user runs it: console transcript byte for byte,
// standard error and exit code, for every kind of file the viewer refuses or
// fails on. Arguments: the command that runs brindle, then the one that runs
// the runtime probe (either may start with a Wine launcher).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/ctrl_c.h"
#include "tests/test_support.h"

namespace {

const std::string BANNER = "Brindle v0.2 (03/01/2022) - https://brindle-viewer.org\r\n";

struct Outcome {
  std::string out, err;
  int code;
};

// Wraps a word in single quotes for /bin/sh, turning each single quote inside into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and the program receives the word unchanged.
std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A byte search, used to poll the stdout file while it is still growing.
bool contains(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Judged only by an ".exe" ending on the whole command string, so a command that starts with a
// Wine launcher still counts when it ends in the Windows program.
bool is_windows_program(const std::string& command) {
  return command.size() > 4 && command.compare(command.size() - 4, 4, ".exe") == 0;
}

// Runs the program in `dir` with `viriz` as VIRIZ (nullptr: unset). With a
// signal, it is sent once "Displaying!" has been printed (the program then
// waits for a key that never comes).
Outcome run(const std::string& program, const std::string& arguments, const TempDir& dir,
            const char* viriz = nullptr, int signal_number = 0) {
  // Output goes to files rather than pipes, so the parent can read stdout while the child still
  // runs; each run's redirection truncates them.
  const auto out = dir / "stdout", err = dir / "stderr";
  // The command runs inside dir so that relative fixture names resolve there. exec replaces the
  // shell, so the forked pid is the program or its launcher, and both signals and the exit status
  // reach it directly. Standard input comes from /dev/null.
  const std::string command = "cd " + quote(dir.path().string()) + " && exec " + program + " " +
                              arguments + " </dev/null >" + quote(out.string()) + " 2>" +
                              quote(err.string());
  // VIRIZ is set or cleared only in the child, so the test's own environment is left as it was.
  const pid_t child = fork();
  if (child == 0) {
    if (viriz)
      setenv("VIRIZ", viriz, 1);
    else
      unsetenv("VIRIZ");
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the atexit handlers and stdio flushing that the
    // child inherited from the test process.
    _exit(127);
  }
  // The marker is polled at most 600 times at 50 ms, about 30 seconds; if it never appears, the
  // signal is sent anyway.
  if (signal_number) {
    // A generous limit: a busy machine starts a Windows program slowly.
    for (int i = 0; i < 600 && !contains(read_file(out), "Displaying!\r\n"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This pause gives the program time to get from printing the marker to waiting for its key.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A Windows program receives Ctrl+C through ctrl_c::press_under_wine rather than a kill of the
    // launcher; every other signal goes to the child directly.
    if (signal_number == SIGINT && is_windows_program(program))
      ctrl_c::press_under_wine(child);
    else
      kill(child, signal_number);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Both files are read only after waitpid has returned, so they are complete. An exit by signal
  // gives code -1, which no case expects.
  const Bytes o = read_file(out), e = read_file(err);
  return {std::string(o.begin(), o.end()), std::string(e.begin(), e.end()),
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string report(int error, const char* message, int line) {
  return "\nAborting due to runtime error " + std::to_string(error) + " (" + message +
         ") at line " + std::to_string(line) + " of brindle::()\n\n";
}

std::string header_lines(const std::string& name, const std::string& dims, int channels = 4,
                         int colorspace = 0) {
  // The transcript only reaches these lines when the magic check passes, which is why "qoif" is
  // fixed here.
  return BANNER + "Loading file " + name +
         "\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : " + dims +
         "\r\n--> Channels  : " + std::to_string(channels) +
         "\r\n--> Colorspace  : " + std::to_string(colorspace) + "\r\n";
}

// Takes exactly the first four characters of a five-character literal, so "qoi\0" yields a real
// zero byte as its fourth byte; the literal's terminating NUL is left out.
Bytes with_magic(const char (&magic)[5], const Bytes& rest) {
  Bytes bytes(magic, magic + 4);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

struct TranscriptCase {
  const char* what;
  // Pasted raw into the shell command, so shell quoting applies: "''" passes one empty argument
  // and "'my pic.qoi'" passes one word containing a blank.
  const char* arguments;  // shell words after the program
  // With nullptr nothing is written, so any name in the arguments does not exist.
  const char* file;       // fixture written under this name, or nullptr
  Bytes content;
  std::string out;
  std::string err;
  // An expected code of 9 also tells the test to run the case with the null driver and send SIGINT
  // after "Displaying!".
  int code;
};

// Files that display are run with the null driver and interrupted while
// they wait for a key.
const std::string INTERRUPTED =
    "\nAborting due to runtime error 9 (\"interrupted\" signal) in brindle::()\n\n";

// The expected dimensions show the header read as signed 32-bit values: FF FF FF FF prints as -1
// and 0x80000000 prints as -2147483648.
std::vector<TranscriptCase> transcript_cases() {
  return {
      {"no argument", "", nullptr, {}, BANNER + "Usage : brindle myfile.qoi\r\n", "", 0},
      {"empty argument", "''", nullptr, {}, BANNER + "Usage : brindle myfile.qoi\r\n", "", 0},
      {"missing file",
       "missing.qoi",
       nullptr,
       {},
       BANNER + "Loading file missing.qoi\r\nCould not open image...\r\n",
       "",
       0},
      {"wrong magic", "bad.qoi", "bad.qoi", with_magic("qoix", {0, 0, 0, 1, 0, 0, 0, 1, 4, 0}),
       BANNER + "Loading file bad.qoi\r\nLoading...\r\n--> Magic  : qoix\r\n"
                "This does not look like a valid QOI file...\r\n",
       "", 0},
      {"magic qoi and a zero byte", "z.qoi", "z.qoi",
       with_magic("qoi\0", {0, 0, 0, 1, 0, 0, 0, 1, 4, 0}),
       BANNER + "Loading file z.qoi\r\nLoading...\r\n--> Magic  : qoi\r\n"
                "This does not look like a valid QOI file...\r\n",
       "", 0},
      {"empty file",
       "empty.qoi",
       "empty.qoi",
       {},
       BANNER + "Loading file empty.qoi\r\nLoading...\r\n--> Magic  : \r\n"
                "This does not look like a valid QOI file...\r\n",
       "",
       0},
      {"shorter than the header", "short.qoi", "short.qoi", with_magic("qoif", {0, 0, 0, 3, 0}),
       BANNER + "Loading file short.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : 3 "
                "x 0\r\n"
                "These dimensions do not seem right...\r\n",
       "", 0},
      {"width 0", "w0.qoi", "w0.qoi", qoi_file(0, 5, {}),
       BANNER +
           "Loading file w0.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : 0 x 5\r\n"
           "These dimensions do not seem right...\r\n",
       "", 0},
      {"width FF FF FF FF", "neg.qoi", "neg.qoi", qoi_file(0xFFFFFFFF, 5, {}),
       BANNER +
           "Loading file neg.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n--> Dimensions  : -1 x 5\r\n"
           "These dimensions do not seem right...\r\n",
       "", 0},
      {"height 2^31", "h.qoi", "h.qoi", qoi_file(2, 0x80000000u, {}),
       BANNER + "Loading file h.qoi\r\nLoading...\r\n--> Magic  : qoif\r\n"
                "--> Dimensions  : 2 x -2147483648\r\nThese dimensions do not seem right...\r\n",
       "", 0},
      {"array that cannot be allocated", "huge.qoi", "huge.qoi", qoi_file(65535, 65535, {}),
       header_lines("huge.qoi", "65535 x 65535"), report(4, "out of memory", 122), 4},
      {"run past the image", "run.qoi", "run.qoi", qoi_file(1, 1, {0xC2}),
       header_lines("run.qoi", "1 x 1"), report(6, "out of bounds array access", 239), 6},
      {"good file, extra arguments ignored", "ok.qoi extra words", "ok.qoi",
       qoi_file(2, 1, {0xFE, 10, 20, 30, 0x7F, 0, 0, 0, 0, 0, 0, 0, 1}, 7, 9),
       header_lines("ok.qoi", "2 x 1", 7, 9) + "Displaying!\r\n", INTERRUPTED, 9},
      {"stream that ends early", "cut.qoi", "cut.qoi", qoi_file(40, 30, {0xFE, 1}),
       header_lines("cut.qoi", "40 x 30") + "Displaying!\r\n", INTERRUPTED, 9},
      {"path with a forward slash", "sub/pic.qoi", "sub/pic.qoi", qoi_file(1, 1, {0xC0}),
       header_lines("sub/pic.qoi", "1 x 1") + "Displaying!\r\n", INTERRUPTED, 9},
      {"quoted name with a blank", "'my pic.qoi'", "my pic.qoi", qoi_file(1, 1, {0xC0}),
       header_lines("my pic.qoi", "1 x 1") + "Displaying!\r\n", INTERRUPTED, 9},
  };
}

TEST(Transcript, EveryFixtureThroughTheRealProgram) {
  ASSERT_GE(test_arguments.size(), 1u) << "usage: transcript_test BRINDLE [PROBE]";
  for (const TranscriptCase& c : transcript_cases()) {
    // Each case gets a fresh folder, so no case sees another's fixture or output files.
    TempDir dir;
    if (c.file) {
      const auto path = dir / c.file;
      // Needed for "sub/pic.qoi"; for a plain name the parent is the folder itself, which already
      // exists.
      std::filesystem::create_directories(path.parent_path());
      write_file(path, c.content);
    }
    // The displaying cases are recognised by their code alone, so a new displaying case must
    // expect 9 and INTERRUPTED.
    const bool displays = c.code == 9;
    const Outcome seen = run(test_arguments[0], c.arguments, dir, displays ? "null" : nullptr,
                             displays ? SIGINT : 0);
    EXPECT_EQ(seen.out, c.out) << c.what;
    EXPECT_EQ(seen.err, c.err) << c.what;
    EXPECT_EQ(seen.code, c.code) << c.what;
  }
}

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string> characters(const std::string& utf8) {
  std::vector<std::string> out;
  // Each lead byte takes along the continuation bytes (10xxxxxx) that follow it, so "café" splits
  // into "c", "a", "f" and the two bytes of "é".
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    while (i + length < utf8.size() && (static_cast<uint8_t>(utf8[i + length]) & 0xC0) == 0x80)
      ++length;
    out.push_back(utf8.substr(i, length));
    i += length;
  }
  return out;
}

// A file named in any script opens. The name is printed as the program
// receives it: natively its UTF-8 bytes; on Windows in the ANSI code page,
// where each character that the code page lacks becomes one stand-in byte
// (the transcript of an ASCII name stays as it always was).
TEST(Transcript, FilesNamedInAnyScriptOpen) {
  ASSERT_GE(test_arguments.size(), 1u);
  const bool windows = is_windows_program(test_arguments[0]);
  // Each name is copied from its literal; the set covers a 2-byte, a 3-byte and a mixed-ASCII
  // UTF-8 name.
  for (const std::string name : {"жук.qoi", "日本.qoi", "café.qoi"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir / name, qoi_file(1, 1, {0xC0}));
    const Outcome seen = run(test_arguments[0], quote(name), dir, "null", SIGINT);
    EXPECT_EQ(seen.err, INTERRUPTED);
    EXPECT_EQ(seen.code, 9);

    const std::string before = BANNER + "Loading file ";
    // Uses header_lines with an empty name and drops the banner-and-"Loading file " prefix, so
    // everything between before and after is the name exactly as printed.
    const std::string after = header_lines("", "1 x 1").substr(before.size()) + "Displaying!\r\n";
    // Checking the length first keeps the two substr calls below within the output.
    ASSERT_GE(seen.out.size(), before.size() + after.size()) << seen.out;
    ASSERT_EQ(seen.out.substr(0, before.size()), before);
    ASSERT_EQ(seen.out.substr(seen.out.size() - after.size()), after) << "the file did not open";
    const std::string printed =
        seen.out.substr(before.size(), seen.out.size() - before.size() - after.size());
    if (!windows) {
      EXPECT_EQ(printed, name);
      continue;
    }
    // On Windows each character prints as one byte, so the byte count must equal the character
    // count: "café.qoi" has 8 characters and must print 8 bytes.
    const std::vector<std::string> wanted = characters(name);
    ASSERT_EQ(printed.size(), wanted.size()) << printed;
    for (size_t i = 0; i < wanted.size(); ++i) {
      // Only single-byte (ASCII) characters are compared, because the byte printed for any other
      // character depends on the code page.
      if (wanted[i].size() == 1) {
        EXPECT_EQ(printed[i], wanted[i][0]) << printed;
      }
    }
  }
}

// Natively no display driver exists: a good file ends at the screen set-up.
// (Wine itself ends a Windows process on SIGTERM without running its
// handler, so the termination request is seen natively only.)
TEST(Transcript, NativeBuildWithoutDisplay) {
  ASSERT_GE(test_arguments.size(), 1u);
  if (is_windows_program(test_arguments[0])) GTEST_SKIP() << "the Windows build has drivers";
  TempDir dir;
  write_file(dir / "ok.qoi", qoi_file(3, 2, {0xC5}));
  const std::string shown = header_lines("ok.qoi", "3 x 2") + "Displaying!\r\n";
  // With VIRIZ unset and no signal, the run ends on its own at the screen set-up, with error 1.
  Outcome seen = run(test_arguments[0], "ok.qoi", dir);
  EXPECT_EQ(seen.out, shown);
  EXPECT_EQ(seen.err, report(1, "illegal function call", 260));
  EXPECT_EQ(seen.code, 1);

  // "NuLL" is expected to reach the key wait just as "null" does; SIGTERM then ends it with error
  // 13.
  seen = run(test_arguments[0], "ok.qoi", dir, "NuLL", SIGTERM);
  EXPECT_EQ(seen.out, shown);
  EXPECT_EQ(
      seen.err,
      "\nAborting due to runtime error 13 (\"termination request\" signal) in brindle::()\n\n");
  EXPECT_EQ(seen.code, 13);
}

TEST(Transcript, FaultsAndSignalsEndWithTheirReports) {
  ASSERT_GE(test_arguments.size(), 2u) << "usage: transcript_test BRINDLE PROBE";
  struct Case {
    const char* what;
    std::string out, err;
    int code;
  } const cases[] = {
      {"sigint", "", "\nAborting due to runtime error 9 (\"interrupted\" signal) in probe::()\n\n",
       9},
      {"sigterm", "",
       "\nAborting due to runtime error 13 (\"termination request\" signal) in probe::()\n\n", 13},
      {"sigabrt", "",
       "\nAborting due to runtime error 14 (\"abnormal termination\" signal) in probe::()\n\n", 14},
      {"segv", "",
       "\nAborting due to runtime error 12 (\"segmentation violation\" signal) in probe::()\n\n",
       12},
      {"intdiv", "",
       "\nAborting due to runtime error 11 (\"floating point error\" signal) in probe::()\n\n", 11},
      {"bounds", "",
       "\nAborting due to runtime error 6 (out of bounds array access) at line 239 of "
       "probe::()\n\n",
       6},
      {"hook", "hook\r\n",
       "\nAborting due to runtime error 6 (out of bounds array access) at line 12 of probe::()\n\n",
       6},
      {"nothing", "no fault\r\n", "", 0},
  };
  // A single folder serves every probe run, because the probe is given no fixture and each run's
  // redirection overwrites stdout and stderr.
  TempDir dir;
  for (const Case& c : cases) {
    // The case name is passed as the probe's only argument and chooses which fault or signal the
    // probe produces.
    const Outcome seen = run(test_arguments[1], c.what, dir);
    EXPECT_EQ(seen.out, c.out) << c.what;
    EXPECT_EQ(seen.err, c.err) << c.what;
    EXPECT_EQ(seen.code, c.code) << c.what;
  }
}

}  // namespace
