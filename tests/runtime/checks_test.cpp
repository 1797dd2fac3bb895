/*
 * Tests the runtime's bounds checks, error scopes, exit hook and processor queries, using death
 * tests for the checks that fail. The BoundsChecks fixture sets the module name to "brindle" and
 * the function name to "" before each test. The setters return the names they replace, so TearDown
 * can put the previous names back. A failing check is expected to end the child with exit code 6
 * and a report naming the line and the module::function pair.
 */
#include <gtest/gtest.h>

#include "runtime/error.h"

namespace {

// Death tests run the failing check in a child that ends through the
// runtime: exit code 6 and the report on standard error.
class BoundsChecks : public testing::Test {
 protected:
  // The tests rely on this starting context: with an empty function name, the report shows the
  // place as "brindle::()".
  void SetUp() override {
    module_ = rt::set_module_name("brindle");
    function_ = rt::set_function_name("");
  }
  void TearDown() override {
    rt::set_module_name(module_);
    rt::set_function_name(function_);
  }
  const char* module_;
  const char* function_;
};

// Both ends are inclusive: index 10 passes against bounds 0..10, and -5 passes a range whose
// bottom and top are both -5. check_upper_bound takes only a top, so 0 and 63 both pass against
// 63.
TEST_F(BoundsChecks, SignedCheckPassesInsideTheBoundsInclusive) {
  rt::check_bounds(0, 0, 10, 1, "brindle");
  rt::check_bounds(10, 0, 10, 1, "brindle");
  rt::check_bounds(-5, -5, -5, 1, "brindle");
  rt::check_upper_bound(63, 63, 1, "brindle");
  rt::check_upper_bound(0, 63, 1, "brindle");
}

// One step past either end fails: 11 above a top of 10, and -1 below a bottom of 0. The line
// argument (239, then 77) is what the report shows.
TEST_F(BoundsChecks, SignedCheckFailsJustOutside) {
  EXPECT_EXIT(rt::check_bounds(11, 0, 10, 239, "brindle"), testing::ExitedWithCode(6),
              "runtime error 6 \\(out of bounds array access\\) at line 239 of brindle::\\(\\)");
  EXPECT_EXIT(rt::check_bounds(-1, 0, 10, 77, "brindle"), testing::ExitedWithCode(6),
              "at line 77 of brindle");
}

// Casting -1 to uint32_t gives 4294967295, far above 63, so the unsigned check fails. 64 is the
// first failing value for a top of 63.
TEST_F(BoundsChecks, UnsignedCheckTakesANegativeIndexAsHuge) {
  EXPECT_EXIT(rt::check_upper_bound(static_cast<uint32_t>(-1), 63, 61, "brindle"),
              testing::ExitedWithCode(6), "at line 61 of brindle");
  EXPECT_EXIT(rt::check_upper_bound(64, 63, 62, "brindle"), testing::ExitedWithCode(6),
              "at line 62");
}

// An ErrorScope opened before the failing check puts its routine name after "brindle::" in the
// report.
TEST_F(BoundsChecks, FailureInsideARoutineNamesIt) {
  EXPECT_EXIT(
      {
        const rt::ErrorScope scope("brindle", "CACHE_ADD");
        rt::check_upper_bound(64, 63, 61, "brindle");
      },
      testing::ExitedWithCode(6), "at line 61 of brindle::CACHE_ADD\\(\\)");
}

// While the scope lives, the context holds the scope's names; when the block ends, "outer" and ""
// come back. The test then restores whatever names it found.
TEST(ErrorScope, RestoresTheOuterNames) {
  const char* module = rt::set_module_name("outer");
  const char* function = rt::set_function_name("");
  {
    const rt::ErrorScope scope("brindle", "SWAPLONG");
    EXPECT_STREQ(rt::error_context.module, "brindle");
    EXPECT_STREQ(rt::error_context.function, "SWAPLONG");
  }
  EXPECT_STREQ(rt::error_context.module, "outer");
  EXPECT_STREQ(rt::error_context.function, "");
  rt::set_module_name(module);
  rt::set_function_name(function);
}

// Exit code 3 comes from the error raised inside the hook, not from the 0 passed to end_program.
// The pattern expects the marker exactly once, followed directly by the report.
TEST(ExitHook, RunsOnceBeforeTheProcessEnds) {
  // The hook writes a marker; an error raised inside it must not run it again.
  EXPECT_EXIT(
      {
        rt::set_exit_hook([] {
          std::fputs("hook ran\n", stderr);
          rt::raise_error(3, 5, "brindle");
        });
        rt::end_program(0);
      },
      testing::ExitedWithCode(3),
      "^hook ran\n\nAborting due to runtime error 3 \\(file I/O error\\) at line 5 of brindle");
}

// A second call must return the same feature word as the first, and processor_family of that word
// must be at least 4.
TEST(Processor, FamilyIsAtLeast486AndTheAnswerIsCached) {
  const uint32_t features = rt::processor_features();
  EXPECT_GE(rt::processor_family(features), 4u);
  EXPECT_EQ(rt::processor_features(), features);
#if defined(__i386__) || defined(__x86_64__)
  // Every processor that runs this build has MMX.
  EXPECT_NE(features & rt::CPU_FEATURE_MMX, 0u);
#endif
}

}  // namespace
