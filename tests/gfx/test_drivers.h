// Display drivers for tests: they record every call, and their `open`
// answers as the test says.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/driver.h"
#include "gfx/screen.h"
#include "gfx/setup.h"

namespace test_drivers {

// One record per driver call, in call order. refresh_rate and flags are filled only for open;
// close records zeros.
struct Call {
  std::string driver;
  std::string operation;
  int32_t refresh_rate;
  int32_t flags;
};

inline std::vector<Call> calls;
inline std::vector<std::string> accepting;  // names whose open succeeds
// Shared by every recording driver, so they count lock and unlock calls from all of them together.
inline int lock_calls = 0, unlock_calls = 0;
inline std::vector<std::string> titles;

// Each N is its own instantiation, so each driver keeps its own static name while its functions
// stay plain function pointers for the DisplayDriver table.
template <int N>
struct Recorder {
  static inline const char* name = nullptr;
  static int32_t open(const char*, int32_t, int32_t, int32_t, int32_t refresh_rate, int32_t flags) {
    calls.push_back({name, "open", refresh_rate, flags});
    // Names are compared exactly, case included. When accepting is empty, every open is refused
    // with -1.
    for (const std::string& ok : accepting)
      if (ok == name) return 0;
    return -1;
  }
  static void close() { calls.push_back({name, "close", 0, 0}); }
};

inline void count_lock() { ++lock_calls; }
inline void count_unlock() { ++unlock_calls; }
inline void remember_title(const char* title) { titles.push_back(title); }

template <int N>
inline gfx::DisplayDriver recording_driver(const char* name) {
  // The name is stored per instantiation, so reusing an N for a second driver would rename the
  // first one's records.
  Recorder<N>::name = name;
  return {
      .name = name,
      .open = Recorder<N>::open,
      .close = Recorder<N>::close,
      .lock = count_lock,
      .unlock = count_unlock,
      .set_window_title = remember_title,
  };
}

// Restores the starting state between tests: no calls, no accepting drivers, no titles, counters
// at zero.
inline void reset() {
  calls.clear();
  accepting.clear();
  titles.clear();
  lock_calls = unlock_calls = 0;
}

// Opens a mode in memory, with the null driver (no window).
inline int32_t open_memory_mode(int32_t width, int32_t height, int32_t depth, int32_t pages = 1) {
  return gfx::set_mode_by_size(width, height, depth, pages, gfx::REQUEST_NULL_DRIVER, 0);
}

// A null value removes VIRIZ. On Windows, _putenv_s with an empty string removes it too.
inline void set_viriz(const char* value) {
#ifdef _WIN32
  _putenv_s("VIRIZ", value ? value : "");
#else
  if (value)
    setenv("VIRIZ", value, 1);
  else
    unsetenv("VIRIZ");
#endif
}

}  // namespace test_drivers
