// For the tests of the console operations in graphics mode: an open mode in
// memory whose driver stands for the window core. Its lock is a real mutex,
// which a test's "window thread" takes to post keys, and it records its
// calls.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "gfx/driver.h"
#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "tests/gfx/test_drivers.h"

namespace graphics_mode {

struct DriverLog {
  std::mutex window_lock;
  std::atomic<int> locks{0};
  void (*after_test)(int locks) = nullptr;  // runs before the unlock
  std::vector<std::array<int32_t, 4>> palette;
  int vsyncs = 0, flips = 0, polls = 0;
  int32_t mouse_result = 0;
  std::array<int32_t, 5> mouse{};
  std::vector<std::array<int32_t, 4>> set_mouse;
  int locks_during_mouse = 0;
};
inline DriverLog* log_ = nullptr;

inline void log_lock() {
  log_->window_lock.lock();
  ++log_->locks;
}
inline void log_unlock() {
  if (log_->after_test) log_->after_test(log_->locks);
  log_->window_lock.unlock();
}
inline void log_palette(int32_t i, int32_t r, int32_t g, int32_t b) {
  log_->palette.push_back({i, r, g, b});
}
inline void log_vsync() { ++log_->vsyncs; }
inline int32_t log_get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons,
                             int32_t* clip) {
  log_->locks_during_mouse = gfx::screen_mode->lock_count;
  if (log_->mouse_result != 0) return log_->mouse_result;
  int32_t* out[5] = {x, y, wheel, buttons, clip};
  for (int i = 0; i < 5; ++i) *out[i] = log_->mouse[i];
  return 0;
}
inline void log_set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip) {
  log_->locks_during_mouse = gfx::screen_mode->lock_count;
  log_->set_mouse.push_back({x, y, cursor, clip});
}
inline void log_flip() { ++log_->flips; }
inline void log_poll() { ++log_->polls; }

inline const gfx::DisplayDriver LOGGING_DRIVER = {
    .name = "Logging",
    .lock = log_lock,
    .unlock = log_unlock,
    .set_palette = log_palette,
    .wait_vsync = log_vsync,
    .get_mouse = log_get_mouse,
    .set_mouse = log_set_mouse,
    .flip = log_flip,
    .poll_events = log_poll,
};

inline void drain_keys() {
  while (gfx::take_key() != 0) {
  }
  gfx::take_key_hit();
}

// An open mode in memory with the logging driver in place of the null one.
class GraphicsMode : public testing::Test {
 protected:
  void open(int32_t width, int32_t height, int32_t depth, int32_t pages = 1) {
    ASSERT_EQ(test_drivers::open_memory_mode(width, height, depth, pages), 0);
    gfx::screen_mode->driver = &LOGGING_DRIVER;
  }
  void SetUp() override {
    log_ = &driver_log_;
    drain_keys();
  }
  void TearDown() override {
    if (gfx::screen_mode) gfx::screen_mode->driver = &gfx::null_driver;
    gfx::close_screen();
    drain_keys();
    log_ = nullptr;
  }
  // The window thread posting a key: under the driver's lock.
  static void post_from_window(int32_t code) {
    std::lock_guard<std::mutex> hold(log_->window_lock);
    gfx::post_key(code);
  }
  DriverLog driver_log_;
};

}  // namespace graphics_mode
