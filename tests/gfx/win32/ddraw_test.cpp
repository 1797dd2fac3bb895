// The DirectDraw display driver: the display-mode search, the display
// format and the key states as tables; then the real driver in a real
// window, its pixels read back from the screen and compared exactly, and
// what the platform here cannot provoke (lost surfaces, a display mode
// changed under the driver, lost input) through the driver's table of those
// calls, replaced by one that counts them and forces their results.
#include "gfx/win32/ddraw.h"

#include <gtest/gtest.h>
#include <process.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "tests/gfx/test_drivers.h"
#include "tests/gfx/win32/gdi_support.h"

namespace {

using gdi_support::draw;
using gdi_support::expected_image;
using gdi_support::pattern32;
using gdi_support::run_or_give_up;
using gdi_support::screen_shows;
using gdi_support::wait_until;
using gfx::screen_mode;
using gfx::win32::DDRAW_PLATFORM;
using gfx::win32::ddraw_state;
using gfx::win32::ddraw_stats;
using gfx::win32::window_state;
using gfx::win32::window_stats;

// ---------------------------------------------------------------------------
// The display-mode search, given a display that has only some modes.

struct Mode {
  int32_t width, height, depth;
};

struct Attempt {
  int32_t height, depth, flags;
  bool operator==(const Attempt&) const = default;
};

struct FakeDisplay {
  std::vector<Mode> modes;
  std::vector<Attempt> attempts;
};

HRESULT try_mode(void* context, int32_t width, int32_t height, int32_t depth, int32_t,
                 int32_t flags) {
  auto* display = static_cast<FakeDisplay*>(context);
  display->attempts.push_back({height, depth, flags});
  for (const Mode& mode : display->modes)
    if (mode.width == width && mode.height == height && mode.depth == depth) return DD_OK;
  return DDERR_UNSUPPORTED;
}

TEST(DdrawModeSearch, TriesNeighbouringDepthsThenStandardHeights) {
  constexpr int32_t VGA = DDSDM_STANDARDVGAMODE;
  struct Case {
    const char* what;
    Mode request;
    std::vector<Mode> modes;
    int32_t result, offset;
    std::vector<Attempt> attempts;
  } const cases[] = {
      {"the exact mode, standard VGA asked for",
       {320, 200, 8},
       {{320, 200, 8}},
       0,
       0,
       {{200, 8, VGA}}},
      {"no 320 x 200: 320 x 240 with 20 lines above",
       {320, 200, 8},
       {{320, 240, 8}},
       0,
       20,
       {{200, 8, VGA}, {240, 8, 0}}},
      {"then 320 x 480",
       {320, 200, 8},
       {{320, 480, 8}, {640, 240, 8}},
       0,
       140,
       {{200, 8, VGA}, {240, 8, 0}, {480, 8, 0}}},
      {"only 24-bit modes: 800 x 600 x 24, 25 lines above",
       {800, 550, 32},
       {{800, 600, 24}, {800, 550, 16}},
       0,
       25,
       {{550, 32, 0}, {550, 24, 0}, {600, 32, 0}, {600, 24, 0}}},
      {"15 and 16 bits stand in for each other",
       {640, 480, 16},
       {{640, 480, 15}},
       0,
       0,
       {{480, 16, 0}, {480, 15, 0}}},
      {"standard VGA only for 320 x 200 at 8 bits",
       {320, 200, 32},
       {{320, 200, 32}},
       0,
       0,
       {{200, 32, 0}}},
      {"a height of 1100 with no mode tries no other height",
       {1280, 1100, 32},
       {{1280, 1200, 32}},
       -1,
       0,
       {{1100, 32, 0}, {1100, 24, 0}}},
      {"nothing up to 1024 lines",
       {64, 700, 8},
       {},
       -1,
       0,
       {{700, 8, 0}, {768, 8, 0}, {1024, 8, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDisplay display{c.modes, {}};
    int32_t offset = 0;
    EXPECT_EQ(gfx::win32::search_display_mode(c.request.width, c.request.height, c.request.depth,
                                              75, try_mode, &display, &offset),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(offset, c.offset);
    }
    EXPECT_EQ(display.attempts, c.attempts);
  }
}

TEST(DdrawDisplayFormat, DepthAndChannelOrderFromThePixelFormat) {
  struct Case {
    DWORD bits, red, green;
    int32_t depth, red_low;
  } const cases[] = {
      {8, 0, 0, 8, 0},           {16, 0xF800, 0x7E0, 16, 0},
      {16, 0x1F, 0x7E0, 16, 1},  {16, 0x7C00, 0x3E0, 15, 0},
      {16, 0x1F, 0x3E0, 15, 1},  {24, 0xFF0000, 0xFF00, 24, 0},
      {24, 0xFF, 0xFF00, 24, 1}, {32, 0xFF0000, 0xFF00, 32, 0},
      {32, 0xFF, 0xFF00, 32, 1}, {32, 0x1F, 0xFF00, 32, 1},
      {18, 0x1F, 0x7C0, 18, 1},  {12, 0xF, 0xF0, 12, 0},
  };
  for (const Case& c : cases) {
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = c.bits;
    format.dwRBitMask = c.red;
    format.dwGBitMask = c.green;
    const gfx::win32::DisplayFormat display = gfx::win32::display_format(format);
    EXPECT_EQ(display.depth, c.depth) << c.bits << " bits, red " << std::hex << c.red;
    EXPECT_EQ(display.red_low, c.red_low) << c.bits << " bits, red " << std::hex << c.red;
  }
}

TEST(DdrawKeyState, BothKeysOfAScanCodeSetOneEntry) {
  struct Case {
    const char* what;
    std::vector<int> down;  // device offsets with bit 7 set
    std::vector<int> set;   // key_state entries that must read 1
  } const cases[] = {
      {"keypad arrows", {0x48, 0x4B, 0x4D, 0x50}, {72, 75, 77, 80}},
      {"the arrow keys beside them", {0xC8, 0xCB, 0xCD, 0xD0}, {72, 75, 77, 80}},
      {"both Left keys at once", {0x4B, 0xCB}, {75}},
      {"Space and right Ctrl", {0x39, 0x9D}, {57, 29}},
      {"nothing down", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t device[256] = {};
    for (int offset : c.down) device[offset] = 0x80;
    device[0x10] |= 0x7F;  // low bits alone do not count
    uint8_t key_state[128];
    std::fill(std::begin(key_state), std::end(key_state), 0xEE);
    gfx::win32::key_state_from_device(device, key_state);
    for (int i = 0; i < 128; ++i) {
      const bool want = std::find(c.set.begin(), c.set.end(), i) != c.set.end();
      EXPECT_EQ(key_state[i], want ? 1 : 0) << "entry " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The calls of the driver's table, counted and forced by the tests.
enum class DdrawCall {
  set_display_mode,
  is_lost,  // of the primary surface
  restore,  // of the primary surface
  lock,     // of the back surface
  present,  // the copy of the back surface into the primary one
  clear,    // the colour fill of the primary surface on leaving full screen
  restore_display_mode,
  wait_vertical_blank,  // made on the caller's thread by wait_vsync
  get_device_state,
  acquire,
};

// Forced results: each call's count, and a result that stands in for the
// next `times` calls (-1: until cleared).

constexpr int CALL_KINDS = static_cast<int>(DdrawCall::acquire) + 1;

struct Forcing {
  std::atomic<int> count[CALL_KINDS];
  std::atomic<int> times[CALL_KINDS];
  std::atomic<HRESULT> result[CALL_KINDS];
};
Forcing forcing;

// Run, when set, on the thread that waits for the vertical blank, just
// before the wait is made.
std::atomic<void (*)()> before_vertical_blank{nullptr};

bool force(DdrawCall call, HRESULT* result) {
  const int i = static_cast<int>(call);
  ++forcing.count[i];
  if (call == DdrawCall::wait_vertical_blank)
    if (void (*hook)() = before_vertical_blank.exchange(nullptr)) hook();
  int times = forcing.times[i].load();
  while (times != 0) {
    if (times < 0 || forcing.times[i].compare_exchange_weak(times, times - 1)) {
      *result = forcing.result[i].load();
      return true;
    }
  }
  return false;
}

// The platform's answer to `call`, unless a result is forced for it.
template <typename Real>
HRESULT answer(DdrawCall call, Real real) {
  HRESULT forced;
  if (force(call, &forced)) return forced;
  return real();
}

const gfx::win32::DdrawPlatform FORCING = {
    .set_display_mode =
        [](IDirectDraw2* ddraw, DWORD width, DWORD height, DWORD depth, DWORD rate, DWORD flags) {
          return answer(DdrawCall::set_display_mode, [&] {
            return DDRAW_PLATFORM.set_display_mode(ddraw, width, height, depth, rate, flags);
          });
        },
    .primary_lost =
        [](IDirectDrawSurface* primary) {
          return answer(DdrawCall::is_lost, [&] { return DDRAW_PLATFORM.primary_lost(primary); });
        },
    .restore_primary =
        [](IDirectDrawSurface* primary) {
          return answer(DdrawCall::restore,
                        [&] { return DDRAW_PLATFORM.restore_primary(primary); });
        },
    .lock_back =
        [](IDirectDrawSurface* back, DDSURFACEDESC* surface) {
          return answer(DdrawCall::lock, [&] { return DDRAW_PLATFORM.lock_back(back, surface); });
        },
    .present =
        [](IDirectDrawSurface* primary, RECT* destination, IDirectDrawSurface* back, RECT* source) {
          return answer(DdrawCall::present,
                        [&] { return DDRAW_PLATFORM.present(primary, destination, back, source); });
        },
    .clear =
        [](IDirectDrawSurface* primary) {
          return answer(DdrawCall::clear, [&] { return DDRAW_PLATFORM.clear(primary); });
        },
    .restore_display_mode =
        [](IDirectDraw2* ddraw) {
          return answer(DdrawCall::restore_display_mode,
                        [&] { return DDRAW_PLATFORM.restore_display_mode(ddraw); });
        },
    .wait_vertical_blank =
        [](IDirectDraw2* ddraw) {
          return answer(DdrawCall::wait_vertical_blank,
                        [&] { return DDRAW_PLATFORM.wait_vertical_blank(ddraw); });
        },
    .read_keyboard =
        [](IDirectInputDeviceA* keyboard, uint8_t (&state)[256]) {
          return answer(DdrawCall::get_device_state,
                        [&] { return DDRAW_PLATFORM.read_keyboard(keyboard, state); });
        },
    .acquire_keyboard =
        [](IDirectInputDeviceA* keyboard) {
          return answer(DdrawCall::acquire,
                        [&] { return DDRAW_PLATFORM.acquire_keyboard(keyboard); });
        },
};

void force_result(DdrawCall call, HRESULT result, int times) {
  forcing.result[static_cast<int>(call)] = result;
  forcing.times[static_cast<int>(call)] = times;
}

int calls_of(DdrawCall call) { return forcing.count[static_cast<int>(call)].load(); }

// Each test opens its own mode with the DirectDraw driver named first, and
// closes it at the end; the calls go through the forcing table, with the
// platform's results unless a test forces one.
class DdrawMode : public ::testing::Test {
 protected:
  void SetUp() override {
    test_drivers::set_viriz("DirectX");
    for (int i = 0; i < CALL_KINDS; ++i) {
      forcing.count[i] = 0;
      forcing.times[i] = 0;
    }
    gfx::win32::ddraw_platform = &FORCING;
  }
  void TearDown() override {
    gfx::close_screen();
    gfx::win32::ddraw_platform = &DDRAW_PLATFORM;
    test_drivers::set_viriz(nullptr);
  }
  static bool ddraw_is_open() {
    return screen_mode && screen_mode->driver == &gfx::win32::ddraw_driver && window_state.hwnd &&
           ddraw_state.ddraw && ddraw_state.primary && ddraw_state.back && ddraw_state.keyboard;
  }
  static uint32_t passes_from_now(uint32_t count) { return window_stats.passes + count; }
  static bool passed(uint32_t until) {
    return wait_until([until] { return static_cast<int32_t>(window_stats.passes - until) >= 0; });
  }
};

uint32_t shown32(int32_t x, int32_t y) { return pattern32(x, y) & 0xFFFFFF; }

TEST_F(DdrawMode, ComesBeforeGdiInTheListAndIsNamedDirectX) {
  int directx = -1, gdi = -1;
  for (int i = 0; gfx::driver_list[i]; ++i) {
    if (gfx::driver_list[i] == &gfx::win32::ddraw_driver) directx = i;
    if (gfx::driver_list[i] == &gfx::win32::gdi_driver) gdi = i;
  }
  ASSERT_GE(directx, 0);
  EXPECT_EQ(gdi, directx + 1);
  EXPECT_STREQ(gfx::win32::ddraw_driver.name, "DirectX");

  // Named in any case, it is the one that opens.
  test_drivers::set_viriz("dIRECTx");
  ASSERT_EQ(gfx::set_mode_by_size(32, 16, 32, 1, 0, 0), 0);
  EXPECT_TRUE(ddraw_is_open());
  EXPECT_TRUE(IsWindowVisible(window_state.hwnd));
  EXPECT_EQ(ddraw_state.letterbox_offset, 0);
}

TEST_F(DdrawMode, RefusesOpenGlAndShapedWindowsAndClosesCleanlyAfterwards) {
  const gfx::DisplayDriver& driver = gfx::win32::ddraw_driver;
  const int32_t refused[] = {gfx::REQUEST_OPENGL, 0x10, 0x1C};
  for (int32_t flags : refused) {
    EXPECT_EQ(driver.open("refused", 64, 48, 32, 0, flags), -1) << flags;
    EXPECT_EQ(window_state.is_running, 0);
    EXPECT_EQ(window_state.hwnd, nullptr);
    EXPECT_EQ(gfx::win32::window_thread, nullptr);
    driver.close();  // the set-up always closes a refused driver
  }
  // A shaped window goes on to a driver that can make one: the first of
  // the list, Direct2D.
  ASSERT_EQ(gfx::set_mode_by_size(40, 24, 32, 1, gfx::REQUEST_SHAPED, 0), 0);
  EXPECT_EQ(screen_mode->driver, &gfx::win32::direct2d_driver);
}

// A picture drawn and shown, for the tests that disturb the driver after.
class DdrawShowing : public DdrawMode {
 protected:
  static constexpr int32_t WIDTH = 45, HEIGHT = 21;
  void SetUp() override {
    DdrawMode::SetUp();
    ASSERT_EQ(gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, 0, 0), 0);
    ASSERT_TRUE(ddraw_is_open());
    draw(pattern32);
    ASSERT_TRUE(screen_shows(picture(), WIDTH, HEIGHT));
    // The update loop reads the keyboard only while the window is active.
    ASSERT_TRUE(wait_until([] { return window_state.is_active == 1; }));
  }
  static std::vector<uint32_t> picture() { return expected_image(WIDTH, HEIGHT, shown32); }
  static RECT window_rect() {
    RECT area = {};
    GetWindowRect(window_state.hwnd, &area);
    return area;
  }
  // Another picture, drawn in memory; what shows next must be this.
  static std::vector<uint32_t> draw_other() {
    draw([](int32_t x, int32_t y) { return pattern32(y, x) ^ 0x00FFFFFFu; });
    return expected_image(WIDTH, HEIGHT, [](int32_t x, int32_t y) {
      return (pattern32(y, x) ^ 0x00FFFFFFu) & 0xFFFFFF;
    });
  }
};

TEST_F(DdrawShowing, RestoresLostSurfacesBeforeEveryLockAndPresent) {
  // The primary surface reports itself lost once: both surfaces are
  // restored, and the pass goes on.
  const int restores = calls_of(DdrawCall::restore);
  force_result(DdrawCall::is_lost, DDERR_SURFACELOST, 1);
  EXPECT_TRUE(wait_until([&] { return calls_of(DdrawCall::restore) == restores + 1; }));

  // The lock fails with a lost surface three times: every attempt is
  // preceded by a check for lost surfaces, and the fourth converts.
  gfx::lock_screen();
  const int checks = calls_of(DdrawCall::is_lost);
  const int locks = calls_of(DdrawCall::lock);
  force_result(DdrawCall::lock, DDERR_SURFACELOST, 3);
  gfx::unlock_screen(-1, -1);
  const std::vector<uint32_t> other = draw_other();
  EXPECT_TRUE(screen_shows(other, WIDTH, HEIGHT));
  EXPECT_GE(calls_of(DdrawCall::lock) - locks, 4);
  EXPECT_GE(calls_of(DdrawCall::is_lost) - checks, 4);

  // The copy to the window is retried the same way.
  const int presents = calls_of(DdrawCall::present);
  force_result(DdrawCall::present, DDERR_SURFACELOST, 2);
  EXPECT_TRUE(wait_until([&] { return calls_of(DdrawCall::present) >= presents + 3; }));
  EXPECT_TRUE(screen_shows(other, WIDTH, HEIGHT));
}

TEST_F(DdrawShowing, StartsAgainAfterTheDisplayModeChangedUnderIt) {
  const HWND before = window_state.hwnd;
  const RECT where = window_rect();
  // The first two restarts fail at the keyboard; the third succeeds.
  force_result(DdrawCall::acquire, DIERR_OTHERAPPHASPRIO, 2);
  const int acquires = calls_of(DdrawCall::acquire);
  force_result(DdrawCall::restore, DDERR_WRONGMODE, 1);
  const DWORD start = GetTickCount();
  force_result(DdrawCall::is_lost, DDERR_SURFACELOST, 1);

  ASSERT_TRUE(wait_until([&] { return calls_of(DdrawCall::acquire) >= acquires + 3; }, 10000));
  ASSERT_TRUE(wait_until([&] { return ddraw_is_open() && window_state.hwnd != before; }));
  // Two pauses of 300 ms between the failed attempts.
  EXPECT_GE(GetTickCount() - start, 600u);
  EXPECT_FALSE(IsWindow(before));
  const RECT after = window_rect();
  EXPECT_EQ(after.left, where.left);
  EXPECT_EQ(after.top, where.top);
  // The new surfaces show the framebuffer without any new drawing.
  EXPECT_TRUE(screen_shows(picture(), WIDTH, HEIGHT));
}

TEST_F(DdrawShowing, SurfacesThatCannotBeRestoredNowDoNotHoldTheLock) {
  force_result(DdrawCall::restore, DDERR_NOEXCLUSIVEMODE, -1);
  force_result(DdrawCall::is_lost, DDERR_SURFACELOST, -1);
  // Drawing takes the lock that every pass holds: the passes go on, each
  // giving the lock up, and nothing is converted meanwhile.
  std::vector<uint32_t> other;
  run_or_give_up([&] { other = draw_other(); }, "drawing while surfaces are lost");
  EXPECT_TRUE(passed(passes_from_now(5)));
  run_or_give_up([] { gfx::lock_screen(); }, "locking while surfaces are lost");
  EXPECT_NE(screen_mode->dirty[0], 0);
  gfx::unlock_screen(0, -1);
  // Once the surfaces come back, the changed lines are shown.
  force_result(DdrawCall::is_lost, DD_OK, 0);
  force_result(DdrawCall::restore, DD_OK, 0);
  EXPECT_TRUE(screen_shows(other, WIDTH, HEIGHT));
}

TEST_F(DdrawShowing, ClosingEndsARestartThatKeepsFailing) {
  force_result(DdrawCall::acquire, DIERR_OTHERAPPHASPRIO, -1);
  force_result(DdrawCall::restore, DDERR_WRONGMODE, -1);
  force_result(DdrawCall::is_lost, DDERR_SURFACELOST, -1);
  ASSERT_TRUE(wait_until([] { return calls_of(DdrawCall::acquire) >= 2; }));
  run_or_give_up([] { gfx::close_screen(); }, "closing during restarts");
  EXPECT_EQ(screen_mode, nullptr);
  EXPECT_EQ(window_state.hwnd, nullptr);
  EXPECT_EQ(ddraw_state.ddraw, nullptr);
  EXPECT_EQ(ddraw_state.keyboard, nullptr);
  EXPECT_EQ(ddraw_state.ddraw_library, nullptr);
}

TEST_F(DdrawShowing, LostInputIsAcquiredAgainAndKeyStatesKeepTheirValues) {
  // A key state that the device would clear on its next read.
  gfx::lock_screen();
  screen_mode->key_state[57] = 1;
  const int acquires = calls_of(DdrawCall::acquire);
  force_result(DdrawCall::get_device_state, DIERR_INPUTLOST, 3);
  gfx::unlock_screen(0, -1);
  ASSERT_TRUE(wait_until([&] { return calls_of(DdrawCall::acquire) >= acquires + 3; }));
  EXPECT_EQ(screen_mode->key_state[57], 1);
  force_result(DdrawCall::get_device_state, DIERR_NOTACQUIRED, 1);
  ASSERT_TRUE(wait_until([&] { return calls_of(DdrawCall::acquire) >= acquires + 4; }));
  // Read again, nothing is down.
  EXPECT_TRUE(wait_until([] { return screen_mode->key_state[57] == 0; }));
}

TEST_F(DdrawShowing, KeysOfTheKeyboardDeviceReachKeyStateUnderOneScanCode) {
  struct Key {
    WORD scan;
    bool extended;
  } const keys[] = {{0x4B, false}, {0x4B, true}, {0x39, false}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.scan + (key.extended ? 0x80 : 0));
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = key.scan;
    input.ki.dwFlags = KEYEVENTF_SCANCODE | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
    EXPECT_TRUE(wait_until([&] { return screen_mode->key_state[key.scan] == 1; }));
    input.ki.dwFlags |= KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
    EXPECT_TRUE(wait_until([&] { return screen_mode->key_state[key.scan] == 0; }));
  }
}

TEST_F(DdrawShowing, WaitVsyncReturnsAfterTheBlankAndThePassFollowsIt) {
  const gfx::DisplayDriver& driver = gfx::win32::ddraw_driver;
  for (int i = 0; i < 3; ++i) {
    run_or_give_up([&] { driver.wait_vsync(); }, "waiting for the vertical blank");
    EXPECT_EQ(WaitForSingleObject(ddraw_state.vsync_event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(wait_until([] { return ddraw_state.vsync_requested == 0; }));
  }
}

// The display mode changes under the driver while the drawing thread waits
// for the vertical blank: the window thread's restart releases the
// DirectDraw interface and the event that the wait was given, and makes new
// ones. The wait keeps a reference of its own until it is over.
IDirectDraw2* interface_before_restart = nullptr;
ULONG references_during_wait = 0;

void restart_during_the_wait() {
  force_result(DdrawCall::restore, DDERR_WRONGMODE, 1);
  force_result(DdrawCall::is_lost, DDERR_SURFACELOST, 1);
  wait_until([] {
    gfx::win32::lock();
    const bool restarted =
        ddraw_state.ddraw && ddraw_state.ddraw != interface_before_restart && ddraw_state.keyboard;
    gfx::win32::unlock();
    return restarted;
  });
  references_during_wait = interface_before_restart->AddRef();
  interface_before_restart->Release();
}

TEST_F(DdrawShowing, WaitVsyncHoldsItsInterfaceThroughARestartOnTheWindowThread) {
  // The test's own reference keeps the first interface for its checks.
  interface_before_restart = ddraw_state.ddraw;
  const ULONG before = interface_before_restart->AddRef();
  before_vertical_blank = restart_during_the_wait;
  run_or_give_up([] { gfx::win32::ddraw_driver.wait_vsync(); }, "waiting through a restart");
  ASSERT_NE(ddraw_state.ddraw, interface_before_restart) << "no restart during the wait";
  // The driver's reference has gone with the restart; the wait's own and
  // the test's remained (and the one just taken to count them).
  EXPECT_EQ(references_during_wait, before - 1 + 2);
  // The wait has given its reference back: the test's is the last.
  EXPECT_EQ(interface_before_restart->Release(), 0u);
  // The new event serves the next wait.
  run_or_give_up([] { gfx::win32::ddraw_driver.wait_vsync(); }, "waiting after the restart");
  EXPECT_EQ(WaitForSingleObject(ddraw_state.vsync_event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(screen_shows(picture(), WIDTH, HEIGHT));
}

TEST_F(DdrawShowing, AltEnterThatCannotGoFullScreenComesBackWhereTheWindowWas) {
  const gfx::DisplayDriver& driver = gfx::win32::ddraw_driver;
  driver.set_window_pos(70, 90);
  ASSERT_TRUE(wait_until([&] {
    const RECT area = window_rect();
    return area.left == 70 && area.top == 90;
  }));
  const HWND before = window_state.hwnd;
  // No display mode of 45 x 21 or a standard height exists here.
  SendMessageA(before, WM_SYSKEYDOWN, VK_RETURN, (1 << 29) | (0x1C << 16) | 1);
  EXPECT_FALSE(IsWindow(before));
  ASSERT_TRUE(ddraw_is_open());
  EXPECT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  const RECT after = window_rect();
  EXPECT_EQ(after.left, 70);
  EXPECT_EQ(after.top, 90);
  EXPECT_TRUE(screen_shows(picture(), WIDTH, HEIGHT));
}

// ---------------------------------------------------------------------------
// A window partly off the screen.

TEST(DdrawClipCopy, CutsTheSourceAsTheDestinationIsCutAtEveryEdge) {
  struct Case {
    const char* what;
    RECT destination, source;
    bool copied;
    RECT want_destination, want_source;
  } const cases[] = {
      {"inside", {10, 20, 110, 70}, {0, 0, 100, 50}, true, {10, 20, 110, 70}, {0, 0, 100, 50}},
      {"past the left edge",
       {-30, 20, 70, 70},
       {0, 0, 100, 50},
       true,
       {0, 20, 70, 70},
       {30, 0, 100, 50}},
      {"past the right edge",
       {600, 20, 700, 70},
       {0, 0, 100, 50},
       true,
       {600, 20, 640, 70},
       {0, 0, 40, 50}},
      {"past the top", {10, -5, 110, 45}, {0, 0, 100, 50}, true, {10, 0, 110, 45}, {0, 5, 100, 50}},
      {"past the bottom",
       {10, 450, 110, 500},
       {0, 0, 100, 50},
       true,
       {10, 450, 110, 480},
       {0, 0, 100, 30}},
      {"taller than the surface",
       {20, -100, 60, 700},
       {0, 0, 40, 800},
       true,
       {20, 0, 60, 480},
       {0, 100, 40, 580}},
      {"past a corner", {-3, -4, 7, 6}, {0, 0, 10, 10}, true, {0, 0, 7, 6}, {3, 4, 10, 10}},
      {"magnified twice",
       {-30, 0, 170, 100},
       {0, 0, 100, 50},
       true,
       {0, 0, 170, 100},
       {15, 0, 100, 50}},
      {"halved", {600, 460, 650, 485}, {0, 0, 100, 50}, true, {600, 460, 640, 480}, {0, 0, 80, 40}},
      {"a sliver of a magnified copy",
       {-199, 0, 1, 10},
       {0, 0, 100, 5},
       true,
       {0, 0, 1, 10},
       {99, 0, 100, 5}},
      {"beside the surface", {640, 0, 700, 50}, {0, 0, 60, 50}, false, {}, {}},
      {"above the surface", {0, -50, 60, 0}, {0, 0, 60, 50}, false, {}, {}},
      {"an empty client area (minimised)", {0, 0, 0, 0}, {0, 0, 60, 50}, false, {}, {}},
  };
  auto text = [](const RECT& r) {
    char written[64];
    std::snprintf(written, sizeof written, "(%ld, %ld, %ld, %ld)", r.left, r.top, r.right,
                  r.bottom);
    return std::string(written);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RECT destination = c.destination, source = c.source;
    ASSERT_EQ(gfx::win32::clip_copy(destination, source, 640, 480), c.copied);
    if (!c.copied) continue;
    EXPECT_EQ(text(destination), text(c.want_destination));
    EXPECT_EQ(text(source), text(c.want_source));
  }
}

// What the screen shows of the client area is `picture` wherever the client
// area lies on the screen (on a 16-bit screen, to the bits it has).
::testing::AssertionResult visible_part_shows(int32_t width, int32_t height,
                                              uint32_t (*picture)(int32_t, int32_t)) {
  HDC screen = GetDC(nullptr);
  const bool narrow = GetDeviceCaps(screen, BITSPIXEL) == 16;
  ReleaseDC(nullptr, screen);
  const uint32_t kept = narrow ? 0xF8FCF8u : 0xFFFFFFu;
  const int32_t screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t screen_height = GetSystemMetrics(SM_CYSCREEN);
  RECT part = {};
  std::vector<uint32_t> shown, expected;
  const bool same = wait_until([&] {
    POINT origin = {0, 0};
    ClientToScreen(window_state.hwnd, &origin);
    part = {std::max(origin.x, 0L), std::max(origin.y, 0L),
            std::min(origin.x + width, static_cast<LONG>(screen_width)),
            std::min(origin.y + height, static_cast<LONG>(screen_height))};
    if (part.right <= part.left || part.bottom <= part.top) return false;
    shown = gdi_support::read_screen(part.left, part.top, part.right - part.left,
                                     part.bottom - part.top);
    expected.clear();
    for (LONG y = part.top; y < part.bottom; ++y)
      for (LONG x = part.left; x < part.right; ++x)
        expected.push_back(picture(x - origin.x, y - origin.y) & kept);
    for (uint32_t& pixel : shown) pixel &= kept;
    return shown == expected;
  });
  if (same) return ::testing::AssertionSuccess();
  const int64_t i = gdi_support::first_difference(shown, expected);
  const LONG part_width = part.right - part.left;
  return ::testing::AssertionFailure()
         << "on the screen (" << part.left << ", " << part.top << ") to (" << part.right << ", "
         << part.bottom << "): "
         << (i < 0 || part_width <= 0
                 ? std::string("nothing to compare")
                 : "pixel (" + std::to_string(part.left + i % part_width) + ", " +
                       std::to_string(part.top + i / part_width) + ") shows " +
                       std::to_string(shown[static_cast<size_t>(i)]) + ", expected " +
                       std::to_string(expected[static_cast<size_t>(i)]));
}

// Moves the window so that its client area's top-left corner is at (x, y)
// of the screen, and waits until it is there.
bool move_client_to(int32_t x, int32_t y) {
  RECT outer = {};
  GetWindowRect(window_state.hwnd, &outer);
  POINT origin = {0, 0};
  ClientToScreen(window_state.hwnd, &origin);
  gfx::win32::ddraw_driver.set_window_pos(x - (origin.x - outer.left), y - (origin.y - outer.top));
  return wait_until([&] {
    POINT now = {0, 0};
    ClientToScreen(window_state.hwnd, &now);
    return now.x == x && now.y == y;
  });
}

uint32_t other32(int32_t x, int32_t y) { return (pattern32(y, x) ^ 0x00FFFFFFu) & 0xFFFFFF; }
constexpr int32_t LINE_Y = 10;  // within the visible part in every case below
uint32_t other_with_line(int32_t x, int32_t y) {
  return y == LINE_Y ? 0x00FF8000u + static_cast<uint32_t>(x & 0x7F) : other32(x, y);
}

// Draws a different picture, then one line over it alone: each must reach
// the screen wherever the window lies on it.
::testing::AssertionResult drawing_reaches_the_screen(int32_t width, int32_t height) {
  draw(other32);
  if (auto shown = visible_part_shows(width, height, other32); !shown) return shown << " (redrawn)";
  gfx::lock_screen();
  auto* line =
      reinterpret_cast<uint32_t*>(screen_mode->visible_buffer + LINE_Y * screen_mode->pitch);
  for (int32_t x = 0; x < width; ++x) line[x] = other_with_line(x, LINE_Y);
  gfx::unlock_screen(LINE_Y, LINE_Y);
  if (auto shown = visible_part_shows(width, height, other_with_line); !shown)
    return shown << " (a line drawn)";
  return ::testing::AssertionSuccess();
}

struct OffScreen {
  const char* what;
  int32_t width, height;
  // Where the client area is moved, from the screen's size.
  POINT (*where)(int32_t screen_width, int32_t screen_height);
};

class DdrawOffScreen : public DdrawMode, public ::testing::WithParamInterface<OffScreen> {};

TEST_P(DdrawOffScreen, ShowsTheVisiblePartExactlyAndKeepsItCurrent) {
  const OffScreen c = GetParam();
  ASSERT_EQ(gfx::set_mode_by_size(c.width, c.height, 32, 1, 0, 0), 0);
  ASSERT_TRUE(ddraw_is_open());
  const POINT target = c.where(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  ASSERT_TRUE(move_client_to(target.x, target.y));
  draw(pattern32);
  EXPECT_TRUE(visible_part_shows(c.width, c.height, shown32));
  EXPECT_TRUE(drawing_reaches_the_screen(c.width, c.height));
  EXPECT_EQ(ddraw_stats.refused_copies, 0u);
}

INSTANTIATE_TEST_SUITE_P(Edges, DdrawOffScreen,
                         ::testing::Values(OffScreen{"left", 120, 90,
                                                     [](int32_t, int32_t h) {
                                                       return POINT{-50, h / 3};
                                                     }},
                                           OffScreen{"right", 120, 90,
                                                     [](int32_t w, int32_t h) {
                                                       return POINT{w - 70, h / 3};
                                                     }},
                                           OffScreen{"bottom", 120, 90,
                                                     [](int32_t w, int32_t h) {
                                                       return POINT{w / 3, h - 40};
                                                     }},
                                           OffScreen{"top", 120, 90,
                                                     [](int32_t w, int32_t) {
                                                       return POINT{w / 3, -30};
                                                     }},
                                           OffScreen{"a corner", 120, 90,
                                                     [](int32_t w, int32_t h) {
                                                       return POINT{w - 60, h - 40};
                                                     }}),
                         [](const ::testing::TestParamInfo<OffScreen>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

TEST_F(DdrawMode, AWindowMovedOffTheScreenAndBackShowsWhatWasDrawnMeanwhile) {
  constexpr int32_t WIDTH = 120, HEIGHT = 90;
  ASSERT_EQ(gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, 0, 0), 0);
  ASSERT_TRUE(ddraw_is_open());
  draw(pattern32);
  ASSERT_TRUE(visible_part_shows(WIDTH, HEIGHT, shown32));
  // Wholly off the screen: nothing is copied, and nothing is refused.
  ASSERT_TRUE(move_client_to(GetSystemMetrics(SM_CXSCREEN) + 20, 100));
  draw(other32);
  EXPECT_TRUE(passed(passes_from_now(5)));
  ASSERT_TRUE(move_client_to(100, 80));
  EXPECT_TRUE(visible_part_shows(WIDTH, HEIGHT, other32));
  EXPECT_TRUE(drawing_reaches_the_screen(WIDTH, HEIGHT));
  // Half off the left edge and back.
  ASSERT_TRUE(move_client_to(-WIDTH / 2, 80));
  draw(pattern32);
  EXPECT_TRUE(visible_part_shows(WIDTH, HEIGHT, shown32));
  ASSERT_TRUE(move_client_to(100, 80));
  EXPECT_TRUE(visible_part_shows(WIDTH, HEIGHT, shown32));
  EXPECT_EQ(ddraw_stats.refused_copies, 0u);
}

TEST_F(DdrawMode, ARefusedCopyIsCountedAndNotRetriedWithinThePass) {
  constexpr int32_t WIDTH = 40, HEIGHT = 30;
  ASSERT_EQ(gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, 0, 0), 0);
  ASSERT_TRUE(ddraw_is_open());
  draw(pattern32);
  ASSERT_TRUE(visible_part_shows(WIDTH, HEIGHT, shown32));
  // Every copy is refused for a while: each is counted, and a pass makes
  // one and goes on (the window procedure's paints may add one or two).
  gfx::lock_screen();
  force_result(DdrawCall::present, DDERR_INVALIDRECT, -1);
  const int presents = calls_of(DdrawCall::present);
  const uint32_t from = window_stats.passes;
  gfx::unlock_screen(0, -1);
  ASSERT_TRUE(passed(from + 10));
  gfx::lock_screen();
  const int copies = calls_of(DdrawCall::present) - presents;
  const auto passes = static_cast<int>(window_stats.passes - from);
  force_result(DdrawCall::present, DD_OK, 0);
  gfx::unlock_screen(0, -1);
  EXPECT_GE(copies, passes - 1);
  EXPECT_LE(copies, passes + 2);
  EXPECT_EQ(ddraw_stats.refused_copies, static_cast<uint32_t>(copies));
  EXPECT_EQ(ddraw_stats.refusal, DDERR_INVALIDRECT);
  // Once the platform takes copies again, what was drawn meanwhile shows.
  draw(other32);
  EXPECT_TRUE(visible_part_shows(WIDTH, HEIGHT, other32));
}

TEST_F(DdrawMode, CloseReleasesEverything) {
  ASSERT_EQ(gfx::set_mode_by_size(16, 8, 32, 1, 0, 0), 0);
  ASSERT_TRUE(ddraw_is_open());
  EXPECT_NE(ddraw_state.clipper, nullptr);
  EXPECT_NE(ddraw_state.back, ddraw_state.primary);
  gfx::close_screen();
  const gfx::win32::DdrawState& dd = ddraw_state;
  EXPECT_EQ(dd.ddraw, nullptr);
  EXPECT_EQ(dd.primary, nullptr);
  EXPECT_EQ(dd.back, nullptr);
  EXPECT_EQ(dd.clipper, nullptr);
  EXPECT_EQ(dd.palette, nullptr);
  EXPECT_EQ(dd.dinput, nullptr);
  EXPECT_EQ(dd.keyboard, nullptr);
  EXPECT_EQ(dd.ddraw_library, nullptr);
  EXPECT_EQ(dd.dinput_library, nullptr);
  EXPECT_EQ(dd.vsync_event, nullptr);
  EXPECT_EQ(window_state.hwnd, nullptr);
}

BOOL CALLBACK count_own_windows(HWND window, LPARAM count) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (process == GetCurrentProcessId() && std::string(name).rfind("kxgfxclass_", 0) == 0)
    ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST_F(DdrawMode, AStartThatFailsReleasesEverythingAndTheNextDriverShows) {
  // The keyboard cannot be had: the last step of the start.
  force_result(DdrawCall::acquire, DIERR_OTHERAPPHASPRIO, -1);
  ASSERT_EQ(gfx::set_mode_by_size(33, 17, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_mode->driver, &gfx::win32::direct2d_driver);  // the list's first
  EXPECT_GE(calls_of(DdrawCall::acquire), 2);  // DirectX was tried, twice per pass
  EXPECT_EQ(ddraw_state.ddraw, nullptr);
  EXPECT_EQ(ddraw_state.primary, nullptr);
  EXPECT_EQ(ddraw_state.keyboard, nullptr);
  EXPECT_EQ(ddraw_state.ddraw_library, nullptr);
  int windows = 0;
  EnumWindows(count_own_windows, reinterpret_cast<LPARAM>(&windows));
  EXPECT_EQ(windows, 1);  // the GDI driver's
  draw(pattern32);
  EXPECT_TRUE(gdi_support::shows(expected_image(33, 17, shown32), 33, 17));
}

std::vector<uint32_t> listed(int32_t depth) {
  int32_t count = -1;
  uint32_t* modes = gfx::win32::ddraw_driver.list_modes(depth, &count);
  std::vector<uint32_t> result(modes, modes + (count > 0 ? count : 0));
  std::free(modes);
  EXPECT_EQ(count, static_cast<int32_t>(result.size()));
  return result;
}

TEST_F(DdrawMode, ListsTheDisplayModesOfOneDepthWithOrWithoutTheDriver) {
  const uint32_t desktop = (static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)) << 16) |
                           static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN));
  HDC screen = GetDC(nullptr);
  const int32_t bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  const int32_t desktop_depth = bits == 24 ? 32 : bits;

  const std::vector<uint32_t> alone = listed(desktop_depth);
  EXPECT_NE(std::find(alone.begin(), alone.end(), desktop), alone.end());
  // 5-5-5 modes are told apart from 5-6-5 ones by the green mask.
  EXPECT_TRUE(listed(15).empty());
  ASSERT_EQ(gfx::set_mode_by_size(16, 8, 32, 1, 0, 0), 0);
  ASSERT_TRUE(ddraw_is_open());
  EXPECT_EQ(listed(desktop_depth), alone);
  EXPECT_TRUE(listed(12).empty());
}

}  // namespace
