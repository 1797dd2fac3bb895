// The Direct2D display driver, seen from outside: modes are opened through
// the normal set-up, drawn into, and the window's pixels are read back and
// compared exactly with what the framebuffer says they must show. What
// Wine cannot provoke (an R8G8B8A8 bitmap, a lost render target) goes
// through the driver's record of what it asks of the platform: the list of
// pixel formats and the end of a frame.
#include "gfx/win32/direct2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/keys.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "tests/gfx/test_drivers.h"
#include "tests/gfx/win32/gdi_support.h"

namespace {

using gdi_support::builtin_colour;
using gdi_support::draw;
using gdi_support::expected_image;
using gdi_support::index8;
using gdi_support::pattern32;
using gdi_support::word565;
using gfx::screen_mode;
using gfx::win32::D2dState;
using gfx::win32::window_state;

// The end of every frame, recorded (in every test of the driver), with a
// lost target reported on demand.
struct Frame {
  ID2D1RenderTarget* target;
  int32_t due_lines;  // dirty lines when the frame ended
  HRESULT result;     // what EndDraw said
};
std::mutex frames_lock;
std::vector<Frame> frames;
std::atomic<bool> lose_next_frame{false};

HRESULT recording_end_draw(ID2D1RenderTarget* target) {
  const HRESULT result = gfx::win32::D2D_PLATFORM.end_draw(target);
  const gfx::ScreenMode* mode = screen_mode;
  const int32_t due = static_cast<int32_t>(std::count_if(mode->dirty, mode->dirty + mode->height,
                                                         [](uint8_t flag) { return flag != 0; }));
  {
    std::lock_guard<std::mutex> hold(frames_lock);
    frames.push_back({target, due, result});
  }
  return lose_next_frame.exchange(false) ? gfx::win32::D2DERR_TARGET_LOST : result;
}

size_t frame_count() {
  std::lock_guard<std::mutex> hold(frames_lock);
  return frames.size();
}
Frame frame(size_t index) {
  std::lock_guard<std::mutex> hold(frames_lock);
  return frames.at(index);
}

// Waits until the client area shows `expected`. The first frames of a
// process build Direct2D's shaders under Wine: seconds on a busy machine.
// A failure tells what the driver did meanwhile.
::testing::AssertionResult shows(const std::vector<uint32_t>& expected, int32_t width,
                                 int32_t height) {
  ::testing::AssertionResult result = gdi_support::shows(expected, width, height, 30000);
  if (!result) {
    const size_t count = frame_count();
    result << "; " << count << " frames";
    if (count) {
      const Frame last = frame(count - 1);
      result << ", the last with " << last.due_lines << " lines, EndDraw " << std::hex
             << static_cast<uint32_t>(last.result) << std::dec;
    }
    if (const gfx::ScreenMode* mode = screen_mode)
      result << "; lines due now "
             << std::count_if(mode->dirty, mode->dirty + mode->height,
                              [](uint8_t flag) { return flag != 0; });
    result << "; window visible " << IsWindowVisible(window_state.hwnd) << ", active "
           << window_state.is_active;
    // Where the difference is: on the screen as well, and after a redraw?
    POINT origin = {0, 0};
    ClientToScreen(window_state.hwnd, &origin);
    result << "; the screen there "
           << (gdi_support::first_difference(
                   gdi_support::read_screen(origin.x, origin.y, width, height), expected) < 0
                   ? "shows it"
                   : "differs");
    gfx::lock_screen();
    gfx::unlock_screen(-1, -1);
    result << "; after a redraw of every line "
           << (gdi_support::shows(expected, width, height, 3000) ? "it shows" : "it does not");
  }
  return result;
}

template <typename Done>
bool wait_until(Done done) {
  return gdi_support::wait_until(done, 30000);
}

uint32_t shown32(int32_t x, int32_t y) { return pattern32(x, y) & 0xFFFFFF; }

// Every channel widened to eight bits by shifting alone (white is f8fcf8).
uint32_t shown565(int32_t x, int32_t y) {
  const uint32_t word = word565(x, y);
  return ((word >> 11) << 19) | (((word >> 5) & 63) << 10) | ((word & 31) << 3);
}

// What the driver is given for the platform: the driver's own formats, or
// others, and a frame's end that is recorded; the driver's own record is put
// back after every test.
const gfx::win32::D2dFormat R8G8B8A8_BITMAP[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
    {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
};
const gfx::win32::D2dFormat R8G8B8A8_TARGET[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
    {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
};
const gfx::win32::D2dFormat NO_FORMAT[] = {{DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN}};

const gfx::win32::D2dPlatform RECORDING = {gfx::win32::D2D_HWND_FORMATS, recording_end_draw};
const gfx::win32::D2dPlatform RECORDING_R8G8B8A8_BITMAP = {R8G8B8A8_BITMAP, recording_end_draw};
const gfx::win32::D2dPlatform RECORDING_R8G8B8A8_TARGET = {R8G8B8A8_TARGET, recording_end_draw};
const gfx::win32::D2dPlatform RECORDING_NO_FORMAT = {NO_FORMAT, recording_end_draw};

// Each test opens its own modes through the normal set-up with Direct2D
// named first (in the case the platform's users write it in), and closes.
class D2dMode : public ::testing::Test {
 protected:
  void SetUp() override {
    test_drivers::set_viriz("direct2D");
    {
      std::lock_guard<std::mutex> hold(frames_lock);
      frames.clear();
    }
    lose_next_frame = false;
    gfx::win32::d2d_platform = &RECORDING;
  }
  void TearDown() override {
    gfx::close_screen();
    test_drivers::set_viriz(nullptr);
    gfx::win32::d2d_platform = &gfx::win32::D2D_PLATFORM;
  }
  static bool d2d_is_open() {
    return screen_mode && screen_mode->driver == &gfx::win32::direct2d_driver &&
           window_state.hwnd && gfx::win32::d2d_state(window_state.hwnd);
  }
  static D2dState* state() { return gfx::win32::d2d_state(window_state.hwnd); }
  // The window has drawn, or passed over, every line that was due.
  static bool no_line_due() {
    gfx::win32::lock();
    const bool none = std::none_of(screen_mode->dirty, screen_mode->dirty + screen_mode->height,
                                   [](uint8_t flag) { return flag != 0; });
    gfx::win32::unlock();
    return none;
  }
  // The window's first frame with the page's pixels has been followed by
  // its redraw of every line, after which only changed lines are drawn.
  static bool first_frame_redrawn() {
    gfx::win32::lock();
    const bool done = state()->page_copied && state()->redraw_at == 0;
    gfx::win32::unlock();
    return done;
  }
};

TEST(Direct2dDriver, IsTheDriverChosenWhenNoneIsNamed) {
  test_drivers::set_viriz(nullptr);
  ASSERT_EQ(gfx::set_mode_by_size(32, 16, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_mode->driver, &gfx::win32::direct2d_driver);
  EXPECT_STREQ(screen_mode->driver->name, "Direct2D");
  HWND window = window_state.hwnd;
  EXPECT_TRUE(IsWindowVisible(window));
  // Its record is on the window, and its procedure sits in front of the
  // window core's.
  const D2dState* state = gfx::win32::d2d_state(window);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(GetPropA(window, MAKEINTATOM(0x56A2)), state);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC)),
            gfx::win32::d2d_window_proc);
  EXPECT_EQ(state->old_window_proc, gfx::win32::handle_window_message);
  EXPECT_EQ(state->present, nullptr);  // the window's own target presents
  gfx::close_screen();
}

TEST(Direct2dDriver, RefusesOpenGlWindowsAndClosesCleanlyAfterwards) {
  EXPECT_EQ(gfx::win32::direct2d_driver.open("refused", 64, 48, 32, 0, gfx::REQUEST_OPENGL), -1);
  EXPECT_EQ(window_state.is_running, 0);
  EXPECT_EQ(window_state.hwnd, nullptr);
  EXPECT_EQ(gfx::win32::window_thread, nullptr);
  gfx::win32::direct2d_driver.close();  // the set-up always closes a refused driver
  EXPECT_EQ(window_state.is_running, 0);
}

TEST_F(D2dMode, StoppingTwiceIsHarmlessAndLeavesNothingBehind) {
  ASSERT_EQ(gfx::set_mode_by_size(24, 8, 32, 1, 0, 0), 0);
  ASSERT_TRUE(d2d_is_open());
  HWND window = window_state.hwnd;
  char class_name[20];
  std::memcpy(class_name, window_state.class_name, sizeof class_name);
  // The window thread stops the driver on its way out, then the window core
  // stops it again; and the set-up may close a closed driver.
  gfx::close_screen();
  gfx::win32::d2d_stop();
  gfx::win32::direct2d_driver.close();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(window_state.hwnd, nullptr);
  WNDCLASSA registered;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), class_name, &registered));

  ASSERT_EQ(gfx::set_mode_by_size(8, 4, 32, 1, 0, 0), 0);
  ASSERT_TRUE(d2d_is_open());
  draw([](int32_t, int32_t) { return 0x7F7F7Fu; });
  EXPECT_TRUE(shows(std::vector<uint32_t>(32, 0x7F7F7F), 8, 4));
}

TEST_F(D2dMode, AFreshPageIsShownBlackWithoutItsPixelsBeingCopied) {
  ASSERT_EQ(gfx::set_mode_by_size(96, 64, 32, 1, 0, 0), 0);
  ASSERT_TRUE(d2d_is_open());
  // The window's first passes find the page's lines due, and black: they
  // draw no frame, and the window shows black.
  ASSERT_TRUE(wait_until(no_line_due));
  EXPECT_TRUE(shows(expected_image(96, 64, [](int32_t, int32_t) { return 0u; }), 96, 64));
  EXPECT_EQ(frame_count(), 0u);
  gfx::win32::lock();
  EXPECT_FALSE(state()->page_copied);
  gfx::win32::unlock();
  // What is drawn then is copied: here black with its top byte set, as
  // the page is cleared, and one coloured pixel at the very end.
  auto last_pixel = [](int32_t x, int32_t y) {
    return x == 95 && y == 63 ? 0xFF0000FFu : 0xFF000000u;
  };
  draw(last_pixel);
  EXPECT_TRUE(shows(
      expected_image(96, 64, [&](int32_t x, int32_t y) { return last_pixel(x, y) & 0xFFFFFF; }), 96,
      64));
  gfx::win32::lock();
  EXPECT_TRUE(state()->page_copied);
  gfx::win32::unlock();
}

// The redraw that follows the first picture: a bitmap that got every line
// is drawn again as it is (nothing copied, so no line due at its frame); one
// that got only some lines has every line copied, so that lines never copied
// show the page rather than whatever the bitmap held.
TEST_F(D2dMode, TheRedrawAfterTheFirstPictureCopiesOnlyWhatTheBitmapLacks) {
  struct Case {
    const char* name;
    int32_t first_marked, last_marked;  // the lines marked at the first picture
    int32_t due_at_first, due_at_redraw;
  };
  for (const Case& c :
       {Case{"every line marked", -1, -1, 64, 0}, Case{"lines 10-20", 10, 20, 11, 64}}) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> hold(frames_lock);
      frames.clear();
    }
    ASSERT_EQ(gfx::set_mode_by_size(96, 64, 32, 1, 0, 0), 0);
    ASSERT_TRUE(d2d_is_open());
    // The window's own first requests for a picture are over (its page is
    // black and nothing is drawn for them) before the page is written.
    ASSERT_TRUE(wait_until(no_line_due));
    auto picture = [](int32_t x, int32_t y) { return 0x00204060u + static_cast<uint32_t>(x + y); };
    gfx::lock_screen();
    for (int32_t y = 0; y < 64; ++y) {
      auto* line =
          reinterpret_cast<uint32_t*>(screen_mode->visible_buffer + y * screen_mode->pitch);
      for (int32_t x = 0; x < 96; ++x) line[x] = picture(x, y);
    }
    gfx::unlock_screen(c.first_marked, c.last_marked);
    // The first picture, then the redraw.
    ASSERT_TRUE(wait_until([] { return frame_count() >= 2; }));
    EXPECT_TRUE(shows(expected_image(96, 64, picture), 96, 64));
    EXPECT_EQ(frame(0).due_lines, c.due_at_first);
    EXPECT_EQ(frame(1).due_lines, c.due_at_redraw);
    EXPECT_EQ(frame(1).result, S_OK);
    gfx::close_screen();
  }
}

// An R8G8B8A8 bitmap: every changed line passes through a blitter that puts
// red in the low byte.
TEST_F(D2dMode, AnR8G8B8A8BitmapGetsRedAndBlueExchanged) {
  gfx::win32::d2d_platform = &RECORDING_R8G8B8A8_BITMAP;
  struct Case {
    int32_t depth;
    uint32_t (*pixel)(int32_t, int32_t);
    uint32_t (*shown)(int32_t, int32_t);
  } const cases[] = {
      {32, pattern32, shown32},
      {16, word565, shown565},
      {8, index8, [](int32_t x, int32_t y) { return builtin_colour(index8(x, y)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ASSERT_EQ(gfx::set_mode_by_size(37, 21, c.depth, 1, 0, 0), 0);
    ASSERT_TRUE(d2d_is_open());
    EXPECT_NE(state()->blitter, nullptr);
    draw(c.pixel);
    EXPECT_TRUE(shows(expected_image(37, 21, c.shown), 37, 21));
    gfx::close_screen();
  }
}

BOOL CALLBACK count_graphics_window(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (process == GetCurrentProcessId() && std::strncmp(name, "kxgfxclass_", 11) == 0)
    ++*reinterpret_cast<int32_t*>(found);
  return TRUE;
}

// The top-level windows of this process whose class is the graphics
// window's.
int32_t graphics_windows() {
  int32_t count = 0;
  EnumWindows(count_graphics_window, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST_F(D2dMode, ATargetFormatThatIsRefusedEndsInTheNextDriver) {
  // Wine refuses R8G8B8A8 window targets: with only that format, Direct2D
  // cannot start, and its half-made window goes before the next driver of
  // the list, DirectX, opens its own.
  gfx::win32::d2d_platform = &RECORDING_R8G8B8A8_TARGET;
  ASSERT_EQ(gfx::set_mode_by_size(33, 17, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_mode->driver, &gfx::win32::ddraw_driver);
  EXPECT_EQ(graphics_windows(), 1);
  draw(pattern32);
  EXPECT_TRUE(shows(expected_image(33, 17, shown32), 33, 17));
}

// Changes one line and marks only it.
void change_line(int32_t y, uint32_t colour) {
  gfx::lock_screen();
  auto* line = reinterpret_cast<uint32_t*>(screen_mode->visible_buffer + y * screen_mode->pitch);
  for (int32_t x = 0; x < screen_mode->width; ++x) line[x] = colour;
  gfx::unlock_screen(y, y);
}

class LostTarget : public D2dMode {
 protected:
  static constexpr int32_t WIDTH = 40, HEIGHT = 30;

  void SetUp() override {
    D2dMode::SetUp();
    ASSERT_EQ(gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, 0, 0), 0);
    ASSERT_TRUE(d2d_is_open());
    draw(pattern32);
    ASSERT_TRUE(shows(expected_image(WIDTH, HEIGHT, shown32), WIDTH, HEIGHT));
    ASSERT_TRUE(wait_until(first_frame_redrawn));
    // Held, so that new objects cannot take the old one's address.
    gfx::win32::lock();
    old_target = state()->target;
    old_target->AddRef();
    gfx::win32::unlock();
  }
  void TearDown() override {
    // Before the driver closes: the object's code goes with its library.
    if (old_target) old_target->Release();
    D2dMode::TearDown();
  }

  // Loses the target at the end of the frame that draws line 7 alone.
  size_t lose_target_drawing_line_7() {
    lose_next_frame = true;
    const size_t lost = frame_count();
    change_line(7, 0x00ABCDEF);
    EXPECT_TRUE(wait_until([&] { return frame_count() > lost; }));
    EXPECT_EQ(frame(lost).due_lines, 1);
    EXPECT_EQ(frame(lost).target, old_target);
    return lost;
  }

  static std::vector<uint32_t> with_line_7() {
    return expected_image(WIDTH, HEIGHT,
                          [](int32_t x, int32_t y) { return y == 7 ? 0xABCDEFu : shown32(x, y); });
  }

  ID2D1RenderTarget* old_target = nullptr;
};

TEST_F(LostTarget, TheNextFrameRedrawsEveryLineWithNewObjects) {
  const size_t lost = lose_target_drawing_line_7();
  ASSERT_TRUE(wait_until([&] { return frame_count() > lost + 1; }));
  const Frame next = frame(lost + 1);
  EXPECT_EQ(next.due_lines, HEIGHT);
  EXPECT_NE(next.target, nullptr);
  EXPECT_NE(next.target, old_target);
  EXPECT_TRUE(shows(with_line_7(), WIDTH, HEIGHT));
}

TEST_F(LostTarget, ObjectsThatCannotBeMadeAnewAreTriedAgainWhileTheLinesStayDue) {
  gfx::win32::d2d_platform = &RECORDING_NO_FORMAT;
  const size_t lost = lose_target_drawing_line_7();
  // Many passes later nothing has been drawn, and every line is still due.
  Sleep(300);
  EXPECT_EQ(frame_count(), lost + 1);
  gfx::win32::lock();
  EXPECT_EQ(state()->target, nullptr);
  EXPECT_EQ(state()->bitmap, nullptr);
  EXPECT_EQ(std::count(screen_mode->dirty, screen_mode->dirty + HEIGHT, 1), HEIGHT);
  gfx::win32::unlock();

  gfx::win32::d2d_platform = &RECORDING;
  ASSERT_TRUE(wait_until([&] { return frame_count() > lost + 1; }));
  EXPECT_EQ(frame(lost + 1).due_lines, HEIGHT);
  EXPECT_TRUE(shows(with_line_7(), WIDTH, HEIGHT));
}

// Key messages handled on the window thread, as the platform sends them.
class D2dKeys : public D2dMode {
 protected:
  void SetUp() override {
    D2dMode::SetUp();
    ASSERT_EQ(gfx::set_mode_by_size(16, 8, 32, 1, 0, 0), 0);
    ASSERT_TRUE(d2d_is_open());
    // Sharing the window thread's input, so that the keys this thread says
    // are held are the ones the window thread sees held.
    window_thread_id = GetWindowThreadProcessId(window_state.hwnd, nullptr);
    attached = AttachThreadInput(GetCurrentThreadId(), window_thread_id, TRUE) != 0;
    hold_keys({});
    while (take_key()) {
    }
  }
  void TearDown() override {
    hold_keys({});
    if (attached) AttachThreadInput(GetCurrentThreadId(), window_thread_id, FALSE);
    D2dMode::TearDown();
  }
  static void hold_keys(const std::vector<int>& virtual_keys) {
    BYTE keyboard[256] = {};
    for (int key : virtual_keys) keyboard[key] = 0x80;
    SetKeyboardState(keyboard);
  }
  // Both under the window thread's lock, which the screen lock takes.
  static int32_t take_key() {
    gfx::win32::lock();
    const int32_t code = gfx::take_key();
    gfx::win32::unlock();
    return code;
  }
  static std::vector<uint8_t> key_state() {
    gfx::win32::lock();
    std::vector<uint8_t> copy(screen_mode->key_state, screen_mode->key_state + 128);
    gfx::win32::unlock();
    return copy;
  }
  static void send(UINT message, WPARAM virtual_key) {
    SendMessageA(window_state.hwnd, message, virtual_key,
                 static_cast<LPARAM>(MapVirtualKeyA(static_cast<UINT>(virtual_key), 0) << 16) | 1);
  }
  DWORD window_thread_id = 0;
  bool attached = false;
};

TEST_F(D2dKeys, KeyStateFollowsKeyMessagesByScanCode) {
  ASSERT_TRUE(attached);
  struct Step {
    const char* what;
    UINT message;
    WPARAM virtual_key;
    std::vector<int> held;  // other keys held meanwhile
    std::vector<std::pair<int, uint8_t>> after;
  };
  const Step steps[] = {
      {"Shift down sets both Shift keys", WM_KEYDOWN, VK_SHIFT, {}, {{42, 1}, {54, 1}}},
      {"Shift up clears both", WM_KEYUP, VK_SHIFT, {}, {{42, 0}, {54, 0}}},
      {"A down", WM_KEYDOWN, 'A', {}, {{30, 1}}},
      {"A up", WM_KEYUP, 'A', {}, {{30, 0}}},
      {"Esc, the first row", WM_KEYDOWN, VK_ESCAPE, {}, {{1, 1}}},
      {"Esc up", WM_KEYUP, VK_ESCAPE, {}, {{1, 0}}},
      {"Alt through the system key messages", WM_SYSKEYDOWN, VK_MENU, {}, {{56, 1}}},
      {"Alt up", WM_SYSKEYUP, VK_MENU, {}, {{56, 0}}},
      {"Up alone: bit 7", WM_KEYDOWN, VK_UP, {}, {{72, 0x80}}},
      {"Up with keypad 8 held: bits 7 and 0", WM_KEYDOWN, VK_UP, {VK_NUMPAD8}, {{72, 0x81}}},
      {"Up released, keypad 8 still held: bit 0", WM_KEYUP, VK_UP, {VK_NUMPAD8}, {{72, 0x01}}},
      {"keypad 8 up, Up not held", WM_KEYUP, VK_NUMPAD8, {}, {{72, 0}}},
      {"keypad minus, second key of its row",
       WM_KEYDOWN,
       VK_SUBTRACT,
       {VK_OEM_MINUS},
       {{12, 0x81}}},
      {"keypad minus up", WM_KEYUP, VK_SUBTRACT, {}, {{12, 0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    hold_keys(step.held);
    std::vector<uint8_t> want = key_state();
    for (const auto& [scan_code, value] : step.after) want[static_cast<size_t>(scan_code)] = value;
    send(step.message, step.virtual_key);
    const std::vector<uint8_t> got = key_state();
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "key_state[" << i << "]";
  }
}

TEST_F(D2dKeys, AKeyWithoutARowChangesNothingAndEveryKeyReachesTheWindowCore) {
  send(WM_KEYDOWN, VK_SHIFT);
  send(WM_KEYDOWN, 'Q');
  const std::vector<uint8_t> before = key_state();
  ASSERT_EQ(before[42], 1);
  ASSERT_EQ(before[16], 1);
  for (const WPARAM key : {VK_PAUSE, VK_F13, VK_F20, 0}) {
    send(WM_KEYDOWN, key);
    send(WM_KEYUP, key);
    EXPECT_EQ(key_state(), before) << "virtual key " << key;
  }
  // The window core still turns key messages into key codes.
  send(WM_KEYDOWN, VK_F1);
  EXPECT_EQ(take_key(), 0x3BFF);
  EXPECT_EQ(key_state()[59], 1);
}

TEST_F(D2dMode, FullScreenThatTheDisplayCannotShowFallsBackToAWindow) {
  const int32_t screen_width = GetSystemMetrics(SM_CXSCREEN);
  // No display has a 641 x 479 mode, with or without a frequency.
  ASSERT_EQ(gfx::set_mode_by_size(641, 479, 32, 1, gfx::REQUEST_FULL_SCREEN, 60), 0);
  ASSERT_TRUE(d2d_is_open());
  EXPECT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_TRUE(GetWindowLongA(window_state.hwnd, GWL_STYLE) & WS_CAPTION);
  RECT client;
  GetClientRect(window_state.hwnd, &client);
  EXPECT_EQ(client.right, 641);
  EXPECT_EQ(client.bottom, 479);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen_width);
  EXPECT_EQ(graphics_windows(), 1);
  draw(pattern32);
  EXPECT_TRUE(shows(expected_image(641, 479, shown32), 641, 479));
}

TEST_F(D2dMode, FullScreenAtTheDisplaysSizeIsAPopupAtTheOrigin) {
  const int32_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // A frequency the display does not have: the second try goes without.
  ASSERT_EQ(gfx::set_mode_by_size(width, height, 32, 1, gfx::REQUEST_FULL_SCREEN, 7), 0);
  ASSERT_TRUE(d2d_is_open());
  EXPECT_NE(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  const LONG style = GetWindowLongA(window_state.hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  RECT outer;
  GetWindowRect(window_state.hwnd, &outer);
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(outer.right, width);
  EXPECT_EQ(outer.bottom, height);
  draw(pattern32);
  EXPECT_TRUE(shows(expected_image(width, height, shown32), width, height));
  gfx::close_screen();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
}

TEST(Direct2dDriver, ListsTheDisplayModesOfTheAdapters) {
  int32_t count = -1;
  uint32_t* modes = gfx::win32::direct2d_driver.list_modes(32, &count);
  const std::vector<uint32_t> listed(modes, modes + (count > 0 ? count : 0));
  std::free(modes);
  ASSERT_FALSE(listed.empty());
  // The desktop's own size is among them, and every entry is a size the
  // display enumerates.
  const uint32_t desktop = (static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)) << 16) |
                           static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN));
  EXPECT_NE(std::find(listed.begin(), listed.end(), desktop), listed.end());
  std::set<uint32_t> enumerated;
  DEVMODEA display = {};
  display.dmSize = sizeof display;
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &display); ++i)
    enumerated.insert((display.dmPelsWidth << 16) | display.dmPelsHeight);
  for (uint32_t entry : listed) EXPECT_TRUE(enumerated.count(entry)) << std::hex << entry;
}

}  // namespace
