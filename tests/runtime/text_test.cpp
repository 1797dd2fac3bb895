/*
 * Tests the runtime's counted texts: comparison, joining, decimal conversion and command-line
 * arguments. The helper take copies a result into a std::string and then releases it if it is
 * temporary, so each returned text is checked without being left allocated. join_texts releases
 * temporary arguments, while a text passed through keep stays usable until release_text.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"

namespace {

// The bytes are copied before the release, because the view may point into the text being
// released.
std::string take(rt::Text text) {
  std::string bytes(rt::view(text));
  rt::release_if_temporary(text);
  return bytes;
}

TEST(Texts, Compare) {
  // Comparison is bytewise and unsigned: "\xff" sorts after "a", 'Q' (0x51) before 'q' (0x71), and
  // a proper prefix sorts before the longer text.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } const cases[] = {
      {"", "", 0},          {"qoif", "qoif", 0}, {"qoi", "qoif", -1}, {"qoif", "qoi", 1},
      {"QOIF", "qoif", -1}, {"\xff", "a", 1},    {"a", "\xff", -1},   {"", "x", -1},
  };
  for (const Case& c : cases) {
    // Each pair is compared twice: a literal against a C string, then two temporaries.
    EXPECT_EQ(rt::compare_texts(rt::literal(c.a), c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(rt::compare_texts(rt::new_temporary(c.a), rt::new_temporary(c.b)), c.expected);
  }
}

// Against "qoi", a Text of length 4 whose last byte is zero compares greater, while the same bytes
// with length 3 compare equal. The C string ends at its terminator, but the Text's own length
// counts the zero byte.
TEST(Texts, CompareWithALiteralStopsAtItsZeroByte) {
  const char bytes[] = {'q', 'o', 'i', '\0'};
  EXPECT_EQ(rt::compare_texts(rt::Text{const_cast<char*>(bytes), 4}, "qoi"), 1);
  EXPECT_EQ(rt::compare_texts(rt::Text{const_cast<char*>(bytes), 3}, "qoi"), 0);
}

TEST(Texts, JoinReleasesTemporariesAndKeepsOthers) {
  rt::Text kept = rt::keep(rt::new_temporary("kept"));
  EXPECT_EQ(take(rt::join_texts(kept, rt::new_temporary(" and gone"))), "kept and gone");
  EXPECT_EQ(rt::view(kept), "kept");  // still usable
  rt::release_text(kept);
  EXPECT_EQ(take(rt::join_texts(rt::literal(""), rt::literal(""))), "");
  EXPECT_EQ(take(rt::join_texts(rt::literal("a"), rt::literal(""))), "a");
}

TEST(Texts, NumbersAsDecimal) {
  EXPECT_EQ(take(rt::signed_to_text(0)), "0");
  EXPECT_EQ(take(rt::signed_to_text(-1)), "-1");
  EXPECT_EQ(take(rt::signed_to_text(INT32_MIN)), "-2147483648");
  EXPECT_EQ(take(rt::signed_to_text(1152)), "1152");
  EXPECT_EQ(take(rt::unsigned_to_text(UINT32_MAX)), "4294967295");
  EXPECT_EQ(take(rt::unsigned_to_text(7)), "7");
}

// Index 0 is the program name, an index at or past the count gives an empty text, and -1 joins
// arguments 1 onward with single spaces.
TEST(CommandLine, ArgumentsByIndex) {
  char program[] = "brindle", a[] = "a", bc[] = "b c";
  char* argv[] = {program, a, bc, nullptr};
  rt::keep_command_line(3, argv);
  EXPECT_EQ(take(rt::command_line_argument(0)), "brindle");
  EXPECT_EQ(take(rt::command_line_argument(1)), "a");
  EXPECT_EQ(take(rt::command_line_argument(2)), "b c");
  EXPECT_EQ(take(rt::command_line_argument(3)), "");
  EXPECT_EQ(take(rt::command_line_argument(-1)), "a b c");

  // With a count of 1, only the program name remains, so both index 1 and -1 give empty texts. The
  // last call leaves a count of 0 and no array.
  rt::keep_command_line(1, argv);
  EXPECT_EQ(take(rt::command_line_argument(1)), "");
  EXPECT_EQ(take(rt::command_line_argument(-1)), "");
  rt::keep_command_line(0, nullptr);
}

}  // namespace
