// The input event queue of a mode.
#include "gfx/events.h"

#include <gtest/gtest.h>

#include <thread>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "tests/gfx/test_drivers.h"

namespace {

// Builds a pointer-motion event whose four fields run n, n+1, n+2, n+3, so field[0] tells which
// post it was and a record mixed from two posts fails the field[3] == field[0] + 3 check; n = 5
// gives {5, 6, 7, 8}.
gfx::InputEvent event_number(int32_t n) {
  return {gfx::EVENT_POINTER_MOTION, {n, n + 1, n + 2, n + 3}};
}

class EventQueue : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(test_drivers::open_memory_mode(8, 8, 32), 0); }
  void TearDown() override { gfx::close_screen(); }

  // Takes every event; returns their first fields in order.
  static std::vector<int32_t> drain() {
    std::vector<int32_t> firsts;
    gfx::InputEvent event{};
    while (gfx::take_event(&event)) {
      // A mismatch here means the taken record was not copied in one piece.
      EXPECT_EQ(event.field[3], event.field[0] + 3) << "record copied whole";
      firsts.push_back(event.field[0]);
    }
    return firsts;
  }
};

TEST_F(EventQueue, KeepsOrderAndEveryField) {
  const gfx::InputEvent key{gfx::EVENT_KEY_DOWN, {30, 'a', 0, 0}};
  const gfx::InputEvent wheel{gfx::EVENT_WHEEL_STEP, {-2, 0, 0, 0}};
  gfx::post_event(key);
  gfx::post_event(wheel);
  gfx::InputEvent taken{};
  ASSERT_EQ(gfx::take_event(&taken), 1);
  EXPECT_EQ(taken.kind, gfx::EVENT_KEY_DOWN);
  EXPECT_EQ(taken.field[0], 30);
  EXPECT_EQ(taken.field[1], 'a');
  ASSERT_EQ(gfx::take_event(&taken), 1);
  EXPECT_EQ(taken.kind, gfx::EVENT_WHEEL_STEP);
  EXPECT_EQ(taken.field[0], -2);
  EXPECT_EQ(gfx::take_event(&taken), 0);
}

TEST_F(EventQueue, AFullQueueDropsItsOldest) {
  struct Case {
    int32_t posted;
    int32_t first_kept;
  };
  // The queue keeps at most 127 events and drops the oldest when full: 127 posts keep 0..126, 128
  // posts drop 0 and keep 1..127, and 300 posts keep the last 127, which are 173..299 (300 - 127 =
  // 173).
  for (const Case c : {Case{127, 0}, Case{128, 1}, Case{130, 3}, Case{300, 173}}) {
    for (int32_t n = 0; n < c.posted; ++n) gfx::post_event(event_number(n));
    const std::vector<int32_t> kept = drain();
    ASSERT_EQ(kept.size(), std::min<size_t>(static_cast<size_t>(c.posted), 127)) << c.posted;
    for (size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(kept[i], c.first_kept + static_cast<int32_t>(i)) << c.posted;
  }
}

TEST_F(EventQueue, ANewModeStartsEmpty) {
  gfx::post_event(event_number(1));
  // Opening a mode over the open one must discard the event posted into the old queue.
  ASSERT_EQ(test_drivers::open_memory_mode(8, 8, 32), 0);
  EXPECT_TRUE(drain().empty());
}

TEST_F(EventQueue, PostsFromAnotherThreadArriveWholeAndInOrder) {
  constexpr int32_t COUNT = 5000;
  std::thread window_thread([] {
    for (int32_t n = 0; n < COUNT; ++n) gfx::post_event(event_number(n));
  });
  std::vector<int32_t> seen;
  gfx::InputEvent event{};
  // The loop ends only once the last number has been taken, so it relies on the newest post never
  // being the one dropped.
  while (seen.empty() || seen.back() != COUNT - 1) {
    if (gfx::take_event(&event)) {
      ASSERT_EQ(event.kind, gfx::EVENT_POINTER_MOTION);
      ASSERT_EQ(event.field[1], event.field[0] + 1);
      ASSERT_EQ(event.field[3], event.field[0] + 3);
      seen.push_back(event.field[0]);
    } else {
      std::this_thread::yield();
    }
  }
  window_thread.join();
  // Strictly increasing rather than consecutive, because a full queue may drop old events while
  // this thread is behind.
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
}

// No fixture opens a mode here, so the post is discarded and take_event reports 0.
TEST(EventQueueWithoutMode, PostAndTakeDoNothing) {
  gfx::post_event(event_number(1));
  gfx::InputEvent event{};
  EXPECT_EQ(gfx::take_event(&event), 0);
}

}  // namespace
