// Keyboard input in graphics mode: the sleep's rules, keys as text, waiting
// for a key and the line editor.
#include "gfx/key_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "gfx/keys.h"
#include "runtime/console.h"
#include "tests/gfx/graphics_mode.h"

namespace {

using namespace graphics_mode;

using GraphicsSleep = GraphicsMode;

TEST_F(GraphicsSleep, WaitForAKeyReturnsAtOnceForAnEarlierKeyAndKeepsIt) {
  open(8, 8, 32);
  post_from_window('k');
  // Should the sleep miss the key, a late second key still ends it, and the
  // count of tests shows the fault.
  std::atomic<bool> done{false};
  std::thread rescue([&done] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) post_from_window('r');
  });
  rt::sleep_ms(-1);
  const int tests = log_->locks;
  done = true;
  rescue.join();
  EXPECT_EQ(tests, 1) << "the flag is tested before the first pause";
  EXPECT_EQ(gfx::take_key(), 'k') << "the sleep never takes the key";
}

TEST_F(GraphicsSleep, ASecondWaitWaitsForANewKey) {
  open(8, 8, 32);
  post_from_window('a');
  rt::sleep_ms(-1);
  log_->locks = 0;
  // The window thread posts only once the sleep has polled twice more.
  std::thread window([] {
    while (log_->locks < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    post_from_window('b');
  });
  rt::sleep_ms(-1);
  const int tests = log_->locks;
  window.join();
  EXPECT_GE(tests, 3) << "'a' is still buffered but must not end the second wait";
  EXPECT_EQ(gfx::take_key(), 'a');
  EXPECT_EQ(gfx::take_key(), 'b');
}

// Keys posted while the sleep holds the lock for its test number `at`.
int post_at = 0;
void post_during_test(int locks) {
  if (locks == post_at) gfx::post_key(0x3BFF);
}

TEST_F(GraphicsSleep, LongSleepsTestEveryFiftyMillisecondsUntilAKey) {
  open(8, 8, 32);
  log_->after_test = post_during_test;
  struct Case {
    int32_t milliseconds;
    int key_at_test;  // 0: none
    int expected_tests;
    int32_t at_least_ms;
  };
  const Case cases[] = {
      {120, 0, 2, 120},  // 50 + 50 + 20
      {100, 0, 1, 100},  // 50 + 50
      {120, 2, 2, 120},  // a key after the last test does not shorten it
      {1000, 1, 2, 50},  // a key in the first 50 ms ends it at the second test
      {1000, 3, 4, 150},
  };
  for (const Case& c : cases) {
    log_->locks = 0;
    post_at = c.key_at_test;
    const auto start = std::chrono::steady_clock::now();
    rt::sleep_ms(c.milliseconds);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(log_->locks, c.expected_tests) << c.milliseconds << " key at " << c.key_at_test;
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.at_least_ms - 5)) << c.milliseconds;
    drain_keys();
  }
}

TEST_F(GraphicsSleep, ShortZeroAndNegativeSleepsIgnoreKeys) {
  open(8, 8, 32);
  post_from_window('z');
  for (int32_t milliseconds : {99, 1, 0, -5, -2}) {
    log_->locks = 0;
    const auto start = std::chrono::steady_clock::now();
    rt::sleep_ms(milliseconds);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(log_->locks, 0) << milliseconds;
    if (milliseconds > 0) {
      EXPECT_GE(elapsed, std::chrono::milliseconds(milliseconds - 5));
    }
  }
  EXPECT_EQ(gfx::take_key_hit(), 1) << "the flag is still set";
}

// ------------------------------------------------------------------ keyboard

using KeyInput = GraphicsMode;

std::string text_of(rt::Text text) {
  std::string s(rt::view(text));
  rt::release_if_temporary(text);
  return s;
}

TEST_F(KeyInput, KeyAsTextForEachKindOfCode) {
  open(8, 8, 32);
  EXPECT_EQ(text_of(rt::key_text()), "");
  struct Case {
    int32_t code;
    std::string text;
  };
  for (const Case& c :
       {Case{'q', "q"}, Case{-3, "\xFD"}, Case{0x3BFF, "\xFF\x3B"}, Case{0x6BFF, "\xFF\x6B"}}) {
    gfx::post_key(c.code);
    EXPECT_EQ(text_of(rt::key_text()), c.text) << c.code;
  }
  EXPECT_EQ(rt::key_waiting(), 0);
}

TEST_F(KeyInput, WaitForAKeyPollsUntilTheWindowPostsOne) {
  open(8, 8, 32);
  std::thread window([] {
    while (log_->locks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    post_from_window(-2);  // character 254, sign-extended
  });
  const int32_t code = rt::wait_key();
  window.join();
  EXPECT_EQ(code, 254);
  EXPECT_EQ(rt::key_waiting(), 0);
}

TEST_F(KeyInput, ReadLineEditsAndEchoes) {
  open(64, 32, 32);
  for (int32_t code :
       {int32_t{'a'}, int32_t{'b'}, 0x48FF, int32_t{'\b'}, int32_t{'c'}, int32_t{'\r'}})
    gfx::post_key(code);
  EXPECT_EQ(text_of(rt::line_input(rt::literal("N"), rt::INPUT_QUESTION_MARK)), "ac");
  std::string shown;
  for (int32_t column = 1; column <= 6; ++column)
    shown += static_cast<char>(rt::screen_char(1, column, 0));
  EXPECT_EQ(shown, "N? ac ");
  EXPECT_EQ(rt::text_row(), 2) << "Enter moved to the next row";
}

}  // namespace
