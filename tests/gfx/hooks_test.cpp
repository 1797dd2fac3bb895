// The console operations in graphics mode: the hook table, the sleep's
// rules, the text handlers, the mouse, the emulated ports and the pages.
#include "gfx/hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/console_hooks.h"
#include "runtime/error.h"
#include "tests/gfx/test_drivers.h"

namespace {

// A driver that stands for the window core: its lock is a real mutex, which
// a test's "window thread" takes to post keys, and it records its calls.
struct DriverLog {
  // The driver's lock and unlock take this real mutex, and post_from_window takes it too, so a
  // post waits while the code under test holds the driver lock.
  std::mutex window_lock;
  // Counts driver lock calls, which the sleep tests read as the number of key-flag tests. It is
  // atomic because window threads read it while the test thread increments it.
  std::atomic<int> locks{0};
  // Called with the count after the increment in log_lock, so a key posted from it arrives while
  // the lock is still held.
  void (*after_test)(int locks) = nullptr;  // runs before the unlock
  std::vector<std::array<int32_t, 4>> palette;
  int vsyncs = 0, flips = 0, polls = 0;
  // Any nonzero value makes log_get_mouse return it at once and leave every output untouched.
  int32_t mouse_result = 0;
  std::array<int32_t, 5> mouse{};
  std::vector<std::array<int32_t, 4>> set_mouse;
  // Filled by the mouse slots with the mode's lock_count at the moment of the call, so tests can
  // check that the hook held the lock.
  int locks_during_mouse = 0;
};
// Driver slots are plain function pointers with no context argument, so they reach the log through
// this global. SetUp sets it and TearDown clears it.
DriverLog* log_ = nullptr;

void log_lock() {
  log_->window_lock.lock();
  ++log_->locks;
}
void log_unlock() {
  if (log_->after_test) log_->after_test(log_->locks);
  log_->window_lock.unlock();
}
void log_palette(int32_t i, int32_t r, int32_t g, int32_t b) {
  log_->palette.push_back({i, r, g, b});
}
void log_vsync() { ++log_->vsyncs; }
int32_t log_get_mouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip) {
  // Taken before the early return, so the lock count is recorded even when the call fails.
  log_->locks_during_mouse = gfx::screen_mode->lock_count;
  if (log_->mouse_result != 0) return log_->mouse_result;
  int32_t* out[5] = {x, y, wheel, buttons, clip};
  for (int i = 0; i < 5; ++i) *out[i] = log_->mouse[i];
  return 0;
}
void log_set_mouse(int32_t x, int32_t y, int32_t cursor, int32_t clip) {
  log_->locks_during_mouse = gfx::screen_mode->lock_count;
  log_->set_mouse.push_back({x, y, cursor, clip});
}
void log_flip() { ++log_->flips; }
void log_poll() { ++log_->polls; }

// Positional initialisation, so the entries must follow the field order of gfx::DisplayDriver; the
// nullptr entries are slots this driver leaves empty.
const gfx::DisplayDriver LOGGING_DRIVER = {
    "Logging",     nullptr,       nullptr, log_lock, log_unlock, log_palette, log_vsync,
    log_get_mouse, log_set_mouse, nullptr, nullptr,  nullptr,    log_flip,    log_poll};

// Empties both the key buffer and the key-hit flag, so a key left over from one test cannot end
// another test's wait.
void drain_keys() {
  while (gfx::take_key() != 0) {
  }
  gfx::take_key_hit();
}

// An open mode in memory with the logging driver in place of the null one.
class GraphicsMode : public testing::Test {
 protected:
  // The logging driver replaces the one installed by open_memory_mode only after the mode is open.
  void open(int32_t width, int32_t height, int32_t depth, int32_t pages = 1) {
    ASSERT_EQ(test_drivers::open_memory_mode(width, height, depth, pages), 0);
    gfx::screen_mode->driver = &LOGGING_DRIVER;
  }
  // log_ must point at this test's log before any driver slot can run.
  void SetUp() override {
    log_ = &driver_log_;
    drain_keys();
  }
  void TearDown() override {
    // The null driver goes back before close_screen, so closing calls no logging slot, and log_ is
    // cleared only after that.
    if (gfx::screen_mode) gfx::screen_mode->driver = &gfx::null_driver;
    gfx::close_screen();
    drain_keys();
    log_ = nullptr;
  }
  // The window thread posting a key: under the driver's lock.
  static void post_from_window(int32_t code) {
    // Holding window_lock makes the post wait while the code under test holds the driver lock.
    std::lock_guard<std::mutex> hold(log_->window_lock);
    gfx::post_key(code);
  }
  DriverLog driver_log_;
};

// ------------------------------------------------------------------ the table

using Slot = void (*)();
// The hook table must be exactly CONSOLE_HOOK_SLOTS function pointers with no padding, so that
// slots() can copy it as an array.
static_assert(sizeof(rt::ConsoleHooks) == rt::CONSOLE_HOOK_SLOTS * sizeof(Slot));

// memcpy reads the table as raw slots, so each entry can be checked without naming its field.
std::array<Slot, rt::CONSOLE_HOOK_SLOTS> slots() {
  std::array<Slot, rt::CONSOLE_HOOK_SLOTS> all;
  std::memcpy(all.data(), &rt::console_hooks, sizeof rt::console_hooks);
  return all;
}

using ConsoleHooks = GraphicsMode;

// With no mode open every slot is null. An open mode fills slots 1 to 27 and leaves slot 28 null,
// and closing empties the table again.
TEST_F(ConsoleHooks, FilledWhileAModeIsOpenAndEmptiedByTheClose) {
  for (Slot slot : slots()) EXPECT_EQ(slot, nullptr);
  open(16, 16, 32);
  const auto filled = slots();
  for (int i = 0; i < 27; ++i) EXPECT_NE(filled[i], nullptr) << "slot " << i + 1;
  EXPECT_EQ(filled[27], nullptr) << "slot 28 stays empty";
  // Restores the null driver before closing, as TearDown does.
  gfx::screen_mode->driver = &gfx::null_driver;
  gfx::close_screen();
  for (Slot slot : slots()) EXPECT_EQ(slot, nullptr);
}

TEST_F(ConsoleHooks, PrintGoesToTheWindowNotToStandardOutput) {
  open(64, 32, 32);
  testing::internal::CaptureStdout();
  // PRINT_NEWLINE leaves the cursor at row 2, column 1.
  EXPECT_EQ(rt::print(0, rt::literal("Hi"), rt::PRINT_NEWLINE), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(rt::screen_char(1, 1, 0), 'H');
  EXPECT_EQ(rt::screen_char(1, 2, 0), 'i');
  EXPECT_EQ(rt::text_row(), 2);
  EXPECT_EQ(rt::text_column(), 1);

  // The glyph's pixels, foreground where its bits are set.
  const gfx::ScreenMode& mode = *gfx::screen_mode;
  // Each glyph has cell_height bytes, one per pixel row, and bit 0x80 >> x is column x; so for x =
  // 0 the top bit of glyph[y] picks foreground or background.
  const uint8_t* glyph = mode.font->glyphs + 'H' * mode.font->cell_height;
  const uint32_t fg = gfx::get_draw_context()->fg_colour, bg = gfx::get_draw_context()->bg_colour;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t pixel;
      // At 32 bits per pixel, pixel (x, y) starts y * pitch + x * 4 bytes into page 0.
      std::memcpy(&pixel, mode.pages[0] + y * mode.pitch + x * 4, 4);
      ASSERT_EQ(pixel, (glyph[y] & (0x80 >> x)) ? fg : bg) << x << "," << y;
    }
  // Only the eight pixel rows the glyph covered are marked dirty; row 8 below the cell stays
  // clean.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(mode.dirty[y], 1) << y;
  EXPECT_EQ(mode.dirty[8], 0);
}

TEST_F(ConsoleHooks, WithoutAModeTheConsoleTakesOverAgain) {
  open(64, 32, 32);
  gfx::screen_mode->driver = &gfx::null_driver;
  gfx::close_screen();
  testing::internal::CaptureStdout();
  rt::print(0, rt::literal("back"), rt::PRINT_NEWLINE);
  std::string out = testing::internal::GetCapturedStdout();
  std::erase(out, '\r');  // the capture reads back in text mode on Windows
  EXPECT_EQ(out, "back\n");
  int32_t x = 0, y = 0;
  // With no mode, get_mouse returns 1 and puts -1 in x, and the input-status port reads -1.
  EXPECT_EQ(rt::get_mouse(&x, &y, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(rt::read_port(gfx::PORT_INPUT_STATUS), -1);
}

// ------------------------------------------------------------------ the sleep

using GraphicsSleep = GraphicsMode;

TEST_F(GraphicsSleep, WaitForAKeyReturnsAtOnceForAnEarlierKeyAndKeepsIt) {
  open(8, 8, 32);
  // The key arrives before the sleep starts, so only a flag test made before the first pause can
  // see it.
  post_from_window('k');
  // Should the sleep miss the key, a late second key still ends it, and the
  // count of tests shows the fault.
  std::atomic<bool> done{false};
  // Polls up to 500 times at 10 ms and posts 'r' only if the sleep is still running. A missed key
  // then shows as a test count above 1 instead of a hang.
  std::thread rescue([&done] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) post_from_window('r');
  });
  rt::sleep_ms(-1);
  // Read before done is set, so a rescue post cannot add to the count.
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
  // Reset so that only the second wait's flag tests are counted.
  log_->locks = 0;
  // The window thread posts only once the sleep has polled twice more.
  std::thread window([] {
    while (log_->locks < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This post comes only after two tests of the second wait have seen the flag clear.
    post_from_window('b');
  });
  rt::sleep_ms(-1);
  const int tests = log_->locks;
  window.join();
  // At least two tests before the post and one that sees 'b'; if 'a' had ended the wait, there
  // would be only one.
  EXPECT_GE(tests, 3) << "'a' is still buffered but must not end the second wait";
  EXPECT_EQ(gfx::take_key(), 'a');
  EXPECT_EQ(gfx::take_key(), 'b');
}

// Keys posted while the sleep holds the lock for its test number `at`.
int post_at = 0;
// log_unlock calls this with the count after the increment, which starts at 1, so post_at = 0
// never posts. The key arrives while the sleep still holds the lock for that test.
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
  // Positive sleeps pause in 50 ms steps with one flag test between steps. A key posted during
  // test k comes after that test has read the flag, so test k + 1 ends the sleep. For 120 ms with
  // the key at test 2, only the final 20 ms is left and no further test happens.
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
    // 5 ms of slack for timer granularity; at_least_ms is only a lower bound.
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.at_least_ms - 5)) << c.milliseconds;
    // Clears the key and flag so the next case starts with no key.
    drain_keys();
  }
}

TEST_F(GraphicsSleep, ShortZeroAndNegativeSleepsIgnoreKeys) {
  open(8, 8, 32);
  post_from_window('z');
  // Sleeps of 99 ms or less, zero, and negative values other than -1 never take the lock, so the
  // waiting key is ignored; elapsed time is checked only for positive values.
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
  // No sleep in the loop cleared the flag set by 'z'.
  EXPECT_EQ(gfx::take_key_hit(), 1) << "the flag is still set";
}

// ------------------------------------------------------------------ keyboard

using KeyHooks = GraphicsMode;

// Copies the text before release_if_temporary, which may free it.
std::string text_of(rt::Text text) {
  std::string s(rt::view(text));
  rt::release_if_temporary(text);
  return s;
}

TEST_F(KeyHooks, KeyAsTextForEachKindOfCode) {
  open(8, 8, 32);
  EXPECT_EQ(text_of(rt::key_text()), "");
  struct Case {
    int32_t code;
    std::string text;
  };
  // A plain character gives one byte, a negative code gives its low byte (-3 gives 0xFD), and an
  // extended code such as 0x3BFF gives two bytes, 0xFF and then the high byte 0x3B.
  for (const Case& c :
       {Case{'q', "q"}, Case{-3, "\xFD"}, Case{0x3BFF, "\xFF\x3B"}, Case{0x6BFF, "\xFF\x6B"}}) {
    gfx::post_key(c.code);
    EXPECT_EQ(text_of(rt::key_text()), c.text) << c.code;
  }
  // Each key_text call took one key, so none is left.
  EXPECT_EQ(rt::key_waiting(), 0);
}

TEST_F(KeyHooks, WaitForAKeyPollsUntilTheWindowPostsOne) {
  open(8, 8, 32);
  std::thread window([] {
    while (log_->locks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    post_from_window(-2);  // character 254, sign-extended
  });
  // The key comes back as 254, not as -2.
  const int32_t code = rt::wait_key();
  window.join();
  EXPECT_EQ(code, 254);
  EXPECT_EQ(rt::key_waiting(), 0);
}

TEST_F(KeyHooks, ReadLineEditsAndEchoes) {
  open(64, 32, 32);
  for (int32_t code :
       {int32_t{'a'}, int32_t{'b'}, 0x48FF, int32_t{'\b'}, int32_t{'c'}, int32_t{'\r'}})
    gfx::post_key(code);
  // With 0x48FF between 'b' and the backspace, only 'a' and 'c' remain. INPUT_QUESTION_MARK adds
  // "? " after the prompt, and the echo leaves the cell after "ac" blank.
  EXPECT_EQ(text_of(rt::line_input(rt::literal("N"), rt::INPUT_QUESTION_MARK)), "ac");
  std::string shown;
  for (int32_t column = 1; column <= 6; ++column)
    shown += static_cast<char>(rt::screen_char(1, column, 0));
  EXPECT_EQ(shown, "N? ac ");
  EXPECT_EQ(rt::text_row(), 2) << "Enter moved to the next row";
}

// ------------------------------------------------------------------------ text

using TextHooks = GraphicsMode;

// Reads every column of one row through screen_char mode 0, using the column count from text_size.
std::string row_text(int32_t row) {
  int32_t columns = 0;
  rt::text_size(&columns, nullptr);
  std::string s;
  for (int32_t column = 1; column <= columns; ++column)
    s += static_cast<char>(rt::screen_char(row, column, 0));
  return s;
}

TEST_F(TextHooks, SizeComesFromTheGridAndLocateClampsIntoIt) {
  open(100, 30, 32);
  int32_t columns = 0, rows = 0;
  rt::text_size(&columns, &rows);
  // 8-pixel cells with integer division: 100 / 8 = 12 columns, 30 / 8 = 3 rows.
  EXPECT_EQ(columns, 12);
  EXPECT_EQ(rows, 3);
  struct Case {
    int32_t row, column, result;
  };
  // locate returns row * 256 + column. A value below 1 keeps the current row or column (row 0
  // stays 2, column -1 stays 7), and a value past the grid is clamped to its last row or column:
  // 9, 99 gives 3, 12.
  for (const Case& c : {Case{2, 5, 2 * 256 + 5}, Case{0, 7, 2 * 256 + 7}, Case{3, -1, 3 * 256 + 7},
                        Case{9, 99, 3 * 256 + 12}}) {
    EXPECT_EQ(rt::locate(c.row, c.column), c.result);
    int32_t column = 0, row = 0;
    rt::cursor_position(&column, &row);
    EXPECT_EQ(row * 256 + column, c.result);
  }
}

TEST_F(TextHooks, LocateSetsThePrintColumnForZones) {
  // 160 / 8 = 20 columns.
  open(160, 16, 32);  // 20 columns
  rt::locate(1, 5);
  rt::print(0, rt::literal("a"), rt::PRINT_NEXT_ZONE);
  // "a" is printed at column 5, and its zone runs to column 14, so printing resumes at 15.
  EXPECT_EQ(rt::text_column(), 15) << "the zone ends after 14 columns";
  EXPECT_EQ(row_text(1), "    a               ");
}

TEST_F(TextHooks, TheLastLineScrollsOnlyWhenMoreFollows) {
  // 32 / 8 = 4 columns and 24 / 8 = 3 rows.
  open(32, 24, 32);  // 4 x 3 cells
  rt::print(0, rt::literal("one"), rt::PRINT_NEWLINE);
  rt::print(0, rt::literal("two"), rt::PRINT_NEWLINE);
  rt::print(0, rt::literal("six"), rt::PRINT_NEWLINE);
  EXPECT_EQ(row_text(1), "one ");
  EXPECT_EQ(rt::text_row(), 3);
  // The newline after "six" left the cursor on row 3 without scrolling. This text scrolls once to
  // go on, and then wraps after four characters.
  rt::print(0, rt::literal("abcdef"), 0);  // wraps after four
  EXPECT_EQ(row_text(1), "six ");
  EXPECT_EQ(row_text(2), "abcd");
  EXPECT_EQ(row_text(3), "ef  ");

  rt::locate(3, 4);  // positioning cancels a pending scroll
  rt::print(0, rt::literal("Z"), 0);
  rt::locate(3, 1);
  rt::print(0, rt::literal("!"), 0);
  EXPECT_EQ(row_text(1), "six ");
  // Z fills column 4 of the last row without scrolling, and "!" overwrites 'e'.
  EXPECT_EQ(row_text(3), "!f Z");
}

TEST_F(TextHooks, ScrollMovesThePixelsUp) {
  open(16, 16, 8);  // 2 x 2 cells, one byte per pixel
  const uint8_t* page = gfx::screen_mode->pages[0];
  rt::print(0, rt::literal("A"), rt::PRINT_NEWLINE);
  rt::print(0, rt::literal("B"), rt::PRINT_NEWLINE);
  // At one byte per pixel and pitch 16, cell row 2 occupies bytes 128 to 255 of the page.
  const std::vector<uint8_t> second_row(page + 8 * 16, page + 16 * 16);
  rt::print(0, rt::literal("C"), 0);
  // After the scroll, the top eight pixel rows hold what the second row held before.
  EXPECT_EQ(std::vector<uint8_t>(page, page + 8 * 16), second_row);
  EXPECT_EQ(row_text(1), "B ");
  EXPECT_EQ(row_text(2), "C ");
}

TEST_F(TextHooks, TextSizeChangesOnlyToAFontCell) {
  open(64, 32, 32);  // 8 x 4 cells of 8 x 8
  rt::print(0, rt::literal("x"), 0);
  struct Case {
    int32_t columns, rows;
    int32_t previous;
    int32_t font_height, new_columns, new_rows;
  };
  // The previous size comes back as columns + rows * 65536, and a zero argument keeps that
  // dimension. Two rows in 32 pixels need a 16-high cell, which exists. Three rows need 32 / 3,
  // and 16 columns in 64 pixels need a 4-wide cell; neither exists, so both are refused.
  const Case cases[] = {
      {0, 2, 8 + 4 * 65536, 16, 8, 2},   // 8 x 16
      {0, 3, 8 + 2 * 65536, 16, 8, 2},   // 32 / 3 is no font: refused
      {16, 0, 8 + 2 * 65536, 16, 8, 2},  // 4 wide: refused
      {8, 4, 8 + 2 * 65536, 8, 8, 4},    // back to 8 x 8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::set_text_size(c.columns, c.rows), c.previous) << c.columns << "x" << c.rows;
    int32_t columns = 0, rows = 0;
    rt::text_size(&columns, &rows);
    EXPECT_EQ(columns, c.new_columns);
    EXPECT_EQ(rows, c.new_rows);
    EXPECT_EQ(gfx::screen_mode->font->cell_height, c.font_height);
  }
  // The 'x' printed before is gone after the accepted changes.
  EXPECT_EQ(rt::screen_char(1, 1, 0), ' ') << "an accepted change clears the screen";
}

// Every page gets a grid of the new size, however many pages the mode has.
TEST_F(TextHooks, TextSizeChangesOnEveryPageOfAManyPagedMode) {
  // Seventy pages, so the grid change is checked far past page 0.
  open(64, 32, 32, 70);
  // Returns the size before the change: 8 columns and 4 rows.
  EXPECT_EQ(rt::set_text_size(0, 2), 8 + 4 * 65536);
  int32_t columns = 0, rows = 0;
  rt::text_size(&columns, &rows);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(gfx::screen_mode->font->cell_height, 16);
  // The last page's grid is the new size: a copy of page 0's grid into it
  // stays inside it.
  EXPECT_EQ(rt::copy_page(0, 69), 0);
}

// A grid of 32,768 rows or more: the previous size comes back as the sum
// taken modulo 2^32, not an overflow.
TEST_F(TextHooks, PreviousSizeOfATallGridWraps) {
  // 32768 rows of 8-pixel cells and a single column.
  ASSERT_EQ(test_drivers::open_memory_mode(8, 8 * 32768, 8), 0);
  // 32768 << 16 is 2^31, so the sum does not fit a positive int32_t and reads back negative.
  EXPECT_EQ(rt::set_text_size(0, 0), static_cast<int32_t>(1u + (32768u << 16)));
}

TEST_F(TextHooks, ColoursAreConvertedAndCellsRememberThem) {
  open(16, 8, 16);
  uint32_t old_fg = 0, old_bg = 1;
  // The returned old colours are the previous values in the 16-bit mode's own form: 0xFFFF for
  // foreground and 0 for background.
  EXPECT_EQ(rt::set_colours(0xFFFF8040, 0xFF000080, rt::SET_FOREGROUND | rt::SET_BACKGROUND,
                            &old_fg, &old_bg),
            0);
  EXPECT_EQ(old_fg, 0xFFFFu);
  EXPECT_EQ(old_bg, 0u);
  rt::print(0, rt::literal("c"), 0);
  // Mode 1 gives the cell's foreground and mode 2 its background in 5-6-5 form: 0xFF8040 becomes
  // 31 << 11 | 32 << 5 | 8 = 0xFC08, and 0x000080 becomes 16 = 0x0010.
  EXPECT_EQ(rt::screen_char(1, 1, 1), 0xFC08);
  EXPECT_EQ(rt::screen_char(1, 1, 2), 0x0010);
  EXPECT_EQ(rt::screen_char(2, 1, 0), -1) << "outside the grid";
  rt::set_colours(0, 0x1234, rt::SET_BACKGROUND, nullptr, nullptr);
  rt::clear_screen(rt::CLEAR_ALL);
  uint16_t pixel;
  // The last two bytes before 8 * pitch are the final pixel of pixel row 7, the bottom-right
  // corner.
  std::memcpy(&pixel, gfx::screen_mode->pages[0] + 8 * gfx::screen_mode->pitch - 2, 2);
  EXPECT_EQ(pixel, gfx::convert_colour(2, 0x1234));
  EXPECT_EQ(rt::screen_char(1, 1, 0), ' ');
  EXPECT_EQ(rt::text_column(), 1);
}

// ---------------------------------------------------------------------- mouse

using MouseHooks = GraphicsMode;

TEST_F(MouseHooks, ReadsTheDriverUnderTheLock) {
  open(8, 8, 32);
  // In order, these are x, y, wheel, buttons and clip.
  log_->mouse = {3, 4, -1, 2, 1};
  int32_t x = 0, y = 0, wheel = 0, buttons = 0, clip = 0;
  EXPECT_EQ(rt::get_mouse(&x, &y, &wheel, &buttons, &clip), 0);
  EXPECT_EQ((std::array<int32_t, 5>{x, y, wheel, buttons, clip}), log_->mouse);
  // A lock_count of 1 inside the driver call shows that the hook took the lock around it.
  EXPECT_EQ(log_->locks_during_mouse, 1);
  EXPECT_EQ(rt::get_mouse(&x, &y, nullptr, nullptr, nullptr), 0) << "the last three may be omitted";

  log_->mouse_result = 1;  // no known position
  EXPECT_EQ(rt::get_mouse(&x, &y, &wheel, &buttons, &clip), 1);
  // On failure, every output is set to -1, the error is recorded, and the lock is released.
  EXPECT_EQ(rt::error_context.error, 1);
  EXPECT_EQ((std::array<int32_t, 5>{x, y, wheel, buttons, clip}),
            (std::array<int32_t, 5>{-1, -1, -1, -1, -1}));
  EXPECT_EQ(gfx::screen_mode->lock_count, 0);
}

TEST_F(MouseHooks, SetPassesItsArgumentsAndNeedsASlot) {
  open(8, 8, 32);
  EXPECT_EQ(rt::set_mouse(5, 6, 1, 0), 0);
  ASSERT_EQ(log_->set_mouse.size(), 1u);
  EXPECT_EQ(log_->set_mouse[0], (std::array<int32_t, 4>{5, 6, 1, 0}));
  EXPECT_EQ(log_->locks_during_mouse, 1);

  gfx::screen_mode->driver = &gfx::null_driver;  // no mouse slots
  EXPECT_EQ(rt::set_mouse(5, 6, 1, 0), 1);
  int32_t x = 0, y = 0;
  EXPECT_EQ(rt::get_mouse(&x, &y, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}

// ---------------------------------------------------------------------- ports

using PalettePorts = GraphicsMode;

TEST_F(PalettePorts, WritesAndReadsSixBitChannelsOfTheFullPalette) {
  open(8, 8, 8);
  // The write index is masked to the palette size, so 0x105 selects entry 5 of 256.
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, 0x105), 0);  // index 5
  // Six channels fill two entries, because the index moves on after each red, green and blue
  // triple.
  for (int32_t channel : {63, 0, 63, 1, 2, 3})
    EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_DATA, channel), 0);
  EXPECT_EQ(gfx::screen_mode->palette[5], 0xFF00FFu);
  EXPECT_EQ(gfx::screen_mode->palette[6], 0x0C0804u) << "the index moved on: 1, 2, 3 scaled";

  // Reading from entry 5 returns the same six 6-bit values that were written.
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_READ_INDEX, 5), 0);
  std::vector<int32_t> read;
  for (int i = 0; i < 6; ++i) read.push_back(rt::read_port(gfx::PORT_PALETTE_DATA));
  EXPECT_EQ(read, (std::vector<int32_t>{63, 0, 63, 1, 2, 3}));
  // Other port numbers are rejected with -1.
  EXPECT_EQ(rt::write_port(0x3C6, 0), -1);
  EXPECT_EQ(rt::read_port(0x3C8), -1);
}

TEST_F(PalettePorts, ASmallerPaletteGoesThroughTheColourMap) {
  open(8, 8, 4);
  gfx::ScreenMode& mode = *gfx::screen_mode;
  // A 64-entry palette. colour_map maps pixel values 0 to 15 to device entries, and here both 3
  // and 7 map to entry 41.
  mode.default_palette = &gfx::builtin_palettes[2];  // 64 entries
  for (int p = 0; p < 16; ++p) mode.colour_map[p] = static_cast<uint8_t>(p);
  mode.colour_map[3] = 41;
  mode.colour_map[7] = 41;
  // Clears the dirty flags so the test can see the palette write mark every row.
  std::memset(mode.dirty, 0, 8);

  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, 0xE9), 0);  // 233 AND 63 = 41
  for (int32_t channel : {10, 20, 0x7F}) rt::write_port(gfx::PORT_PALETTE_DATA, channel);
  const uint32_t colour = 40 | 80 << 8 | 252 << 16;
  // The device entry changes, and so does every pixel value mapped to it. The driver gets one
  // set_palette call for each such pixel value, while unmapped value 4 is untouched.
  EXPECT_EQ(mode.device_palette[41], colour);
  EXPECT_EQ(mode.palette[3], colour);
  EXPECT_EQ(mode.palette[7], colour);
  EXPECT_NE(mode.palette[4], colour);
  EXPECT_EQ(log_->palette,
            (std::vector<std::array<int32_t, 4>>{{3, 40, 80, 252}, {7, 40, 80, 252}}));
  // Every row is marked for redraw, and the lock is released again.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(mode.dirty[y], 1);
  EXPECT_EQ(mode.lock_count, 0);
}

// A freshly opened mode with a small default palette maps every pixel value
// below 16 to the device entry of the same number: a colour written to an
// entry through the port shows on that pixel value alone.
TEST_F(PalettePorts, AFreshModeMapsPixelValuesToTheirOwnEntries) {
  const struct {
    int32_t palette_index, depth, entry;
  } cases[] = {{0, 1, 1}, {1, 4, 9}, {2, 4, 13}, {2, 8, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.palette_index);
    ASSERT_EQ(gfx::set_screen_mode(-1, 8, 8, c.depth, 1, 1, 0, c.palette_index, 0, -1, 1, 1), 0);
    gfx::screen_mode->driver = &LOGGING_DRIVER;
    log_->palette.clear();
    // A snapshot of the first 16 entries; only the written entry may differ afterwards.
    std::vector<uint32_t> before(gfx::screen_mode->palette, gfx::screen_mode->palette + 16);

    EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, c.entry), 0);
    for (int32_t channel : {1, 2, 3}) rt::write_port(gfx::PORT_PALETTE_DATA, channel);
    const uint32_t colour = 4 | 8 << 8 | 12 << 16;
    before[static_cast<size_t>(c.entry)] = colour;
    EXPECT_EQ(std::vector<uint32_t>(gfx::screen_mode->palette, gfx::screen_mode->palette + 16),
              before);
    // The driver gets exactly one call, for the pixel value with the same number as the entry.
    EXPECT_EQ(log_->palette, (std::vector<std::array<int32_t, 4>>{{c.entry, 4, 8, 12}}));
    gfx::screen_mode->driver = &gfx::null_driver;
  }
}

TEST_F(PalettePorts, StatusPortWaitsForTheRetraceAtAnyDepth) {
  for (int32_t depth : {8, 32}) {
    open(8, 8, depth);
    log_->vsyncs = 0;
    // The port reads 8 and waits once through the driver's wait_vsync.
    EXPECT_EQ(rt::read_port(gfx::PORT_INPUT_STATUS), 8);
    EXPECT_EQ(log_->vsyncs, 1);
    gfx::screen_mode->driver = &gfx::null_driver;  // no wait_vsync slot
    // Without a wait_vsync slot, the port still reads 8.
    EXPECT_EQ(rt::read_port(gfx::PORT_INPUT_STATUS), 8);
  }
}

TEST_F(PalettePorts, TrueColourModesHaveNoPalettePorts) {
  open(8, 8, 32);
  // In a 32-bit mode the palette ports return -1 and never reach the driver.
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_WRITE_INDEX, 1), -1);
  EXPECT_EQ(rt::write_port(gfx::PORT_PALETTE_DATA, 1), -1);
  EXPECT_EQ(rt::read_port(gfx::PORT_PALETTE_DATA), -1);
  EXPECT_TRUE(log_->palette.empty());
}

// ---------------------------------------------------------------------- pages

using PageHooks = GraphicsMode;

TEST_F(PageHooks, CopyAndChooseWithinThePages) {
  open(16, 8, 32, 2);
  rt::print(0, rt::literal("p"), 0);
  gfx::ScreenMode& mode = *gfx::screen_mode;
  EXPECT_EQ(rt::copy_page(0, 1), 0);
  EXPECT_EQ(std::memcmp(mode.pages[0], mode.pages[1], 8 * mode.pitch), 0);
  // Page 0 is the visible page, so copying into page 1 causes no flip.
  EXPECT_EQ(log_->flips, 0) << "page 1 is not shown";

  // The first argument sets the work page and the second the visible page; both are page 1 here.
  EXPECT_EQ(rt::set_pages(1, 1), 0);
  EXPECT_EQ(mode.visible_buffer, mode.pages[1]);
  EXPECT_EQ(gfx::get_draw_context()->work_page, 1);
  EXPECT_EQ(rt::screen_char(1, 1, 0), 'p') << "the copy took the text grid along";
  rt::clear_screen(rt::CLEAR_ALL);
  EXPECT_NE(std::memcmp(mode.pages[0], mode.pages[1], 8 * mode.pitch), 0)
      << "drawing goes to page 1";

  // Copying into the visible page 1 flips once and polls events once.
  EXPECT_EQ(rt::copy_page(0, 1), 0);
  EXPECT_EQ(log_->flips, 1);
  EXPECT_EQ(log_->polls, 1);
  // Page 2 does not exist and -1 is not a page, so each copy returns 1.
  for (auto pages : {std::array<int32_t, 2>{2, 0}, {0, 2}, {-1, 0}})
    EXPECT_EQ(rt::copy_page(pages[0], pages[1]), 1);
  EXPECT_EQ(rt::set_pages(2, 0), 1);
  // A negative work page keeps the current one, while the visible page changes to 0.
  EXPECT_EQ(rt::set_pages(-1, 0), 0) << "negative leaves the work page";
  EXPECT_EQ(mode.visible_page, 0);
}

}  // namespace
