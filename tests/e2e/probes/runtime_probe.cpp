// Ends through the runtime in the way its argument names, so that tests can
// read the report and exit code of every kind of fault and signal:
//   runtime_probe sigint|sigterm|sigabrt|segv|intdiv|bounds|hook
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/startup.h"

namespace {

volatile int zero = 0;
int* volatile nowhere = nullptr;

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  rt::set_module_name("probe");
  rt::set_function_name("");
  const char* what = argc > 1 ? argv[1] : "";
  if (!std::strcmp(what, "sigint")) std::raise(SIGINT);
  if (!std::strcmp(what, "sigterm")) std::raise(SIGTERM);
  if (!std::strcmp(what, "sigabrt")) std::abort();
  if (!std::strcmp(what, "segv")) *nowhere = 1;
  if (!std::strcmp(what, "intdiv")) zero = 10 / zero;
  if (!std::strcmp(what, "bounds")) rt::check_bounds(5, 0, 4, 239, "probe");
  if (!std::strcmp(what, "hook")) {
    // The hook's output comes first; the report is the last output.
    rt::set_exit_hook([] { rt::print(0, rt::literal("hook"), rt::PRINT_NEWLINE); });
    rt::raise_error(6, 12, nullptr);
  }
  rt::print(0, rt::literal("no fault"), rt::PRINT_NEWLINE);
  rt::end_program(0);
}
