// The mouse in graphics mode.
#include "gfx/mouse.h"

#include <gtest/gtest.h>

#include <array>

#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "tests/gfx/graphics_mode.h"

namespace {

using namespace graphics_mode;

using Mouse = GraphicsMode;

// get_mouse copies the driver's five values, x, y, wheel, buttons and clip, through the pointers
// under a single lock and returns 0.
TEST_F(Mouse, ReadsTheDriverUnderTheLock) {
  open(8, 8, 32);
  log_->mouse = {3, 4, -1, 2, 1};
  int32_t x = 0, y = 0, wheel = 0, buttons = 0, clip = 0;
  EXPECT_EQ(rt::get_mouse(&x, &y, &wheel, &buttons, &clip), 0);
  EXPECT_EQ((std::array<int32_t, 5>{x, y, wheel, buttons, clip}), log_->mouse);
  EXPECT_EQ(log_->locks_during_mouse, 1);
  EXPECT_EQ(rt::get_mouse(&x, &y, nullptr, nullptr, nullptr), 0) << "the last three may be omitted";

  // A driver result of 1 makes get_mouse return 1 and set error 1. It writes -1 to every output
  // and still releases the lock, leaving lock_count at 0.
  log_->mouse_result = 1;  // no known position
  EXPECT_EQ(rt::get_mouse(&x, &y, &wheel, &buttons, &clip), 1);
  EXPECT_EQ(rt::error_context.error, 1);
  EXPECT_EQ((std::array<int32_t, 5>{x, y, wheel, buttons, clip}),
            (std::array<int32_t, 5>{-1, -1, -1, -1, -1}));
  EXPECT_EQ(gfx::screen_mode->lock_count, 0);
}

TEST_F(Mouse, SetPassesItsArgumentsAndNeedsASlot) {
  open(8, 8, 32);
  EXPECT_EQ(rt::set_mouse(5, 6, 1, 0), 0);
  ASSERT_EQ(log_->set_mouse.size(), 1u);
  EXPECT_EQ(log_->set_mouse[0], (std::array<int32_t, 4>{5, 6, 1, 0}));
  EXPECT_EQ(log_->locks_during_mouse, 1);

  // With no mouse slots in the driver, set_mouse fails with 1, and get_mouse fails too, leaving
  // the position at -1.
  gfx::screen_mode->driver = &gfx::null_driver;  // no mouse slots
  EXPECT_EQ(rt::set_mouse(5, 6, 1, 0), 1);
  int32_t x = 0, y = 0;
  EXPECT_EQ(rt::get_mouse(&x, &y, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}

}  // namespace
