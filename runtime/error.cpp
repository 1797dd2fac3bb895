#include "runtime/error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "runtime/startup.h"
#ifdef _WIN32
#include "runtime/tick_count.h"
#endif

namespace rt {

ErrorContext error_context;

namespace {

constexpr const char* MESSAGES[18] = {
    "",
    "illegal function call",
    "file not found",
    "file I/O error",
    "out of memory",
    "illegal resume",
    "out of bounds array access",
    "null pointer access",
    "no privileges",
    "\"interrupted\" signal",
    "\"illegal instruction\" signal",
    "\"floating point error\" signal",
    "\"segmentation violation\" signal",
    "\"termination request\" signal",
    "\"abnormal termination\" signal",
    "\"quit request\" signal",
    "return without gosub",
    "end of file",
};

char report_buffer[REPORT_BUFFER_SIZE];
bool report_pending = false;
ExitHook the_exit_hook = nullptr;

// The thread that ends the program: the first one to start ending it (a
// normal end, a raised error, a signal or a fault, on any thread). Only that
// thread formats the report, runs the exit hook and exits; `exiting` is set
// once it has handed over to the end-of-program clean-up.
std::atomic<uint64_t> ending_thread{0};
bool exiting = false;

// Another thread already ends the program: this one gets out of its way.
// It ends itself rather than wait, so that the ending thread, which may be
// waiting for it (the window thread, say), is not held up; whatever it was
// doing no longer matters.
[[noreturn]] void leave_to_ending_thread(int32_t exit_code) {
#ifdef _WIN32
  ExitThread(static_cast<DWORD>(exit_code));
#else
  (void)exit_code;
  pthread_exit(nullptr);
#endif
}

// Makes the calling thread the one that ends the program, unless another
// one already is (then this thread ends itself). A thread that is already
// ending the program may get here again, through an error in the exit hook
// or in the end-of-program clean-up.
void claim_the_end(int32_t exit_code) {
  uint64_t none = 0;
  const uint64_t self = current_thread_id();
  if (!ending_thread.compare_exchange_strong(none, self) && none != self)
    leave_to_ending_thread(exit_code);
}

#ifdef _WIN32
// The program's own thread: the one that runs the static initialisers.
const DWORD program_thread = GetCurrentThreadId();

// Whether the process must end without the C library's exit. An end on
// another thread (Ctrl+C arrives on a thread of the console's, a fault may
// come on the window thread) leaves the program's thread running, and it may
// be anywhere, inside the platform's window services included. The library's
// exit would unload the platform's libraries around it: under Wine that was
// seen to hang the process, or to crash it, after the report.
bool end_at_once() { return GetCurrentThreadId() != program_thread; }

// Every program on the runtime links this file (the error context), and so,
// through this reference, the GetTickCount64 import slot beside it in the
// runtime's archive (runtime/tick_count.cpp). The linker takes an archive's
// member only for a name that is wanted when it reads the archive, and the
// thread library, which calls GetTickCount64, comes after the runtime on the
// link line: without it the slot would be left out and the program would
// import the system's function, which Windows XP lacks.
[[gnu::used]] constexpr auto keep_tick_count_slot = &tick_count_64;
#endif

// Ends the process with `exit_code` and no further clean-up.
[[noreturn]] void end_process_now(int32_t exit_code) {
#ifdef _WIN32
  // The C library's quick exit still unloads the libraries.
  if (end_at_once()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
#endif
  std::_Exit(exit_code);
}

// The exit hook, then the C library's exit (on Windows, off the program's
// own thread: the clean-up, then the end of the process at once). An error
// raised during that exit (in the end-of-program clean-up) cannot exit a
// second time: the report is written and the process ends at once.
[[noreturn]] void finish_program(int32_t exit_code) {
  if (exiting) {
    if (report_pending) {
      std::fwrite(report_buffer, 1, std::strlen(report_buffer), stderr);
      std::fflush(stderr);
    }
    end_process_now(exit_code);
  }
  // The hook is taken out of its slot first, so an error raised while it
  // runs ends the program without running it a second time.
  if (ExitHook hook = the_exit_hook) {
    the_exit_hook = nullptr;
    hook();
  }
  exiting = true;
#ifdef _WIN32
  if (end_at_once()) {
    // The clean-up that the library's exit would have run, then every
    // stream's buffer.
    end_of_program_cleanup();
    std::fflush(nullptr);
    end_process_now(exit_code);
  }
#endif
  std::exit(exit_code);
}

// Appends formatted text at `used`, cut to the space left in the buffer.
template <typename... Args>
void append(char* buffer, int& used, const char* format, Args... args) {
  const int left = REPORT_BUFFER_SIZE - used;
  if (left <= 1) return;
  const int wanted = std::snprintf(buffer + used, static_cast<size_t>(left), format, args...);
  if (wanted > 0) used += wanted < left ? wanted : left - 1;
}

}  // namespace

const char* error_message(int32_t error) {
  const auto index = static_cast<uint32_t>(error);
  return index <= 17 ? MESSAGES[index] : nullptr;
}

void format_report(char* buffer, int32_t error, int32_t line, const char* module,
                   const char* function) {
  int used = 0;
  buffer[0] = '\0';
  append(buffer, used, "\nAborting due to runtime error %d", static_cast<int>(error));
  if (const char* message = error_message(error)) append(buffer, used, " (%s)", message);
  if (line > 0) append(buffer, used, " at line %d", static_cast<int>(line));
  if (module) {
    const char* word = line > 0 ? "of" : "in";
    if (function)
      append(buffer, used, " %s %s::%s()\n\n", word, module, function);
    else
      append(buffer, used, " %s %s()\n\n", word, module);
  } else {
    append(buffer, used, "%s", "\n\n");
  }
  buffer[REPORT_BUFFER_SIZE - 1] = '\0';
}

bool program_is_ending() { return ending_thread.load() != 0; }

uint64_t current_thread_id() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  return static_cast<uint64_t>(pthread_self());
#endif
}

void report_runtime_error(int32_t error, int32_t line, const char* module, const char* function) {
  claim_the_end(error);
  if (!report_pending) {
    format_report(report_buffer, error, line, module, function);
    report_pending = true;
  }
  finish_program(error);
}

const char* pending_report() { return report_pending ? report_buffer : nullptr; }

void forget_pending_report() { report_pending = false; }

ErrorHandler raise_error(int32_t error, int32_t line, const char* module, ResumePoint resume,
                         ResumePoint resume_next) {
  ErrorContext& context = error_context;
  if (!context.handler)
    report_runtime_error(error, line, module ? module : context.module, context.function);
  context.error = error;
  context.line = line;
  if (module) context.module = module;
  context.resume = resume;
  context.resume_next = resume_next;
  return context.handler;
}

ErrorHandler raise_at_line(int32_t line, const char* module, ResumePoint resume,
                           ResumePoint resume_next) {
  return raise_error(error_context.error, line, module, resume, resume_next);
}

void fail_bounds(int32_t line, const char* module) {
  raise_error(ERR_OUT_OF_BOUNDS, line, module);
  // A handler cannot resume into an access that is out of bounds.
  std::abort();
}

void set_exit_hook(ExitHook hook) { the_exit_hook = hook; }
ExitHook exit_hook() { return the_exit_hook; }

void end_program(int32_t exit_code) {
  claim_the_end(exit_code);
  finish_program(exit_code);
}

}  // namespace rt
