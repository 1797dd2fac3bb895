// Error context, bounds checks, raising errors and the abort report.
//
// Every runtime operation ends by storing its error number in the one
// program-wide error context and returns it. A caller that cannot go on raises
// it with its own line number and module; with no handler installed that ends
// the program with the abort report on standard error and the error number as
// the exit code.
#pragma once

#include <cstdint>

namespace rt {

using ErrorHandler = void (*)();
using ResumePoint = void (*)();

struct ErrorContext {
  ErrorHandler handler;  // never installed by the viewer
  int32_t error;         // result of the last runtime operation
  int32_t line;          // line of the last error a handler took
  const char* module;    // running module, or none
  const char* function;  // running routine ("" in a main flow), or none
  ResumePoint resume;
  ResumePoint resume_next;
};

// The one error context of the program (zeroed at start).
extern ErrorContext error_context;

enum : int32_t {
  ERR_ILLEGAL_FUNCTION_CALL = 1,
  ERR_FILE_NOT_FOUND = 2,
  ERR_FILE_IO = 3,
  ERR_OUT_OF_MEMORY = 4,
  ERR_ILLEGAL_RESUME = 5,
  ERR_OUT_OF_BOUNDS = 6,
  ERR_NULL_POINTER = 7,
  ERR_NO_PRIVILEGES = 8,
  ERR_SIGINT = 9,
  ERR_SIGILL = 10,
  ERR_SIGFPE = 11,
  ERR_SIGSEGV = 12,
  ERR_SIGTERM = 13,
  ERR_SIGABRT = 14,
  ERR_SIGQUIT = 15,
  ERR_RETURN_WITHOUT_GOSUB = 16,
  ERR_END_OF_FILE = 17,
};

// The message of an error number, or nullptr above 17 (taken unsigned).
const char* error_message(int32_t error);

// Set-and-restore of the names used in reports: each returns the previous
// name, which the routine puts back before it returns.
inline const char* set_module_name(const char* name) {
  const char* previous = error_context.module;
  error_context.module = name;
  return previous;
}
inline const char* set_function_name(const char* name) {
  const char* previous = error_context.function;
  error_context.function = name;
  return previous;
}

// Scoped form of the set-and-restore discipline.
class ErrorScope {
 public:
  ErrorScope(const char* module, const char* function)
      : module_(set_module_name(module)), function_(set_function_name(function)) {}
  ~ErrorScope() {
    set_module_name(module_);
    set_function_name(function_);
  }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  const char* module_;
  const char* function_;
};

// The last step of every runtime operation.
inline int32_t set_error(int32_t error) {
  error_context.error = error;
  return error;
}

// Raises `error` at `line` of `module` (nullptr: the context's module). With
// no handler it reports and ends the program; with one it records the error
// and returns the handler for the caller to continue at.
ErrorHandler raise_error(int32_t error, int32_t line, const char* module,
                         ResumePoint resume = nullptr, ResumePoint resume_next = nullptr);

// Raises the context's current error number.
ErrorHandler raise_at_line(int32_t line, const char* module, ResumePoint resume = nullptr,
                           ResumePoint resume_next = nullptr);

// Bounds checks: the failure path is out of line so that the checks cost a
// compare and a branch on the hot paths.
[[noreturn, gnu::cold]] void fail_bounds(int32_t line, const char* module);

// Signed check for dynamic arrays.
inline void check_bounds(int32_t index, int32_t lower, int32_t upper, int32_t line,
                         const char* module) {
  if (index < lower || index > upper) [[unlikely]]
    fail_bounds(line, module);
}

// Unsigned check for fixed arrays with lower bound 0: a negative index is a
// huge unsigned one and fails.
inline void check_upper_bound(uint32_t index, uint32_t upper, int32_t line, const char* module) {
  if (index > upper) [[unlikely]]
    fail_bounds(line, module);
}

// Size of the report buffer: a report holds at most 1023 characters.
constexpr int REPORT_BUFFER_SIZE = 1024;

// Builds the report text for the given place into `buffer` (1024 bytes).
void format_report(char* buffer, int32_t error, int32_t line, const char* module,
                   const char* function);

// Formats the report, keeps it as the pending report and ends the program
// with the error number.
[[noreturn]] void report_runtime_error(int32_t error, int32_t line, const char* module,
                                       const char* function);

// The pending report, or nullptr.
const char* pending_report();

// Forgets the pending report: for a harness that takes control back from
// the exit hook and goes on in the same process as a program started anew.
void forget_pending_report();

// Runs the exit hook, then ends the process through the C library's exit so
// that the end-of-program clean-up runs. The first thread to end the program
// (normally, by an error, a signal or a fault) does so; any other thread
// that gets here meanwhile ends itself, so that exactly one report and one
// exit code come out and nothing waits for a thread that is gone.
[[noreturn]] void end_program(int32_t exit_code);

// Whether a thread has begun to end the program.
bool program_is_ending();

// An identifier of the calling thread, the same for every call on one
// thread and different between threads that live at the same time.
uint64_t current_thread_id();

// The exit hook: one routine, filled by the graphics layer.
using ExitHook = void (*)();
void set_exit_hook(ExitHook hook);
ExitHook exit_hook();

// Processor family query: family in bits 28-31, feature flags (CPUID leaf 1,
// EDX) in bits 0-27. Computed once, then cached.
uint32_t processor_features();
constexpr uint32_t processor_family(uint32_t features) { return features >> 28; }
constexpr uint32_t CPU_FEATURE_MMX = 0x800000;
constexpr uint32_t CPU_FEATURE_SSE2 = 0x4000000;

// Installs the signal routine for the six signals and, on Windows, the
// unhandled-exception filter. Called once at process start.
void install_fault_handlers();

// The error number of a signal, or 0 for one the runtime does not handle.
int32_t signal_error(int signal_number);

}  // namespace rt
