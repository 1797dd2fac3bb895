// The key buffer, key code translation and the key-state query.
#include "gfx/keys.h"

#include <gtest/gtest.h>

#include <atomic>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "tests/gfx/test_drivers.h"

namespace {

// Counts the lock calls made through COUNTING_DRIVER. KeyState sets it back to zero in SetUp, so
// each test counts only its own locks.
std::atomic<int> key_locks{0};
void counting_lock() { ++key_locks; }
void nothing() {}
// Only the name, lock and unlock are given, so every other slot of the driver is zero-initialised.
const gfx::DisplayDriver COUNTING_DRIVER = {
    .name = "Counting",
    .lock = counting_lock,
    .unlock = nothing,
};

// Takes keys until take_key reports 0 for an empty buffer, then reads the hit flag once so that it
// starts cleared even when no key was waiting.
void drain_keys() {
  while (gfx::take_key() != 0) {
  }
  gfx::take_key_hit();
}

class KeyBuffer : public testing::Test {
 protected:
  // The buffer outlives the screen mode (see SurvivesAModeChange), so draining it before and after
  // each test keeps one test's keys out of the next.
  void SetUp() override { drain_keys(); }
  void TearDown() override {
    drain_keys();
    gfx::close_screen();
  }
};

// The sixteenth post drops the oldest key, code 1, so the buffer holds at most fifteen keys, taken
// oldest first.
TEST_F(KeyBuffer, SixteenKeysLeaveTheLastFifteen) {
  for (int32_t code = 1; code <= 16; ++code) gfx::post_key(code);
  for (int32_t code = 2; code <= 16; ++code) EXPECT_EQ(gfx::take_key(), code);
  EXPECT_EQ(gfx::take_key(), 0);
}

TEST_F(KeyBuffer, HitFlagIsSetByPostAndClearedByEitherTake) {
  EXPECT_EQ(gfx::take_key_hit(), 0);
  gfx::post_key(0x3BFF);
  EXPECT_EQ(gfx::take_key_hit(), 1);
  EXPECT_EQ(gfx::take_key_hit(), 0);
  // take_key_hit reports the flag and clears only the flag: the key stays queued for take_key.
  EXPECT_EQ(gfx::key_buffered(), 1) << "reading the flag must not consume the key";

  gfx::post_key('x');
  EXPECT_EQ(gfx::take_key(), 0x3BFF);
  EXPECT_EQ(gfx::take_key_hit(), 0) << "take_key clears the flag as well";
  EXPECT_EQ(gfx::take_key(), 'x');
  EXPECT_EQ(gfx::key_buffered(), 0);
}

TEST_F(KeyBuffer, SurvivesAModeChange) {
  // The second mode differs in width and depth, yet the key posted under the first is still
  // waiting afterwards.
  ASSERT_EQ(test_drivers::open_memory_mode(8, 8, 32), 0);
  gfx::post_key(0x6BFF);
  ASSERT_EQ(test_drivers::open_memory_mode(16, 8, 8), 0);
  EXPECT_EQ(gfx::take_key(), 0x6BFF);
}

// ------------------------------------------------------------- translation

class TranslateKey : public testing::Test {
 protected:
  // The same keyboard layout in both builds.
  void SetUp() override {
    // Keeps the current table so that TearDown can put it back.
    saved_ = gfx::virtual_key_to_char;
    gfx::virtual_key_to_char = gfx::us_virtual_key_to_char;
  }
  void TearDown() override { gfx::virtual_key_to_char = saved_; }
  gfx::VirtualKeyToChar saved_ = nullptr;
};

constexpr int32_t SHIFT = gfx::KEY_SHIFT, LCTRL = gfx::KEY_LEFT_CTRL, RCTRL = gfx::KEY_RIGHT_CTRL,
                  LALT = gfx::KEY_LEFT_ALT, RALT = gfx::KEY_RIGHT_ALT, ENH = gfx::KEY_ENHANCED;

// One call to translate_key: the character typed, the scan code, the virtual key and the modifier
// bits, with the code expected back, where -1 means no key is reported.
struct KeyCase {
  const char* what;
  int32_t character, scan, virtual_key, modifiers, expected;
};

// A key that types nothing comes back as its scan code in the high byte over 0xFF: F1 is scan 59
// (0x3B), giving 0x3BFF. Shift, Ctrl and Alt move it to other values (0x54, 0x5E, 0x68), and Alt
// beats Ctrl, which beats Shift. A typed character is returned as itself, except that Alt turns it
// into its scan code form.
const KeyCase KEY_CASES[] = {
    {"F1", 0, 59, 112, 0, 0x3BFF},
    {"Shift+F1", 0, 59, 112, SHIFT, 0x54FF},
    {"Ctrl+F1", 0, 59, 112, RCTRL, 0x5EFF},
    {"Alt+F1", 0, 59, 112, LALT, 0x68FF},
    {"Alt wins over Ctrl and Shift", 0, 59, 112, RALT | LCTRL | SHIFT, 0x68FF},
    {"Ctrl wins over Shift", 0, 59, 112, LCTRL | SHIFT, 0x5EFF},
    {"F11", 0, 87, 122, 0, 0x85FF},
    {"Alt+F12", 0, 88, 123, RALT, 0x8CFF},
    {"letter a is left to the character", 'a', 30, 'A', 0, 'a'},
    {"Shift+a", 'A', 30, 'A', SHIFT, 'A'},
    {"Alt+a typed as a", 'a', 30, 'A', LALT, 0x1EFF},
    {"Alt+a typing nothing", 0, 30, 'A', LALT, -1},
    {"Escape", 27, 1, 27, 0, 27},
    {"Shift+Tab", 9, 15, 9, SHIFT, 0x0FFF},
    {"Alt+Backspace", 8, 14, 8, LALT, 0xE0FF},
    {"keypad 8 without Num Lock", 0, 72, 38, 0, 0x48FF},
    {"keypad Delete", 0, 83, 46, 0, 0x53FF},
    {"Shift alone", 0, 42, 16, SHIFT, -1},
    {"right Shift alone", 0, 54, 16, SHIFT, -1},
    {"Ctrl alone", 0, 29, 17, LCTRL, -1},
    {"Alt alone", 0, 56, 18, LALT, -1},
    {"Caps Lock", 0, 58, 20, 0, -1},
    {"scan code beyond the table", 0, 100, 0, 0, -1},
    {"character beyond the table", 'q', 100, 0, 0, 'q'},
    // Enhanced keys that type nothing: the second table.
    {"cursor up", 0, 72, 38, ENH, 0x48FF},
    {"Shift+cursor up", 0, 72, 38, ENH | SHIFT, 0x48FF},
    {"Ctrl+cursor up", 0, 72, 38, ENH | LCTRL, 0x8DFF},
    {"Alt+cursor up", 0, 72, 38, ENH | RALT, 0x98FF},
    {"Delete", 0, 83, 46, ENH, 0x53FF},
    {"Alt+Page Down", 0, 81, 34, ENH | LALT, 0xA1FF},
    {"keypad Enter typing nothing", 0, 28, 13, ENH, 13},
    {"Alt+keypad Enter", 0, 28, 13, ENH | LALT, 0xA6FF},
    {"Ctrl+keypad divide", 0, 53, 111, ENH | RCTRL, 0x95FF},
    {"enhanced key without a row", 0, 91, 91, ENH, -1},
    // An enhanced key that types a character goes through the main table.
    {"keypad Enter typing CR", 13, 28, 13, ENH, 13},
    {"keypad divide typing /", '/', 53, 111, ENH, '/'},
};

TEST_F(TranslateKey, BothTables) {
  for (const KeyCase& c : KEY_CASES)
    EXPECT_EQ(gfx::translate_key(c.character, c.scan, c.virtual_key, c.modifiers), c.expected)
        << c.what;
}

// With no character and virtual key 0, each of these scan codes gives -1 under every single
// modifier tried.
TEST_F(TranslateKey, ModifierAndLockKeysGiveNothingInAnyState) {
  for (int32_t scan : {0, 29, 42, 54, 56, 58, 69, 70, 84, 85, 86})
    for (int32_t modifiers : {0, SHIFT, LCTRL, RCTRL, LALT, RALT})
      EXPECT_EQ(gfx::translate_key(0, scan, 0, modifiers), -1) << "scan " << scan;
}

// ---------------------------------------------------------------- key state

class KeyState : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_drivers::open_memory_mode(8, 8, 32), 0);
    // Swapping in the counting driver after the mode opens means only the locks taken by the
    // key-state queries are counted.
    gfx::screen_mode->driver = &COUNTING_DRIVER;
    key_locks = 0;
  }
  void TearDown() override {
    // The null driver goes back before the mode is closed.
    gfx::screen_mode->driver = &gfx::null_driver;
    gfx::close_screen();
  }
};

// Each query within range takes the lock once, so three queries give three locks. A set entry
// reads as -1 and a clear one as 0.
TEST_F(KeyState, ReportsDownKeysUnderTheLock) {
  gfx::screen_mode->key_state[30] = 1;
  gfx::screen_mode->key_state[127] = 1;
  EXPECT_EQ(gfx::key_down_by_scan(30), -1);
  EXPECT_EQ(gfx::key_down_by_scan(127), -1);
  EXPECT_EQ(gfx::key_down_by_scan(31), 0);
  EXPECT_EQ(key_locks, 3);
}

TEST_F(KeyState, ScanCodesOutsideTheArrayGiveZeroWithoutLocking) {
  // Scan codes below 0, or 128 and above, are rejected before any lock is taken.
  for (int32_t scan : {128, 255, -1, 1 << 20}) EXPECT_EQ(gfx::key_down_by_scan(scan), 0) << scan;
  EXPECT_EQ(key_locks, 0);
}

TEST_F(KeyState, ClearForgetsEveryKeyAndANewModeStartsClear) {
  gfx::screen_mode->key_state[1] = 1;
  gfx::screen_mode->key_state[100] = 1;
  gfx::clear_key_state();
  EXPECT_EQ(gfx::key_down_by_scan(1), 0);
  EXPECT_EQ(gfx::key_down_by_scan(100), 0);

  gfx::screen_mode->key_state[5] = 1;
  // The null driver is put back while the new mode opens, and the counting driver returns
  // afterwards.
  gfx::screen_mode->driver = &gfx::null_driver;
  ASSERT_EQ(test_drivers::open_memory_mode(8, 8, 32), 0);
  EXPECT_EQ(gfx::key_down_by_scan(5), 0);
  gfx::screen_mode->driver = &COUNTING_DRIVER;
}

// With no mode open, the query gives 0.
TEST(KeyStateWithoutMode, IsZero) { EXPECT_EQ(gfx::key_down_by_scan(30), 0); }

}  // namespace
