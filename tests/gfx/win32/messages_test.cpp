// The window procedure, exercised on a real window: the test thread owns a
// window of its own whose procedure is the graphics window's, over a mode
// kept in memory, so messages sent to it are handled on this thread with the
// keyboard state the test sets.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/draw.h"
#include "gfx/driver.h"
#include "gfx/events.h"
#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "runtime/text.h"

namespace gfx {
void close_screen();  // the runtime's exit hook: closes the open mode
}

namespace {

using gfx::InputEvent;
using namespace gfx::win32;

constexpr int32_t MODE_WIDTH = 64;
constexpr int32_t MODE_HEIGHT = 48;
constexpr int WINDOW_X = 400, WINDOW_Y = 300;
// The 200 x 150 client area exceeds the 64 x 48 mode, so with line repeat 1, display rows 48 to
// 149 lie below the picture.
constexpr int CLIENT_WIDTH = 200, CLIENT_HEIGHT = 150;

// How long a message posted to the window thread may take to be handled
// before the test gives up: far beyond any normal delay.
constexpr DWORD HANDLING_LIMIT_MS = 20000;

// Messages that reached the procedure while a test listens, sent ones
// included (default processing sends WM_SYSCOMMAND and WM_CLOSE).
std::vector<UINT> seen;
// True only from the end of SetUp to the start of TearDown, so messages from creating and
// destroying the window are not recorded.
bool listening = false;
int paint_calls = 0;

// Records the message, then passes every message on to the graphics window's procedure. seen
// therefore lists exactly what reached it, including messages that default processing sends back
// into the window.
LRESULT CALLBACK listening_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (listening) seen.push_back(message);
  return handle_window_message(window, message, wparam, lparam);
}

// Each repaint the procedure asks of the presenter adds one; tests reset the count before checking
// it.
void count_paint() { ++paint_calls; }
// A presenter that only counts its repaints.
const WindowPresenter COUNTING_PAINTS = {.paint = count_paint};

// Registers the class on the first call only. If registration fails, atom stays 0 and the next
// call tries again; meanwhile CreateWindowExA fails on the unknown name, which SetUp asserts
// against. CS_DBLCLKS lets real double clicks arrive as double-click messages.
const char* class_name() {
  static ATOM atom = 0;
  if (!atom) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = listening_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.lpszClassName = "brindle_messages_test";
    window_class.style = CS_DBLCLKS;
    atom = RegisterClassA(&window_class);
  }
  return "brindle_messages_test";
}

// Builds lParam in the platform's layout: repeat count in bits 0 to 15, scan code in 16 to 23,
// extended flag in 24, Alt context in 29, previous state in 30 and transition in 31. A release
// also sets bit 30, since the key was down before. For example, key_data(72, true) is 0x01480001.
LPARAM key_data(int32_t scan_code, bool extended, int32_t repeat = 1, bool alt = false,
                bool was_down = false, bool released = false) {
  uint32_t data =
      static_cast<uint32_t>(repeat & 0xFFFF) | (static_cast<uint32_t>(scan_code & 0xFF) << 16);
  if (extended) data |= 1u << 24;
  if (alt) data |= 1u << 29;
  if (was_down || released) data |= 1u << 30;
  if (released) data |= 1u << 31;
  return static_cast<LPARAM>(data);
}

// Drains the whole event queue, so each call leaves it empty for the next check.
std::vector<InputEvent> take_events() {
  std::vector<InputEvent> events;
  InputEvent event;
  while (gfx::take_event(&event)) events.push_back(event);
  return events;
}

std::vector<int32_t> take_keys() {
  std::vector<int32_t> keys;
  while (gfx::key_buffered()) keys.push_back(gfx::take_key());
  return keys;
}

std::vector<int32_t> kinds(const std::vector<InputEvent>& events) {
  std::vector<int32_t> result;
  for (const InputEvent& event : events) result.push_back(event.kind);
  return result;
}

// Keys held down, by virtual key.
void hold_keys(std::initializer_list<int> virtual_keys) {
  // 0x80 is the down bit; every other key is up and every toggle, Num Lock included, is off.
  // SetKeyboardState changes this thread's keyboard state, which the procedure sees because sent
  // messages run on this thread.
  BYTE keyboard[256] = {};
  for (int key : virtual_keys) keyboard[key] = 0x80;
  SetKeyboardState(keyboard);
}

class WindowMessages : public ::testing::Test {
 protected:
  // Opens a 64 x 48 null-driver mode, then a real window sized so its client area is 200 x 150,
  // and points window_state at it as an active window. The title is set only when none exists yet.
  // Queues, seen and the paint count are cleared last, so nothing from creation leaks into a test,
  // and listening starts only after that.
  void SetUp() override {
    if (!gfx::current_title()) gfx::set_title(rt::literal("messages"));
    ASSERT_EQ(gfx::set_mode_by_size(MODE_WIDTH, MODE_HEIGHT, 32, 1, gfx::REQUEST_NULL_DRIVER, 0),
              0);
    ASSERT_NE(gfx::screen_mode, nullptr);
    RECT outer = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window = CreateWindowExA(0, class_name(), "messages", WS_OVERLAPPEDWINDOW, WINDOW_X, WINDOW_Y,
                             outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);

    // Replacing the whole state drops anything left by an earlier test.
    window_state = WindowState{};
    window_state.hwnd = window;
    // 0x601 is at least every oldest version the extra-button and wheel test checks, so those
    // messages are handled by default.
    window_state.version = 0x601;
    window_state.outer_width = outer.right - outer.left;
    window_state.outer_height = outer.bottom - outer.top;
    window_state.width = MODE_WIDTH;
    window_state.height = MODE_HEIGHT;
    window_state.is_active = 1;
    window_state.presenter = &COUNTING_PAINTS;
    pointer_state = PointerState{};
    pointer_state.cursor_visible = 1;
    pointer_state.last_screen_x = 0xFFFF;

    hold_keys({});
    take_events();
    take_keys();
    seen.clear();
    paint_calls = 0;
    listening = true;
  }

  // Listening stops first so destruction messages are not recorded. Capture and cursor clipping
  // are released because button tests leave capture set. The mode is closed last, after the state
  // that refers to this window is cleared.
  void TearDown() override {
    listening = false;
    if (window) DestroyWindow(window);
    ReleaseCapture();
    ClipCursor(nullptr);
    hold_keys({});
    free_character_buffers();
    window_state = WindowState{};
    pointer_state = PointerState{};
    gfx::close_screen();
  }

  // Sent from the owning thread, the message runs the procedure directly, so its effects are
  // visible as soon as this returns.
  LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageA(window, message, wparam, lparam);
  }

  POINT client_to_screen(int x, int y) {
    POINT point = {x, y};
    ClientToScreen(window, &point);
    return point;
  }

  // Puts the cursor at a client position (or outside the window) and makes
  // sure the platform reports it there.
  void put_cursor(int x, int y) {
    // The expectations follow where the platform reports the cursor, not only the coordinates in a
    // message. The real cursor is therefore moved and read back, and the test stops if the
    // platform does not put it there.
    const POINT target = client_to_screen(x, y);
    ASSERT_TRUE(SetCursorPos(target.x, target.y));
    POINT now{};
    ASSERT_TRUE(GetCursorPos(&now));
    ASSERT_EQ(now.x, target.x);
    ASSERT_EQ(now.y, target.y);
  }
  // The window sits at (400, 300), so (-150, -150) in client terms is above and left of it yet
  // still on screen.
  void put_cursor_outside() { put_cursor(-150, -150); }

  HWND window = nullptr;
};

// ---- keys ----

struct KeyCase {
  const char* name;
  UINT message;
  int virtual_key;
  int scan_code;
  bool extended;
  // Keys held down while the message is handled.
  std::initializer_list<int> held;
  int32_t repeat;
  bool was_down;
  int32_t kind;
  // field_scan and field_character are the expected field[0] and field[1] of the single event;
  // keys is the expected content of the key buffer.
  int32_t field_scan;
  int32_t field_character;
  std::vector<int32_t> keys;
};

// A letter's key press adds nothing to the key buffer, since letters come through WM_CHAR. Keys
// without a character add scan << 8 | 0xFF, so up arrow (72 = 0x48) gives 0x48FF once per repeat.
// Modifiers change the code, as with Ctrl+Right giving 0x74FF and Shift+F1 giving 0x54FF. Ctrl+A's
// character is 1, and right shift reports scan code 42 like left shift.
TEST_F(WindowMessages, KeyMessagesPostEventsAndExtendedKeyCodes) {
  const KeyCase cases[] = {
      {"letter a", WM_KEYDOWN, 'A', 30, false, {}, 1, false, gfx::EVENT_KEY_DOWN, 30, 'a', {}},
      {"shifted A",
       WM_KEYDOWN,
       'A',
       30,
       false,
       {VK_SHIFT, VK_LSHIFT},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       30,
       'A',
       {}},
      {"ctrl A",
       WM_KEYDOWN,
       'A',
       30,
       false,
       {VK_CONTROL, VK_LCONTROL},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       30,
       1,
       {}},
      {"held a repeats",
       WM_KEYDOWN,
       'A',
       30,
       false,
       {},
       1,
       true,
       gfx::EVENT_KEY_AUTOREPEAT,
       30,
       'a',
       {}},
      {"letter a released", WM_KEYUP, 'A', 30, false, {}, 1, false, gfx::EVENT_KEY_UP, 30, 'a', {}},
      {"up arrow", WM_KEYDOWN, VK_UP, 72, true, {}, 1, false, gfx::EVENT_KEY_DOWN, 72, 0, {0x48FF}},
      {"up arrow, three repeats",
       WM_KEYDOWN,
       VK_UP,
       72,
       true,
       {},
       3,
       true,
       gfx::EVENT_KEY_AUTOREPEAT,
       72,
       0,
       {0x48FF, 0x48FF, 0x48FF}},
      {"up arrow released", WM_KEYUP, VK_UP, 72, true, {}, 1, false, gfx::EVENT_KEY_UP, 72, 0, {}},
      {"keypad 8 without num lock",
       WM_KEYDOWN,
       VK_UP,
       72,
       false,
       {},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       72,
       0,
       {0x48FF}},
      {"ctrl right arrow",
       WM_KEYDOWN,
       VK_RIGHT,
       77,
       true,
       {VK_CONTROL, VK_RCONTROL},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       77,
       0,
       {0x74FF}},
      {"F1", WM_KEYDOWN, VK_F1, 59, false, {}, 1, false, gfx::EVENT_KEY_DOWN, 59, 0, {0x3BFF}},
      {"shift F1",
       WM_KEYDOWN,
       VK_F1,
       59,
       false,
       {VK_SHIFT},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       59,
       0,
       {0x54FF}},
      {"shift tab",
       WM_KEYDOWN,
       VK_TAB,
       15,
       false,
       {VK_SHIFT},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       15,
       0,
       {0x0FFF}},
      {"escape", WM_KEYDOWN, VK_ESCAPE, 1, false, {}, 1, false, gfx::EVENT_KEY_DOWN, 1, 27, {}},
      {"left shift",
       WM_KEYDOWN,
       VK_SHIFT,
       42,
       false,
       {VK_SHIFT},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       42,
       0,
       {}},
      {"right shift",
       WM_KEYDOWN,
       VK_SHIFT,
       54,
       false,
       {VK_SHIFT},
       1,
       false,
       gfx::EVENT_KEY_DOWN,
       42,
       0,
       {}},
      {"alt x",
       WM_SYSKEYDOWN,
       'X',
       45,
       false,
       {VK_MENU, VK_LMENU},
       1,
       false,
       gfx::EVENT_KEY_UP,
       45,
       0,
       {}},
  };
  // Keys are held before the send because the procedure reads the keyboard state while it handles
  // the message.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    hold_keys(c.held);
    // The Alt context bit goes with WM_SYSKEYDOWN only, and the release bits with WM_KEYUP only.
    const bool alt = c.message == WM_SYSKEYDOWN;
    send(c.message, c.virtual_key,
         key_data(c.scan_code, c.extended, c.repeat, alt, c.was_down, c.message == WM_KEYUP));
    const std::vector<InputEvent> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, c.kind);
    EXPECT_EQ(events[0].field[0], c.field_scan);
    EXPECT_EQ(events[0].field[1], c.field_character);
    EXPECT_EQ(take_keys(), c.keys);
  }
}

TEST_F(WindowMessages, KeypadKeysWithNumLockReportTheirScanCode) {
  // With Num Lock on the keypad keys arrive as their own virtual keys, typing
  // digits; the event names the keypad key's scan code.
  const struct {
    int virtual_key, scan_code;
    int32_t character;
  } cases[] = {{VK_NUMPAD8, 72, '8'}, {VK_NUMPAD0, 82, '0'}, {VK_NUMPAD4, 75, '4'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan_code);
    BYTE keyboard[256] = {};
    // 0x01 is the toggle bit: Num Lock is on but not held.
    keyboard[VK_NUMLOCK] = 0x01;
    SetKeyboardState(keyboard);
    send(WM_KEYDOWN, c.virtual_key, key_data(c.scan_code, false));
    const std::vector<InputEvent> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, gfx::EVENT_KEY_DOWN);
    EXPECT_EQ(events[0].field[0], c.scan_code);
    EXPECT_EQ(events[0].field[1], c.character);
    // No key code appears; the digit reaches the buffer only through WM_CHAR.
    EXPECT_TRUE(take_keys().empty());
  }
}

// A letter's key press posts the event, while its buffered key comes only from the character
// message, which posts no event of its own.
TEST_F(WindowMessages, TypedLetterArrivesThroughTheCharacterMessage) {
  send(WM_KEYDOWN, 'A', key_data(30, false));
  EXPECT_TRUE(take_keys().empty());
  send(WM_CHAR, 'a', key_data(30, false));
  EXPECT_EQ(take_keys(), std::vector<int32_t>{'a'});
  const std::vector<InputEvent> events = take_events();
  EXPECT_EQ(kinds(events), std::vector<int32_t>{gfx::EVENT_KEY_DOWN});
}

// Each swallowed message must return 0 and post no event. seen must hold just that message,
// meaning the procedure did not pass it to default processing, which would have sent further
// messages.
TEST_F(WindowMessages, SwallowedKeysPostNothingAndSkipDefaultProcessing) {
  const struct {
    const char* name;
    UINT message;
    int virtual_key, scan_code;
    std::initializer_list<int> held;
    std::vector<int32_t> keys;
  } cases[] = {
      {"alt F4", WM_SYSKEYDOWN, VK_F4, 62, {VK_MENU, VK_LMENU}, {}},
      {"F10", WM_SYSKEYDOWN, VK_F10, 68, {}, {}},
      {"alt", WM_SYSKEYDOWN, VK_MENU, 56, {VK_MENU, VK_LMENU}, {}},
      {"alt released", WM_KEYUP, VK_MENU, 56, {}, {}},
      // With Ctrl, F10 is an ordinary key press: its key code still counts,
      // only the event and the window menu are held back.
      {"ctrl F10", WM_KEYDOWN, VK_F10, 68, {VK_CONTROL, VK_LCONTROL}, {0x67FF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hold_keys(c.held);
    // Cleared per case so only messages from this send are compared.
    seen.clear();
    const LRESULT result =
        send(c.message, c.virtual_key, key_data(c.scan_code, false, 1, c.message == WM_SYSKEYDOWN));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(take_keys(), c.keys);
    // Default processing would turn Alt+F4 into a close command.
    EXPECT_EQ(seen, std::vector<UINT>{c.message});
    EXPECT_TRUE(IsWindow(window));
  }
}

// Releasing X with Alt held, with the transition and previous-state bits set, yields neither an
// event nor a key.
TEST_F(WindowMessages, ReleasingAnAltCombinationPostsNothing) {
  hold_keys({VK_MENU, VK_LMENU});
  send(WM_SYSKEYUP, 'X', key_data(45, false, 1, true, false, true));
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(take_keys().empty());
}

TEST_F(WindowMessages, AltEnterStartsTheSwitchWhichRefusesWithoutSwitching) {
  // The window may not switch: the switch only reports the tracked pointer
  // as gone, and the key posts nothing.
  window_state.flags = gfx::REQUEST_NO_SWITCH;
  // Tracked, so the refused switch has a pointer to report as left.
  pointer_state.pointer_tracked = 1;
  hold_keys({VK_MENU, VK_LMENU});
  EXPECT_EQ(send(WM_SYSKEYDOWN, VK_RETURN, key_data(28, false, 1, true)), 0);
  EXPECT_EQ(kinds(take_events()), std::vector<int32_t>{gfx::EVENT_POINTER_LEFT});
  EXPECT_TRUE(take_keys().empty());

  // Inactive, Alt+Enter is an ordinary Alt combination.
  window_state.is_active = 0;
  send(WM_SYSKEYDOWN, VK_RETURN, key_data(28, false, 1, true));
  const std::vector<InputEvent> events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, gfx::EVENT_KEY_UP);
  EXPECT_EQ(events[0].field[0], 28);
}

// ---- characters ----

TEST_F(WindowMessages, CharactersArriveInCodePage437) {
  // The expected bytes assume code page 1252 characters converted to code page 437, so other code
  // pages skip the test. Keys are signed bytes, so 0x82 becomes -126. A repeat count of n adds the
  // key n times, and a character above 0xFF adds nothing.
  if (GetACP() != 1252) GTEST_SKIP() << "expectations are for the Western ANSI code page";
  const struct {
    WPARAM typed;
    int32_t repeat;
    std::vector<int32_t> keys;
  } cases[] = {
      {'a', 1, {'a'}},
      {'Z', 2, {'Z', 'Z'}},
      {0xE9, 1, {static_cast<int8_t>(0x82)}},  // e acute
      {0xA3, 1, {static_cast<int8_t>(0x9C)}},  // pound sign
      {0xB0, 3, {static_cast<int8_t>(0xF8), static_cast<int8_t>(0xF8), static_cast<int8_t>(0xF8)}},
      {0x263A, 1, {}},  // beyond a byte: not a character of this window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(send(WM_CHAR, c.typed, key_data(0, false, c.repeat)), 0);
    EXPECT_EQ(take_keys(), c.keys);
    EXPECT_TRUE(take_events().empty());
  }
}

// The first character allocates both buffers with room for at least two elements. The second
// reuses them, so the pointers stay put; TearDown frees them through free_character_buffers.
TEST_F(WindowMessages, CharacterBuffersAreKeptBetweenMessages) {
  send(WM_CHAR, 'q', key_data(16, false));
  ASSERT_NE(character_buffers.wide, nullptr);
  ASSERT_NE(character_buffers.bytes, nullptr);
  EXPECT_GE(character_buffers.wide_capacity, 2);
  EXPECT_GE(character_buffers.bytes_capacity, 2);
  wchar_t* const wide = character_buffers.wide;
  char* const bytes = character_buffers.bytes;
  send(WM_CHAR, 'r', key_data(19, false));
  EXPECT_EQ(character_buffers.wide, wide);
  EXPECT_EQ(character_buffers.bytes, bytes);
  EXPECT_EQ(take_keys(), (std::vector<int32_t>{'q', 'r'}));
}

// ---- pointer ----

TEST_F(WindowMessages, MotionReportsScreenDeltasOnceTracked) {
  pointer_state.pointer_tracked = 1;
  put_cursor(10, 20);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
  EXPECT_TRUE(take_events().empty()) << "the first motion only learns the position";
  EXPECT_EQ(pointer_state.mouse_x, 10);
  EXPECT_EQ(pointer_state.mouse_y, 20);

  put_cursor(13, 18);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(13, 18));
  std::vector<InputEvent> events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, gfx::EVENT_POINTER_MOTION);
  EXPECT_EQ(events[0].field[0], 13);
  EXPECT_EQ(events[0].field[1], 18);
  EXPECT_EQ(events[0].field[2], 3);
  EXPECT_EQ(events[0].field[3], -2);

  send(WM_MOUSEMOVE, 0, MAKELPARAM(13, 18));
  EXPECT_TRUE(take_events().empty()) << "no movement, no event";

  // A captured pointer left of and above the window.
  put_cursor(-5, -7);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7));
  events = take_events();
  ASSERT_EQ(events.size(), 1u);
  // Negative positions arrive as 16-bit values, so -5 is 0xFFFB and -7 is 0xFFF9. The change from
  // (13, 18) is still signed: (-18, -25).
  EXPECT_EQ(events[0].field[0], 0xFFFB);
  EXPECT_EQ(events[0].field[1], 0xFFF9);
  EXPECT_EQ(events[0].field[2], -18);
  EXPECT_EQ(events[0].field[3], -25);
  EXPECT_EQ(pointer_state.mouse_x, 0xFFFB);

  // While inactive, the position is still recorded even though no event is posted.
  window_state.is_active = 0;
  put_cursor(30, 30);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
  EXPECT_TRUE(take_events().empty()) << "an inactive window reports no motion";
  EXPECT_EQ(pointer_state.mouse_x, 30);
}

// SetUp leaves the pointer untracked. The first motion of an active window posts ENTERED instead
// of motion and marks the pointer tracked and inside.
TEST_F(WindowMessages, FirstMotionOfAnActiveWindowEntersThePointer) {
  put_cursor(40, 40);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(40, 40));
  EXPECT_EQ(kinds(take_events()), std::vector<int32_t>{gfx::EVENT_POINTER_ENTERED});
  EXPECT_EQ(pointer_state.pointer_tracked, 1);
  EXPECT_EQ(pointer_state.pointer_inside, 1);

  // Moving on is motion now.
  put_cursor(41, 40);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(41, 40));
  EXPECT_EQ(kinds(take_events()), std::vector<int32_t>{gfx::EVENT_POINTER_MOTION});
}

// Two motions of an inactive window neither enter nor track the pointer.
TEST_F(WindowMessages, MotionOfAnInactiveWindowDoesNotEnter) {
  window_state.is_active = 0;
  put_cursor(40, 40);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(40, 40));
  put_cursor(45, 40);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(45, 40));
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(pointer_state.pointer_tracked, 0);
}

// While inactive, WM_MOUSELEAVE is ignored and tracking stays on. While active, it posts LEFT,
// ends tracking and returns 0.
TEST_F(WindowMessages, LeavingEndsTrackingOnlyWhileActive) {
  pointer_state.pointer_tracked = 1;
  window_state.is_active = 0;
  send(WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(pointer_state.pointer_tracked, 1);

  window_state.is_active = 1;
  EXPECT_EQ(send(WM_MOUSELEAVE, 0, 0), 0);
  EXPECT_EQ(kinds(take_events()), std::vector<int32_t>{gfx::EVENT_POINTER_LEFT});
  EXPECT_EQ(pointer_state.pointer_tracked, 0);
}

// Buttons are bits: left 1, right 2, middle 4, first extra 8, second extra 16.
// pointer_state.buttons follows the MK flags in wparam, so step 8, with both extra buttons held,
// gives 24, and field[0] names the message's button. The window holds the capture while any bit is
// set and releases it when the bits reach 0.
TEST_F(WindowMessages, ButtonsCollectBitsAndHoldTheCapture) {
  const struct {
    UINT message;
    WPARAM wparam;
    int32_t kind, field, buttons;
    bool captured;
  } steps[] = {
      {WM_LBUTTONDOWN, MK_LBUTTON, gfx::EVENT_BUTTON_DOWN, 1, 1, true},
      {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, gfx::EVENT_BUTTON_DOWN, 2, 3, true},
      {WM_LBUTTONUP, MK_RBUTTON, gfx::EVENT_BUTTON_UP, 1, 2, true},
      {WM_MBUTTONDBLCLK, MK_RBUTTON | MK_MBUTTON, gfx::EVENT_BUTTON_DOUBLE_CLICK, 4, 6, true},
      {WM_RBUTTONUP, MK_MBUTTON, gfx::EVENT_BUTTON_UP, 2, 4, true},
      {WM_MBUTTONUP, 0, gfx::EVENT_BUTTON_UP, 4, 0, false},
      {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), gfx::EVENT_BUTTON_DOWN, 8, 8, true},
      {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1 | MK_XBUTTON2, XBUTTON2), gfx::EVENT_BUTTON_DOWN, 16,
       24, true},
      {WM_LBUTTONDBLCLK, MAKEWPARAM(MK_LBUTTON | MK_XBUTTON1 | MK_XBUTTON2, 0),
       gfx::EVENT_BUTTON_DOUBLE_CLICK, 1, 25, true},
      {WM_XBUTTONUP, MAKEWPARAM(MK_LBUTTON | MK_XBUTTON1, XBUTTON2), gfx::EVENT_BUTTON_UP, 16, 9,
       true},
      {WM_LBUTTONUP, MAKEWPARAM(MK_XBUTTON1, 0), gfx::EVENT_BUTTON_UP, 1, 8, true},
      {WM_XBUTTONDBLCLK, MAKEWPARAM(MK_XBUTTON1 | MK_XBUTTON2, XBUTTON2),
       gfx::EVENT_BUTTON_DOUBLE_CLICK, 16, 24, true},
      {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), gfx::EVENT_BUTTON_UP, 24, 0, false},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    send(s.message, s.wparam, MAKELPARAM(5, 5));
    const std::vector<InputEvent> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, s.kind);
    EXPECT_EQ(events[0].field[0], s.field);
    EXPECT_EQ(pointer_state.buttons, s.buttons);
    EXPECT_EQ(GetCapture() == window, s.captured);
  }
}

// Below a message's oldest version, the message is ignored and changes no state; at that version
// it posts one event. Buttons start at 8 so any change shows, and the capture taken by a button
// press is released each round.
TEST_F(WindowMessages, ExtraButtonsAndWheelsNeedANewEnoughPlatform) {
  const struct {
    UINT message;
    WPARAM wparam;
    int32_t oldest_version;
  } cases[] = {
      {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), 0x500},
      {WM_XBUTTONDBLCLK, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), 0x500},
      {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0x500},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0x40A},
      {0x020E /* horizontal wheel */, MAKEWPARAM(0, WHEEL_DELTA), 0x500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    pointer_state.buttons = 8;
    pointer_state.wheel = 0;
    pointer_state.hwheel = 0;
    window_state.version = c.oldest_version - 1;
    send(c.message, c.wparam, 0);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(pointer_state.buttons, 8);
    EXPECT_EQ(pointer_state.wheel, 0);
    EXPECT_EQ(pointer_state.hwheel, 0);
    window_state.version = c.oldest_version;
    send(c.message, c.wparam, 0);
    EXPECT_EQ(take_events().size(), 1u);
    ReleaseCapture();
  }
}

// Each message moves the position one notch in the direction of its delta's sign, whatever the
// delta's size. Deltas of 1 and 5 * WHEEL_DELTA count one like WHEEL_DELTA, and -30 counts -1.
// field[0] is that wheel's running position.
TEST_F(WindowMessages, WheelStepsCountNotchesWhateverTheDelta) {
  const struct {
    UINT message;
    int delta;
    int32_t kind, position;
  } steps[] = {
      {WM_MOUSEWHEEL, WHEEL_DELTA, gfx::EVENT_WHEEL_STEP, 1},
      {WM_MOUSEWHEEL, 1, gfx::EVENT_WHEEL_STEP, 2},
      {WM_MOUSEWHEEL, 5 * WHEEL_DELTA, gfx::EVENT_WHEEL_STEP, 3},
      {WM_MOUSEWHEEL, -WHEEL_DELTA, gfx::EVENT_WHEEL_STEP, 2},
      {0x020E, -30, gfx::EVENT_HWHEEL_STEP, -1},
      {0x020E, WHEEL_DELTA, gfx::EVENT_HWHEEL_STEP, 0},
      {0x020E, WHEEL_DELTA, gfx::EVENT_HWHEEL_STEP, 1},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    // The delta goes in the high word of wparam as a signed 16-bit value, with MK_SHIFT in the low
    // word.
    send(s.message, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(static_cast<int16_t>(s.delta))), 0);
    const std::vector<InputEvent> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, s.kind);
    EXPECT_EQ(events[0].field[0], s.position);
  }
  EXPECT_EQ(pointer_state.wheel, 2);
  EXPECT_EQ(pointer_state.hwheel, 1);
}

// ---- activation ----

TEST_F(WindowMessages, ActivationForgetsKeysAndButtonsAndRedrawsEverything) {
  const struct {
    const char* name;
    WPARAM wparam;
    int32_t active;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"activated", MAKEWPARAM(WA_ACTIVE, 0), 1, {gfx::EVENT_FOCUS_GAINED}},
      {"clicked active", MAKEWPARAM(WA_CLICKACTIVE, 0), 1, {gfx::EVENT_FOCUS_GAINED}},
      {"deactivated", MAKEWPARAM(WA_INACTIVE, 0), 0, {gfx::EVENT_FOCUS_LOST}},
      {"deactivated while minimized", MAKEWPARAM(WA_INACTIVE, 1), 0, {gfx::EVENT_FOCUS_LOST}},
      {"activated while minimized", MAKEWPARAM(WA_ACTIVE, 1), 0, {}},
  };
  put_cursor_outside();
  gfx::ScreenMode* mode = gfx::screen_mode;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Key state is filled with 1 and buttons set to 5 so the clearing shows.
    std::memset(mode->key_state, 1, gfx::KEY_STATE_SIZE);
    std::memset(mode->dirty, 0, MODE_HEIGHT);
    pointer_state.buttons = 5;
    // Starts in the opposite state from the expected result.
    window_state.is_active = 1 - c.active;
    EXPECT_EQ(send(WM_ACTIVATE, c.wparam, 0), 0);
    EXPECT_EQ(window_state.is_active, c.active);
    EXPECT_EQ(kinds(take_events()), c.kinds);
    EXPECT_EQ(pointer_state.buttons, 0);
    for (int32_t s = 0; s < gfx::KEY_STATE_SIZE; ++s) ASSERT_EQ(mode->key_state[s], 0) << s;
    for (int32_t line = 0; line < MODE_HEIGHT; ++line) ASSERT_EQ(mode->dirty[line], 1) << line;
  }
}

// Activation with the cursor over the client posts FOCUS_GAINED, then ENTERED, and starts
// tracking.
TEST_F(WindowMessages, ActivationWithThePointerInsideEntersIt) {
  window_state.is_active = 0;
  put_cursor(20, 20);
  EXPECT_EQ(send(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0), 0);
  EXPECT_EQ(kinds(take_events()),
            (std::vector<int32_t>{gfx::EVENT_FOCUS_GAINED, gfx::EVENT_POINTER_ENTERED}));
  EXPECT_EQ(pointer_state.pointer_tracked, 1);

  // Losing the focus reports the pointer as gone first.
  EXPECT_EQ(send(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0), 0);
  EXPECT_EQ(kinds(take_events()),
            (std::vector<int32_t>{gfx::EVENT_POINTER_LEFT, gfx::EVENT_FOCUS_LOST}));
  EXPECT_EQ(pointer_state.pointer_tracked, 0);
  EXPECT_FALSE(KillTimer(window, 2)) << "the leave check stops with the tracking";
}

// ---- window ----

TEST_F(WindowMessages, CloseButtonAsksTheProgramAndKeepsTheWindow) {
  EXPECT_EQ(send(WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(take_keys(), std::vector<int32_t>{gfx::KEY_CLOSE_WINDOW});
  EXPECT_EQ(kinds(take_events()), std::vector<int32_t>{gfx::EVENT_CLOSE_REQUESTED});
  EXPECT_EQ(gfx::take_key_hit(), 0) << "taking the key cleared the hit flag";
  send(WM_CLOSE, 0, 0);
  EXPECT_EQ(gfx::take_key_hit(), 1);
}

TEST_F(WindowMessages, PaintMarksTheUpdatedLinesAndRedraws) {
  gfx::ScreenMode* mode = gfx::screen_mode;
  std::memset(mode->dirty, 0, MODE_HEIGHT);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  std::memset(mode->dirty, 0, MODE_HEIGHT);
  paint_calls = 0;

  RECT area = {0, 10, 30, 20};
  InvalidateRect(window, &area, FALSE);
  UpdateWindow(window);
  EXPECT_EQ(paint_calls, 1);
  for (int32_t line = 0; line < MODE_HEIGHT; ++line)
    EXPECT_EQ(mode->dirty[line], line >= 10 && line < 20 ? 1 : 0) << line;

  // Rows below the picture mark nothing beyond it.
  std::memset(mode->dirty, 0, MODE_HEIGHT);
  // Rows 58 to 149 lie below the 48 lines: the paint still runs but marks nothing.
  area = {0, MODE_HEIGHT + 10, 30, CLIENT_HEIGHT};
  InvalidateRect(window, &area, FALSE);
  UpdateWindow(window);
  EXPECT_EQ(paint_calls, 2);
  for (int32_t line = 0; line < MODE_HEIGHT; ++line) EXPECT_EQ(mode->dirty[line], 0) << line;
}

TEST_F(WindowMessages, PaintMarksTheFramebufferLinesUnderTheDamageForEveryLineRepeat) {
  // Each framebuffer line fills line_repeat display lines; the damaged rows
  // are display rows. Exactly the lines whose display lines meet them.
  const struct {
    // Framebuffer line L covers display rows L * repeat to L * repeat + repeat - 1. Rows top to
    // bottom - 1 therefore mark lines top / repeat to (bottom - 1) / repeat: repeat 3 with rows 10
    // to 20 gives 3 to 6, and repeat 4 with rows 0 to 144 gives 0 to 35.
    int32_t repeat, top, bottom, first, last;
  } cases[] = {
      {1, 10, 20, 10, 19}, {2, 10, 20, 5, 9}, {2, 11, 21, 5, 10}, {3, 10, 20, 3, 6},
      {3, 0, 1, 0, 0},     {4, 7, 9, 1, 2},   {4, 0, 144, 0, 35}, {5, 149, 150, 29, 29},
  };
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "line_repeat " << c.repeat << ", rows " << c.top << "-" << c.bottom);
    // The lines fill the client height, for example 150 / 4 = 37 lines at repeat 4.
    const int32_t lines = CLIENT_HEIGHT / c.repeat;
    ASSERT_EQ(gfx::set_screen_mode(-1, MODE_WIDTH, lines, 32, c.repeat, 1, 0, 3, 0,
                                   gfx::REQUEST_NULL_DRIVER, 8, lines / 8),
              0);
    gfx::ScreenMode* mode = gfx::screen_mode;
    // lines * repeat bytes are cleared before the invalidation.
    std::memset(mode->dirty, 0, static_cast<size_t>(lines * c.repeat));
    RECT area = {0, c.top, 30, c.bottom};
    InvalidateRect(window, &area, FALSE);
    UpdateWindow(window);
    for (int32_t line = 0; line < lines; ++line)
      EXPECT_EQ(mode->dirty[line], line >= c.first && line <= c.last ? 1 : 0) << line;
  }
}

// A display change marks every line and repaints once.
TEST_F(WindowMessages, DisplayChangeRedrawsTheWholePicture) {
  gfx::ScreenMode* mode = gfx::screen_mode;
  std::memset(mode->dirty, 0, MODE_HEIGHT);
  send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  EXPECT_EQ(paint_calls, 1);
  for (int32_t line = 0; line < MODE_HEIGHT; ++line) EXPECT_EQ(mode->dirty[line], 1) << line;
}

// WM_SETCURSOR returns 1 in every case. The message always says HTCLIENT, yet the outside cases
// keep the arrow, so the procedure checks the cursor's real position. Only inside with
// cursor_visible 0 is the cursor set to none, and each case starts from the opposite cursor so a
// change shows.
TEST_F(WindowMessages, CursorIsHiddenOnlyOverTheClientArea) {
  const HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  const struct {
    bool inside;
    int32_t visible;
    bool arrow;
  } cases[] = {{true, 1, true}, {true, 0, false}, {false, 0, true}, {false, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "inside " << c.inside << " visible " << c.visible);
    if (c.inside)
      put_cursor(50, 50);
    else
      put_cursor_outside();
    pointer_state.cursor_visible = c.visible;
    SetCursor(c.arrow ? nullptr : arrow);
    EXPECT_EQ(
        send(WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
        1);
    EXPECT_EQ(GetCursor(), c.arrow ? arrow : nullptr);
  }
}

// All three sizes become the outer size, so the window can neither be resized nor maximized to
// another size.
TEST_F(WindowMessages, SizeIsPinnedToTheOuterSize) {
  MINMAXINFO info{};
  info.ptMaxSize = {1, 2};
  info.ptMinTrackSize = {3, 4};
  info.ptMaxTrackSize = {5, 6};
  EXPECT_EQ(send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  for (const POINT& p : {info.ptMaxSize, info.ptMinTrackSize, info.ptMaxTrackSize}) {
    EXPECT_EQ(p.x, window_state.outer_width);
    EXPECT_EQ(p.y, window_state.outer_height);
  }
}

// ---- tracking without the platform's TrackMouseEvent ----

TEST_F(WindowMessages, EmulatedTrackingPostsLeaveWhenThePointerIsOutside) {
  // Only TME_LEAVE is accepted; a hover request returns 0.
  TRACKMOUSEEVENT request{sizeof request, TME_LEAVE, window, 0};
  EXPECT_NE(emulate_track_mouse_event(&request), 0);
  TRACKMOUSEEVENT hover{sizeof hover, TME_HOVER, window, 0};
  EXPECT_EQ(emulate_track_mouse_event(&hover), 0);

  ShowWindow(window, SW_SHOWNOACTIVATE);
  // Made topmost so WindowFromPoint finds this window under the cursor. Stale WM_MOUSELEAVE
  // messages are drained before the check.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  UpdateWindow(window);
  put_cursor(30, 30);
  MSG message;
  while (PeekMessageA(&message, window, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE)) {
  }
  ASSERT_EQ(WindowFromPoint(client_to_screen(30, 30)), window);
  // Called directly with timer 2, as the timer message would call it. With the pointer inside, no
  // leave is posted and the timer stays; KillTimer succeeding shows this, but also stops the
  // timer, so tracking is requested again before the next check.
  leave_check_timer(window, WM_TIMER, 2, 0);
  EXPECT_FALSE(PeekMessageA(&message, window, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
  EXPECT_TRUE(KillTimer(window, 2)) << "still checking while the pointer is inside";
  ASSERT_NE(emulate_track_mouse_event(&request), 0);

  put_cursor_outside();
  leave_check_timer(window, WM_TIMER, 2, 0);
  // With the pointer outside, a WM_MOUSELEAVE with zero parameters is posted and the timer is
  // stopped.
  ASSERT_TRUE(PeekMessageA(&message, window, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(message.lParam, 0);
  EXPECT_FALSE(KillTimer(window, 2)) << "the check ends once the pointer left";
}

// ---- key state ----

TEST_F(WindowMessages, KeyStateFollowsTheKeyboardByScanCode) {
  // update_key_state sets key_state[s] to 1 for held keys and 0 otherwise, by scan code, and
  // leaves codes with no key at the preset 7. Keypad 8 and up arrow share 72. key_down_by_scan
  // returns -1 for a held key and 0 otherwise; code 30 is checked when nothing is held.
  const struct {
    const char* name;
    std::initializer_list<int> held;
    std::vector<int32_t> down;
  } cases[] = {
      {"nothing", {}, {}},
      {"shift", {VK_SHIFT, VK_RSHIFT}, {42, 54}},
      {"letters", {'A', 'Z', 'Q'}, {16, 30, 44}},
      {"keypad 8 and up arrow share", {VK_NUMPAD8}, {72}},
      {"cursor up", {VK_UP}, {72}},
      {"keypad minus", {VK_SUBTRACT}, {12}},
      {"ctrl alt delete", {VK_CONTROL, VK_MENU, VK_DELETE}, {29, 56, 83}},
      {"function keys", {VK_F1, VK_F10, VK_F11, VK_F12}, {59, 68, 87, 88}},
      {"windows keys and menu", {VK_LWIN, VK_RWIN, VK_APPS}, {91, 92, 93}},
  };
  gfx::ScreenMode* mode = gfx::screen_mode;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(mode->key_state, 7, gfx::KEY_STATE_SIZE);
    hold_keys(c.held);
    update_key_state();
    std::vector<int32_t> down;
    for (int32_t s = 0; s < gfx::KEY_STATE_SIZE; ++s) {
      // Scan codes with no key, which must be left untouched.
      const bool no_row =
          s == 0 || s == 74 || s == 76 || (s >= 84 && s <= 86) || s == 89 || s == 90 || s > 93;
      if (no_row) {
        EXPECT_EQ(mode->key_state[s], 7) << "scan code " << s << " has no key to follow";
      } else if (mode->key_state[s] == 1) {
        down.push_back(s);
      } else {
        EXPECT_EQ(mode->key_state[s], 0) << s;
      }
    }
    EXPECT_EQ(down, c.down);
    EXPECT_EQ(gfx::key_down_by_scan(c.down.empty() ? 30 : c.down[0]), c.down.empty() ? 0 : -1);
  }
}

// ---- the real window of an open mode ----

// A mode shown by the GDI driver, named so that the list's order does not
// matter: its window thread dispatches the messages that the test posts,
// through the window procedure.
class OpenWindowMessages : public ::testing::Test {
 protected:
  // VIRIZ set to GDI picks the GDI driver whatever the list's order, and TearDown resets it to an
  // empty value. take_keys discards anything buffered while the window opened.
  void SetUp() override {
    if (!gfx::current_title()) gfx::set_title(rt::literal("messages"));
    _putenv_s("VIRIZ", "GDI");
    ASSERT_EQ(gfx::set_mode_by_size(MODE_WIDTH, MODE_HEIGHT, 32, 1, 0, 0), 0);
    ASSERT_STREQ(gfx::screen_mode->driver->name, "GDI");
    window = window_state.hwnd;
    ASSERT_TRUE(IsWindow(window));
    take_keys();
  }
  void TearDown() override {
    gfx::close_screen();
    _putenv_s("VIRIZ", "");
  }

  // The next key code, waiting for the window thread to produce it.
  int32_t next_key() {
    // Polls every 5 ms for up to HANDLING_LIMIT_MS and returns 0 on timeout, since take_key
    // returns 0 when nothing is buffered. The unsigned subtraction keeps the limit correct across
    // a GetTickCount wrap.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < HANDLING_LIMIT_MS) {
      if (const int32_t code = gfx::take_key()) return code;
      Sleep(5);
    }
    return 0;
  }

  // Drains every event, so later calls see only newer ones.
  bool event_seen(int32_t kind) {
    for (const InputEvent& event : take_events())
      if (event.kind == kind) return true;
    return false;
  }

  HWND window = nullptr;
};

TEST_F(OpenWindowMessages, CloseButtonPostsTheCloseKeyAndTheWindowStays) {
  // Posted rather than sent, the close is handled on the window thread.
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(next_key(), gfx::KEY_CLOSE_WINDOW);
  EXPECT_TRUE(event_seen(gfx::EVENT_CLOSE_REQUESTED));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(window_state.hwnd, window);
}

TEST_F(OpenWindowMessages, KeysPressedInTheWindowReachTheKeyBuffer) {
  // The window thread's own message loop makes the character message of a
  // letter key, so the letter arrives once, as its character.
  ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, VK_UP, key_data(72, true)));
  EXPECT_EQ(next_key(), 0x48FF);
  ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 'A', key_data(30, false)));
  EXPECT_EQ(next_key(), 'a');
  // A repeat count of 2 yields two codes.
  ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, VK_F1, key_data(59, false, 2)));
  EXPECT_EQ(next_key(), 0x3BFF);
  EXPECT_EQ(next_key(), 0x3BFF);
  // Close comes next, proving no extra key, such as a second 'a', arrived in between.
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(next_key(), gfx::KEY_CLOSE_WINDOW) << "nothing else came between";
}

// ---- tables ----

TEST(ScancodeTable, VirtualKeysMapToScanCodes) {
  const struct {
    int32_t virtual_key, scan_code;
  } cases[] = {
      {VK_ESCAPE, 1},
      {'1', 2},
      {'0', 11},
      {VK_OEM_MINUS, 12},
      {VK_SUBTRACT, 12},
      {VK_OEM_PLUS, 13},
      {VK_BACK, 14},
      {VK_TAB, 15},
      {'Q', 16},
      {'P', 25},
      {VK_OEM_4, 26},
      {VK_OEM_6, 27},
      {VK_RETURN, 28},
      {VK_CONTROL, 29},
      {'A', 30},
      {'L', 38},
      {VK_OEM_1, 39},
      {VK_OEM_7, 40},
      {VK_OEM_3, 41},
      {VK_SHIFT, 42},
      {VK_OEM_5, 43},
      {'Z', 44},
      {'M', 50},
      {VK_OEM_COMMA, 51},
      {VK_OEM_PERIOD, 52},
      {VK_OEM_2, 53},
      {VK_DIVIDE, 53},
      {VK_MULTIPLY, 55},
      {VK_MENU, 56},
      {VK_SPACE, 57},
      {VK_CAPITAL, 58},
      {VK_F1, 59},
      {VK_F10, 68},
      {VK_NUMLOCK, 69},
      {VK_SCROLL, 70},
      {VK_HOME, 71},
      {VK_NUMPAD7, 71},
      {VK_UP, 72},
      {VK_NUMPAD8, 72},
      {VK_PRIOR, 73},
      {VK_NUMPAD9, 73},
      {VK_LEFT, 75},
      {VK_NUMPAD4, 75},
      {VK_RIGHT, 77},
      {VK_NUMPAD6, 77},
      {VK_ADD, 78},
      {VK_END, 79},
      {VK_NUMPAD1, 79},
      {VK_DOWN, 80},
      {VK_NUMPAD2, 80},
      {VK_NEXT, 81},
      {VK_NUMPAD3, 81},
      {VK_INSERT, 82},
      {VK_NUMPAD0, 82},
      {VK_DELETE, 83},
      {VK_DECIMAL, 83},
      {VK_F11, 87},
      {VK_F12, 88},
      {VK_LWIN, 91},
      {VK_RWIN, 92},
      {VK_APPS, 93},
      // Keys without a row.
      {0, 0},
      {VK_NUMPAD5, 0},
      {VK_CLEAR, 0},
      {VK_LSHIFT, 0},
      {VK_RSHIFT, 0},
      {VK_LCONTROL, 0},
      {VK_PAUSE, 0},
      {VK_SNAPSHOT, 0},
      {255, 0},
      {-1, 0},
      {0x100 | 'A', 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vk_to_scancode(c.virtual_key), c.scan_code) << "virtual key " << c.virtual_key;
}

// Bits: right Alt 0x01, left Alt 0x02, right Ctrl 0x04, left Ctrl 0x08, Shift 0x10, extended
// 0x100. Held alone, generic Ctrl and Alt give the left bit. Letters, Caps Lock and the Windows
// key add nothing.
TEST(ControlKeyState, ModifierBitsFollowTheKeyboard) {
  const struct {
    std::initializer_list<int> held;
    bool extended;
    int32_t bits;
  } cases[] = {
      {{}, false, 0},
      {{}, true, 0x100},
      {{VK_SHIFT}, false, 0x10},
      {{VK_LSHIFT}, false, 0x10},
      {{VK_RSHIFT}, true, 0x110},
      {{VK_CONTROL}, false, 0x08},
      {{VK_LCONTROL}, false, 0x08},
      {{VK_RCONTROL}, false, 0x04},
      {{VK_MENU}, false, 0x02},
      {{VK_LMENU}, false, 0x02},
      {{VK_RMENU}, false, 0x01},
      {{VK_CONTROL, VK_RCONTROL, VK_MENU, VK_RMENU, VK_SHIFT}, true, 0x11F},
      {{'A', VK_CAPITAL, VK_LWIN}, false, 0},
  };
  for (const auto& c : cases) {
    BYTE keyboard[256] = {};
    for (int key : c.held) keyboard[key] = 0x80;
    EXPECT_EQ(control_key_state(keyboard, c.extended), c.bits) << std::hex << c.bits;
  }
  // Only the top bit means down: toggled and other bits do not.
  BYTE keyboard[256] = {};
  // 0x7F sets every bit but the top one, and only the top bit means down.
  for (int key : {VK_SHIFT, VK_CONTROL, VK_RCONTROL, VK_MENU, VK_RMENU}) keyboard[key] = 0x7F;
  EXPECT_EQ(control_key_state(keyboard, false), 0);
}

}  // namespace
