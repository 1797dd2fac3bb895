// Signals and processor faults become numbered runtime errors.
#include <csignal>

#include "runtime/error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace rt {

namespace {

struct SignalError {
  int signal_number;
  int32_t error;
};

constexpr SignalError SIGNAL_ERRORS[] = {
    {SIGINT, ERR_SIGINT},   {SIGILL, ERR_SIGILL},   {SIGFPE, ERR_SIGFPE},
    {SIGSEGV, ERR_SIGSEGV}, {SIGTERM, ERR_SIGTERM}, {SIGABRT, ERR_SIGABRT},
};

// Raised with line -1 and no module: the report names the running module
// with the word "in" and no line.
void on_signal(int signal_number) { raise_error(signal_error(signal_number), -1, nullptr); }

#ifdef _WIN32
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

int fault_signal(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
      return SIGSEGV;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
      return SIGFPE;
    default:
      return 0;
  }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  if (const int signal_number = fault_signal(info->ExceptionRecord->ExceptionCode))
    std::raise(signal_number);
  // Any other code, or a signal routine that returned: the filter that was
  // there before decides, else the system's default handling.
  return previous_filter ? previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}
#endif

}  // namespace

int32_t signal_error(int signal_number) {
  for (const SignalError& entry : SIGNAL_ERRORS)
    if (entry.signal_number == signal_number) return entry.error;
  return 0;
}

void install_fault_handlers() {
  for (const SignalError& entry : SIGNAL_ERRORS) std::signal(entry.signal_number, on_signal);
#ifdef _WIN32
  previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
#endif
}

}  // namespace rt
