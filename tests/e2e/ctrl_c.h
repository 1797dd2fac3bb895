// Ctrl+C for a Windows program under Wine, pressed from outside.
//
// Wine turns a SIGINT into the console's Ctrl+C by starting the program's
// control thread from inside its signal handler, on whichever thread the
// signal lands: under a debugger the handler goes on to NtCreateThreadEx,
// pthread_create and the C library's calloc. A signal handler must not
// allocate. When the signal lands on a thread that is inside the allocator
// at that moment (Wine's window code on the program's threads allocates all
// the time, most of all while a window opens), the process's heap breaks:
// the process dies in the allocator's own checks ("malloc assertion failure
// in sysmalloc") before the program has written its report, and never ends.
// Pressed at random moments while the viewer opens its window, that
// happened 3 times in 830 presses; in the window tests, which press it at
// random moments of the whole run, once in about 1,000. A real console
// starts the control thread from outside, with no such step.
//
// So the signal goes to one thread that is parked in a system call that is
// not a lock wait (a pipe read, a poll, a select, a sleep) and does not block
// SIGINT: the handler then interrupts no allocation of that thread, and
// another thread's allocation only makes it wait. What the program's own
// threads are doing at that moment stays as random as before. The thread may
// leave its call between the look and the signal; that window is a few
// microseconds. When no thread is parked so within a second, the signal goes
// to the process as a whole, as before.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/test_support.h"

namespace ctrl_c {

// Whether the thread's /proc folder shows it waiting in a pipe read, a poll,
// a select or a sleep, with SIGINT not blocked.
inline bool parked(const std::filesystem::path& task) {
  const Bytes name = read_file(task / "wchan");
  const std::string wchan(name.begin(), name.end());
  bool waiting = false;
  for (const char* call : {"pipe_read", "poll", "select", "nanosleep"})
    if (wchan.find(call) != std::string::npos) waiting = true;
  if (!waiting) return false;
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (blocked & (1ull << (SIGINT - 1))) == 0;
  }
  return false;
}

inline void press_under_wine(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
      if (!parked(task.path())) continue;
      const long tid = std::strtol(task.path().filename().c_str(), nullptr, 10);
      if (syscall(SYS_tgkill, pid, tid, SIGINT) == 0) return;
    }
    if (failed) break;  // the process has gone
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGINT);
}

}  // namespace ctrl_c
