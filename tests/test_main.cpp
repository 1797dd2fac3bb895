// Test programs end like the product: a runtime error's report reaches
// standard error through the end-of-program clean-up (seen by death tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runtime/startup.h"
#include "tests/test_support.h"

std::vector<std::string> test_arguments;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(&argc)));
  for (int i = 1; i < argc; ++i) test_arguments.push_back(argv[i]);
  std::atexit(rt::end_of_program_cleanup);
  return RUN_ALL_TESTS();
}
