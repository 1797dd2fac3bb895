/*
 * Tests the text of the runtime's abort report and the calls that lead to it. A table of cases
 * drives format_report through combinations of error number, line, module and function. With a
 * positive line the place reads "at line N of module::function()"; a line of 0 or -1 gives "in
 * module::function()"; a null module drops the place. A null function drops the "::". Further
 * tests cover cutting the report at the buffer size, the message table, raising with and without a
 * handler, and mapping signals to error numbers.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "runtime/error.h"

namespace {

// expected is the whole report, including its leading newline and the blank line after it; what
// only labels a failing case.
struct ReportCase {
  const char* what;
  int32_t error;
  int32_t line;
  const char* module;
  const char* function;
  const char* expected;
};

// Errors 9 to 15 are signals, written as a quoted word followed by "signal". Numbers with no
// message, such as 18 and -1, lose the parentheses, while 0 keeps empty ones.
const ReportCase REPORT_CASES[] = {
    {"bounds failure in a main flow", 6, 239, "brindle", "",
     "\nAborting due to runtime error 6 (out of bounds array access) at line 239 of "
     "brindle::()\n\n"},
    {"inside a named routine", 6, 61, "brindle", "CACHE_ADD",
     "\nAborting due to runtime error 6 (out of bounds array access) at line 61 of "
     "brindle::CACHE_ADD()\n\n"},
    {"signal: no line, the word in", 9, -1, "brindle", "",
     "\nAborting due to runtime error 9 (\"interrupted\" signal) in brindle::()\n\n"},
    {"line 0 counts as no line", 13, 0, "brindle", "",
     "\nAborting due to runtime error 13 (\"termination request\" signal) in brindle::()\n\n"},
    {"no function name", 4, 122, "brindle", nullptr,
     "\nAborting due to runtime error 4 (out of memory) at line 122 of brindle()\n\n"},
    {"no module", 2, 10, nullptr, nullptr,
     "\nAborting due to runtime error 2 (file not found) at line 10\n\n"},
    {"no module, no line", 14, -1, nullptr, "",
     "\nAborting due to runtime error 14 (\"abnormal termination\" signal)\n\n"},
    {"number 17 still has a message", 17, 3, "m", "",
     "\nAborting due to runtime error 17 (end of file) at line 3 of m::()\n\n"},
    {"numbers above 17 have none", 18, 3, "m", "",
     "\nAborting due to runtime error 18 at line 3 of m::()\n\n"},
    {"negative numbers are huge unsigned", -1, 3, "m", "",
     "\nAborting due to runtime error -1 at line 3 of m::()\n\n"},
    {"error 0 has empty parentheses", 0, 1, "m", "",
     "\nAborting due to runtime error 0 () at line 1 of m::()\n\n"},
    {"signal 15", 15, -1, "m", "",
     "\nAborting due to runtime error 15 (\"quit request\" signal) in m::()\n\n"},
};

TEST(Report, TextForEachKindOfPlace) {
  for (const ReportCase& c : REPORT_CASES) {
    char buffer[rt::REPORT_BUFFER_SIZE];
    rt::format_report(buffer, c.error, c.line, c.module, c.function);
    EXPECT_EQ(std::string(buffer), c.expected) << c.what;
  }
}

// A 2000-character module pushes the text past the buffer, so the report keeps its first 1023
// characters and a terminating zero. The fixed start survives whole and the module fills what
// remains. Filling with 'x' and adding 16 spare bytes lets the test see that byte
// REPORT_BUFFER_SIZE stayed unwritten.
TEST(Report, LongReportIsCutAt1023Characters) {
  const std::string module(2000, 'm');
  char buffer[rt::REPORT_BUFFER_SIZE + 16];
  std::memset(buffer, 'x', sizeof buffer);
  rt::format_report(buffer, 6, 239, module.c_str(), "");
  const std::string report(buffer);
  ASSERT_EQ(report.size(), 1023u);
  const std::string start =
      "\nAborting due to runtime error 6 (out of bounds array access) at line 239 of ";
  EXPECT_EQ(report.substr(0, start.size()), start);
  EXPECT_EQ(report.substr(start.size()), module.substr(0, 1023 - start.size()));
  EXPECT_EQ(buffer[rt::REPORT_BUFFER_SIZE], 'x') << "wrote past the 1024-byte buffer";
}

// error_message gives null past the end of its table; 18 is the first number shown to have no
// text.
TEST(Report, MessagesOfTheTable) {
  EXPECT_STREQ(rt::error_message(1), "illegal function call");
  EXPECT_STREQ(rt::error_message(10), "\"illegal instruction\" signal");
  EXPECT_STREQ(rt::error_message(16), "return without gosub");
  EXPECT_EQ(rt::error_message(18), nullptr);
}

// With no handler set, raise_at_line reports the error already stored by set_error and exits with
// that number as the code. The ^ and $ anchors require the report to be the whole of standard
// error.
TEST(Raise, WithoutAHandlerEndsWithTheReportAndTheErrorNumber) {
  EXPECT_EXIT(
      {
        rt::set_module_name("brindle");
        rt::set_function_name("");
        rt::set_error(3);
        rt::raise_at_line(96, "brindle");
      },
      testing::ExitedWithCode(3),
      "^\nAborting due to runtime error 3 \\(file I/O error\\) at line 96 of brindle::\\(\\)\n\n$");
}

// With a handler installed, raise_error records error, line, module and resume point and returns
// instead of ending the process. Calling the returned handler sets the flag, so it is the one
// installed. The context is copied right after the call, and the saved one is restored before any
// assertion. A failing check therefore never leaves the runtime holding this test's lambdas. The
// lambdas capture nothing, so the handler reports through a static flag.
TEST(Raise, AHandlerTakesTheErrorAndGetsItBack) {
  static bool handled = false;
  const rt::ErrorContext saved = rt::error_context;
  rt::error_context.handler = [] { handled = true; };
  const rt::ResumePoint resume = [] {};
  const rt::ErrorHandler handler = rt::raise_error(5, 42, "elsewhere", resume, nullptr);
  const rt::ErrorContext seen = rt::error_context;
  rt::error_context = saved;
  ASSERT_NE(handler, nullptr);
  handler();
  EXPECT_TRUE(handled);
  EXPECT_EQ(seen.error, 5);
  EXPECT_EQ(seen.line, 42);
  EXPECT_STREQ(seen.module, "elsewhere");
  EXPECT_EQ(seen.resume, resume);
}

// SIGINT through SIGABRT map to 9 through 14, the same numbers whose report messages name those
// signals.
TEST(Signals, EachMapsToItsErrorNumber) {
  const std::pair<int, int32_t> table[] = {{SIGINT, 9},   {SIGILL, 10},  {SIGFPE, 11},
                                           {SIGSEGV, 12}, {SIGTERM, 13}, {SIGABRT, 14}};
  for (auto [signal_number, error] : table) EXPECT_EQ(rt::signal_error(signal_number), error);
}

}  // namespace
