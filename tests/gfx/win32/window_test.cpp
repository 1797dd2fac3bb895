// The window core, seen through a real window served by the GDI driver
// (and, for the window's size, by every driver on the core): the class and
// title, the window's size, the position, pointer, title and
// vertical-retrace operations, closing with the screen still locked, and
// the fall-back from full screen to a window.
#include "gfx/win32/window.h"

#include <gtest/gtest.h>
#include <process.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "runtime/text.h"
#include "tests/gfx/win32/gdi_support.h"

namespace {

using gdi_support::GdiMode;
using gdi_support::run_or_give_up;
using gdi_support::wait_until;
using gfx::screen_mode;
using gfx::win32::pointer_state;
using gfx::win32::window_state;

constexpr int32_t UNCHANGED = static_cast<int32_t>(0x80000000u);
const gfx::DisplayDriver& driver = gfx::win32::gdi_driver;

std::string window_text() {
  char text[256] = {};
  GetWindowTextA(window_state.hwnd, text, sizeof text);
  return text;
}

TEST_F(GdiMode, ClassNameIsThePrefixAndEightHexDigitsAndTheTitleIsShown) {
  gfx::set_title(rt::literal("Brindle core test"));
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());

  char name[64] = {};
  ASSERT_GT(GetClassNameA(window_state.hwnd, name, sizeof name), 0);
  EXPECT_STREQ(name, window_state.class_name);
  ASSERT_EQ(std::strlen(name), 19u);
  EXPECT_EQ(std::string(name, 11), "kxgfxclass_");
  for (int i = 11; i < 19; ++i)
    EXPECT_TRUE((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F')) << name;
  // The digits are the address of the window record.
  EXPECT_EQ(std::strtoul(name + 11, nullptr, 16),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&window_state)));
  EXPECT_EQ(window_text(), "Brindle core test");

  // The class is the program's own and goes with the window.
  WNDCLASSA registered;
  EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), name, &registered));
  EXPECT_NE(registered.hIcon, nullptr);
  gfx::close_screen();
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), name, &registered));
}

TEST_F(GdiMode, RenamingWhileTheScreenIsLockedDoesNotWaitForTheWindowThread) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  // The lock is held by the drawing thread while the window thread wants it
  // for its next pass; the rename needs the window thread.
  run_or_give_up(
      [] {
        gfx::lock_screen();
        gfx::lock_screen();
        gfx::set_title(rt::literal("Renamed while locked"));
        gfx::unlock_screen(-1, -1);
        gfx::unlock_screen(-1, -1);
      },
      "set_title with the screen locked");
  EXPECT_EQ(window_text(), "Renamed while locked");
  EXPECT_EQ(screen_mode->lock_count, 0);
  // The lock is free again: the window thread goes on presenting.
  EXPECT_TRUE(wait_until([] { return screen_mode->dirty[0] == 0; }));
}

// The window thread reads the title when it makes its window anew (a switch
// to or from full screen), holding the window lock; the title's buffer must
// not change under it meanwhile.
TEST_F(GdiMode, TheTitleIsNotRewrittenWhileTheWindowThreadHoldsTheLock) {
  gfx::set_title(rt::literal("first title"));
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  const char* buffer = gfx::current_title();

  struct Renamer {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static unsigned __stdcall run(void* self) {
      SetEvent(static_cast<Renamer*>(self)->started);
      gfx::set_title(rt::literal("second title"));
      return 0;
    }
  } renamer;
  std::string seen_under_lock;
  run_or_give_up(
      [&] {
        gfx::win32::lock();  // as the window thread holds it during a switch
        HANDLE thread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, Renamer::run, &renamer, 0, nullptr));
        WaitForSingleObject(renamer.started, INFINITE);
        Sleep(200);  // ample time for a rename that does not wait
        seen_under_lock = buffer;
        gfx::win32::unlock();
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
      },
      "renaming while the window lock is held");
  CloseHandle(renamer.started);
  EXPECT_EQ(seen_under_lock, "first title");
  EXPECT_STREQ(buffer, "second title");
  EXPECT_EQ(window_text(), "second title");
}

struct ClientCase {
  int32_t width, height, depth, line_repeat;
};

// Every driver on the window core, by its name.
class ClientSize : public GdiMode,
                   public ::testing::WithParamInterface<std::tuple<const char*, ClientCase>> {};

TEST_P(ClientSize, EqualsTheDisplayImage) {
  const auto& [driver_name, c] = GetParam();
  test_drivers::set_viriz(driver_name);
  ASSERT_EQ(gfx::set_screen_mode(-1, c.width, c.height, c.depth, c.line_repeat, 1, 0, 3, 0, 0,
                                 c.width / 8, c.height / 8),
            0);
  ASSERT_STREQ(screen_mode->driver->name, driver_name);
  ASSERT_NE(window_state.hwnd, nullptr);
  RECT client;
  ASSERT_TRUE(GetClientRect(window_state.hwnd, &client));
  EXPECT_EQ(client.right - client.left, c.width);
  EXPECT_EQ(client.bottom - client.top, c.height * c.line_repeat);
  // Windowed, with a frame, a caption and a maximize box, centred on the
  // screen.
  RECT outer;
  ASSERT_TRUE(GetWindowRect(window_state.hwnd, &outer));
  EXPECT_EQ(outer.right - outer.left, window_state.outer_width);
  EXPECT_EQ(outer.bottom - outer.top, window_state.outer_height);
  const LONG style = GetWindowLongA(window_state.hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  EXPECT_NEAR(outer.left + outer.right, GetSystemMetrics(SM_CXSCREEN), 1);
  EXPECT_NEAR(outer.top + outer.bottom, GetSystemMetrics(SM_CYSCREEN), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ClientSize,
    ::testing::Combine(::testing::Values("GDI", "Direct2D", "DirectX"),
                       ::testing::Values(ClientCase{64, 48, 32, 1}, ClientCase{641, 480, 32, 1},
                                         ClientCase{1, 1, 32, 1}, ClientCase{320, 200, 8, 1},
                                         ClientCase{99, 20, 16, 1}, ClientCase{320, 100, 32, 2})));

// A new 8 x 4 mode opens with the GDI driver and shows every byte of its
// page as `byte`.
void opens_and_presents(uint8_t byte) {
  ASSERT_EQ(gfx::set_mode_by_size(8, 4, 32, 1, 0, 0), 0);
  ASSERT_TRUE(screen_mode->driver == &gfx::win32::gdi_driver && window_state.hwnd);
  gfx::lock_screen();
  std::memset(screen_mode->visible_buffer, byte, 8 * 4 * 4);
  gfx::unlock_screen(-1, -1);
  EXPECT_TRUE(gdi_support::shows(std::vector<uint32_t>(32, byte * 0x010101u), 8, 4));
}

// The process's working set in bytes (psapi, looked up when first asked),
// or 0 when the platform does not tell.
size_t working_set() {
  using GetProcessMemoryInfoFn = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
  static const auto get = reinterpret_cast<GetProcessMemoryInfoFn>(reinterpret_cast<void (*)()>(
      GetProcAddress(LoadLibraryA("psapi.dll"), "GetProcessMemoryInfo")));
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!get || !get(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

// Mode changes, one after the other, with the driver named first: sizes and
// depths mixed, some of the same size in a row, and a full-screen request
// that no display can show, which every driver refuses (some after making a
// window) before a window opens.
struct ChangingDriver {
  const char* name;
  // Whether the working set is held to the bound. Direct2D's moves by 10 to
  // 25 MB between rounds of the same changes under Wine (its renderer's
  // memory), more than the bound; its changes are made all the same, and
  // pass through the other drivers' refused full-screen starts.
  bool bounded;
};

class ModeChanges : public GdiMode, public ::testing::WithParamInterface<ChangingDriver> {};

TEST_P(ModeChanges, LeaveNoWindowMemoryBehindAndTheLastPictureIsExact) {
  const char* const driver = GetParam().name;
  test_drivers::set_viriz(driver);
  struct Change {
    int32_t width, height, depth, flags;
  } const changes[] = {{1024, 768, 32, 0},
                       {1024, 768, 32, 0},
                       {800, 600, 16, 0},
                       {960, 720, 8, 0},
                       {641, 479, 32, gfx::REQUEST_FULL_SCREEN},
                       {900, 700, 32, 0}};
  // The smallest working set after a change of a round: a renderer's memory
  // comes and goes between changes, what a change leaves behind raises the
  // floor.
  auto round = [&] {
    size_t floor = SIZE_MAX;
    for (const Change& c : changes) {
      EXPECT_EQ(gfx::set_mode_by_size(c.width, c.height, c.depth, 1, c.flags, 0), 0);
      if (!driver_is_open(driver)) return size_t{0};
      gdi_support::draw(gdi_support::pattern32);
      floor = std::min(floor, working_set());
    }
    return floor;
  };
  // A first round for what a process keeps once every driver has started.
  ASSERT_GT(round(), 0u) << "no mode, or the platform tells no working set";
  const size_t first = round();
  const size_t last = round();
  std::printf("%s: working set %zu KB after a round of changes, %zu KB after the next\n", driver,
              first / 1024, last / 1024);
  // Less than the smallest window would leave at every change between.
  const size_t bound = std::size(changes) * 800 * 600 * 4;
  if (GetParam().bounded) {
    EXPECT_LT(last, first + bound);
  }
  const auto picture = gdi_support::expected_image(
      900, 700, [](int32_t x, int32_t y) { return gdi_support::pattern32(x, y) & 0xFFFFFF; });
  EXPECT_TRUE(gdi_support::screen_shows(picture, 900, 700));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ModeChanges,
                         ::testing::Values(ChangingDriver{"GDI", true},
                                           ChangingDriver{"DirectX", true},
                                           ChangingDriver{"Direct2D", false}),
                         [](const ::testing::TestParamInfo<ChangingDriver>& info) {
                           return std::string(info.param.name);
                         });

// A close from a thread other than the one that opened the mode (not at the
// program's end) ends the window thread and leaves nothing of it behind: a
// mode opened afterwards starts afresh.
TEST_F(GdiMode, ACloseFromAnotherThreadLeavesNothingOfTheWindowThread) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  const HANDLE thread = gfx::win32::window_thread;
  const HWND window = window_state.hwnd;
  run_or_give_up([] { gfx::close_screen(); }, "closing from another thread");
  EXPECT_EQ(screen_mode, nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(gfx::win32::window_thread, nullptr);
  DWORD handle_flags = 0;
  EXPECT_FALSE(GetHandleInformation(thread, &handle_flags)) << "the window thread's handle is open";

  opens_and_presents(0x5A);
  gfx::close_screen();
  EXPECT_EQ(gfx::win32::window_thread, nullptr);
}

struct Position {
  int32_t x, y;
};

class WindowPosition : public GdiMode, public ::testing::WithParamInterface<Position> {};

TEST_P(WindowPosition, IsReadBackPacked) {
  const Position p = GetParam();
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  EXPECT_EQ(driver.set_window_pos(p.x, p.y), 0);
  const int32_t packed = static_cast<int32_t>((static_cast<uint32_t>(p.y) << 16) |
                                              (static_cast<uint32_t>(p.x) & 0xFFFF));
  // The move does not wait for the window thread.
  EXPECT_TRUE(wait_until([&] { return driver.set_window_pos(UNCHANGED, UNCHANGED) == packed; }))
      << std::hex << driver.set_window_pos(UNCHANGED, UNCHANGED) << " instead of " << packed;
  RECT outer;
  GetWindowRect(window_state.hwnd, &outer);
  EXPECT_EQ(outer.left, p.x);
  EXPECT_EQ(outer.top, p.y);
}

INSTANTIATE_TEST_SUITE_P(Positions, WindowPosition,
                         ::testing::Values(Position{100, 50}, Position{-20, 30}, Position{0, 0},
                                           Position{1000, 700}));

POINT screen_point(int32_t x, int32_t y) {
  POINT p = {x, y};
  ClientToScreen(window_state.hwnd, &p);
  return p;
}

struct MouseCase {
  int32_t x, y;            // asked for
  int32_t want_x, want_y;  // -1: where the pointer was
};

TEST_F(GdiMode, SetMouseClampsToTheWindowAndKeepsMarkedCoordinates) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  const MouseCase cases[] = {
      {-5, 100000, 0, 47},   {100000, -7, 63, 0},    {10, 20, 10, 20},
      {UNCHANGED, 7, 10, 7}, {33, UNCHANGED, 33, 7}, {UNCHANGED, UNCHANGED, 33, 7},
      {63, 47, 63, 47},      {64, 48, 63, 47},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "set_mouse(" << c.x << ", " << c.y << ")");
    driver.set_mouse(c.x, c.y, -1, -1);
    // The platform reports the move back to the window thread, whose motion
    // messages may lag behind (and each message recomputes whether the
    // pointer is inside): wait until pointer and state agree.
    const POINT want = screen_point(c.want_x, c.want_y);
    POINT cursor = {};
    EXPECT_TRUE(wait_until([&] {
      GetCursorPos(&cursor);
      return cursor.x == want.x && cursor.y == want.y && pointer_state.mouse_x == c.want_x &&
             pointer_state.mouse_y == c.want_y && pointer_state.pointer_inside == 1;
    })) << "pointer at ("
        << cursor.x << ", " << cursor.y << ") state (" << pointer_state.mouse_x << ", "
        << pointer_state.mouse_y << "), inside " << pointer_state.pointer_inside
        << ", expected screen (" << want.x << ", " << want.y << ")";
    // Negative cursor and clip arguments leave both as they were.
    EXPECT_EQ(pointer_state.cursor_visible, 1);
    EXPECT_EQ(window_state.mouse_clip, 0);
  }
}

// In a window that shows the mode reduced, the pointer is set on the window
// pixel that shows the framebuffer pixel asked for, and read back as the
// framebuffer pixel under that window pixel's centre: the one asked for, or
// one of its neighbours that the same window pixel shows.
TEST_F(GdiMode, SetMouseInAReducedWindowLandsOnThePixelShowingIt) {
  const int32_t width = 3 * GetSystemMetrics(SM_CXSCREEN) + 1, height = 90;
  ASSERT_EQ(gfx::set_mode_by_size(width, height, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  ASSERT_TRUE(settled());
  RECT client = {};
  GetClientRect(window_state.hwnd, &client);
  ASSERT_LT(client.right, width);
  ASSERT_LT(client.bottom, height);
  // Framebuffer pixels across by window pixel (about 3), plus one for the
  // rounding of the way back.
  const int32_t slack_x = width / client.right + 1, slack_y = height / client.bottom + 1;
  const MouseCase cases[] = {{0, 0, 0, 0},
                             {width - 1, height - 1, width - 1, height - 1},
                             {width / 2, 45, width / 2, 45},
                             {1000, 7, 1000, 7},
                             {100000, -3, width - 1, 0}};
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "set_mouse(" << c.x << ", " << c.y << ")");
    driver.set_mouse(c.x, c.y, -1, -1);
    const POINT want =
        screen_point(static_cast<int32_t>(int64_t{c.want_x} * client.right / width),
                     static_cast<int32_t>(int64_t{c.want_y} * client.bottom / height));
    POINT cursor = {};
    EXPECT_TRUE(wait_until([&] {
      GetCursorPos(&cursor);
      return cursor.x == want.x && cursor.y == want.y && pointer_state.pointer_inside == 1 &&
             std::abs(pointer_state.mouse_x - c.want_x) <= slack_x &&
             std::abs(pointer_state.mouse_y - c.want_y) <= slack_y;
    })) << "pointer at ("
        << cursor.x << ", " << cursor.y << ") state (" << pointer_state.mouse_x << ", "
        << pointer_state.mouse_y << "), expected screen (" << want.x << ", " << want.y << ")";
  }
}

TEST_F(GdiMode, SetMouseShowsHidesAndConfinesThePointer) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  // The platform keeps a clip only for the foreground window: a late
  // activation would move or drop it.
  ASSERT_TRUE(settled());
  driver.set_mouse(UNCHANGED, UNCHANGED, 0, -1);
  EXPECT_EQ(pointer_state.cursor_visible, 0);
  driver.set_mouse(UNCHANGED, UNCHANGED, -1, -1);
  EXPECT_EQ(pointer_state.cursor_visible, 0);
  driver.set_mouse(UNCHANGED, UNCHANGED, 5, -1);
  EXPECT_EQ(pointer_state.cursor_visible, 1);

  driver.set_mouse(UNCHANGED, UNCHANGED, -1, 1);
  EXPECT_EQ(window_state.mouse_clip, 1);
  RECT clip;
  GetClipCursor(&clip);
  const POINT top_left = screen_point(0, 0), bottom_right = screen_point(64, 48);
  EXPECT_EQ(clip.left, top_left.x);
  EXPECT_EQ(clip.top, top_left.y);
  EXPECT_EQ(clip.right, bottom_right.x);
  EXPECT_EQ(clip.bottom, bottom_right.y);
  // The clip holds the pointer inside however far it is sent.
  SetCursorPos(0, 0);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, top_left.x);
  EXPECT_EQ(cursor.y, top_left.y);

  driver.set_mouse(UNCHANGED, UNCHANGED, -1, 0);
  EXPECT_EQ(window_state.mouse_clip, 0);
  GetClipCursor(&clip);
  EXPECT_GE(clip.right - clip.left, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(GdiMode, ClosingReleasesAPointerClip) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  driver.set_mouse(UNCHANGED, UNCHANGED, -1, 1);
  gfx::close_screen();
  EXPECT_EQ(window_state.mouse_clip, 0);
  RECT clip;
  GetClipCursor(&clip);
  EXPECT_GE(clip.right - clip.left, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(GdiMode, WaitVsyncSleepsAFrameOfTheRefreshRate) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  struct Case {
    int32_t rate;
    int64_t at_least_ms;
  };
  // Only a lower bound: a busy machine makes every sleep longer.
  for (const Case c : {Case{0, 16}, Case{60, 16}, Case{75, 13}, Case{-3, 16}, Case{5000, 0}}) {
    screen_mode->refresh_rate = c.rate;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    driver.wait_vsync();
    QueryPerformanceCounter(&end);
    const int64_t elapsed_us = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
    EXPECT_GE(elapsed_us, c.at_least_ms * 1000 - 1000) << "rate " << c.rate;
  }
}

TEST_F(GdiMode, ClosingWithTheScreenStillLockedEndsTheWindowThread) {
  HWND window = nullptr;
  char class_name[20] = {};
  run_or_give_up(
      [&] {
        if (gfx::set_mode_by_size(64, 48, 32, 1, 0, 0) != 0) return;
        window = window_state.hwnd;
        std::memcpy(class_name, window_state.class_name, sizeof class_name);
        gfx::lock_screen();
        gfx::lock_screen();
        Sleep(30);  // the window thread now waits for the lock
        gfx::close_screen();
      },
      "close_screen with the screen locked");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(screen_mode, nullptr);
  EXPECT_EQ(gfx::win32::window_thread, nullptr);
  EXPECT_EQ(window_state.is_running, 0);
  EXPECT_FALSE(IsWindow(window));
  WNDCLASSA registered;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), class_name, &registered));

  // Nothing is left behind: a new mode opens and presents.
  opens_and_presents(0x7F);
}

TEST_F(GdiMode, FullScreenThatTheDisplayCannotShowFallsBackToAWindow) {
  const int32_t screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t screen_height = GetSystemMetrics(SM_CYSCREEN);
  // No display has a 641 x 479 mode.
  ASSERT_EQ(gfx::set_mode_by_size(641, 479, 32, 1, gfx::REQUEST_FULL_SCREEN, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  EXPECT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_TRUE(GetWindowLongA(window_state.hwnd, GWL_STYLE) & WS_CAPTION);
  RECT client;
  GetClientRect(window_state.hwnd, &client);
  EXPECT_EQ(client.right, 641);
  EXPECT_EQ(client.bottom, 479);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen_width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen_height);
  // A windowed mode has a position to report.
  EXPECT_NE(driver.set_window_pos(UNCHANGED, UNCHANGED), 0);
}

TEST_F(GdiMode, AltEnterThatCannotGoFullScreenRestartsTheWindowAndRedraws) {
  ASSERT_EQ(gfx::set_mode_by_size(41, 23, 32, 1, 0, 0), 0);
  ASSERT_TRUE(gdi_is_open());
  gfx::lock_screen();
  for (int32_t i = 0; i < 41 * 23; ++i)
    reinterpret_cast<uint32_t*>(screen_mode->visible_buffer)[i] =
        0x00A0B0C0u + static_cast<uint32_t>(i);
  gfx::unlock_screen(-1, -1);
  std::vector<uint32_t> picture;
  for (int32_t i = 0; i < 41 * 23; ++i) picture.push_back(0x00A0B0C0u + static_cast<uint32_t>(i));
  ASSERT_TRUE(gdi_support::shows(picture, 41, 23));

  // The window procedure switches on Alt+Enter while the window is active.
  ASSERT_TRUE(wait_until([] { return window_state.is_active == 1; }));
  const HWND before = window_state.hwnd;
  SendMessageA(before, WM_SYSKEYDOWN, VK_RETURN, (1 << 29) | (0x1C << 16) | 1);
  EXPECT_FALSE(IsWindow(before));  // made anew
  ASSERT_TRUE(gdi_is_open());
  EXPECT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_TRUE(GetWindowLongA(window_state.hwnd, GWL_STYLE) & WS_CAPTION);
  RECT client;
  GetClientRect(window_state.hwnd, &client);
  EXPECT_EQ(client.right, 41);
  EXPECT_EQ(client.bottom, 23);
  EXPECT_EQ(window_state.is_active, 1);
  // The whole picture is shown again without any new drawing.
  EXPECT_TRUE(gdi_support::shows(picture, 41, 23));
}

}  // namespace
