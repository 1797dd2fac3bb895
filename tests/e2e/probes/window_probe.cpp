// A small Windows program on the graphics layer for the end-to-end tests
// that watch a window from outside (tests/e2e/window_core_test.cpp): it opens
// a mode through the normal set-up (the driver that VIRIZ names, or the
// default one) and then does what its first argument says:
//   window-fault        the window thread faults while this thread waits
//                       for a key in the graphics sleep
//   window-fault-end    the window thread faults, and this thread ends the
//                       program normally a moment later
//   end-before-open     another thread ends the program (exit code 9), and
//                       while its exit hook runs this thread opens a mode
//                       and prints "opened" if that succeeded
//   slow-frame          opens a mode through Direct2D whose every frame
//                       takes 4 s more, printing "frame" as one begins to
//                       end and "frame done" once it has ended; then draws
//                       and waits for a key
//   plot-held           draws over and over for 5 s inside one screen lock
//                       (as the viewer plots), then waits for a key
//   naming              draws, prints "naming" and names the window over and
//                       over, so that this thread is inside the platform's
//                       window services most of the time
//   events W H          opens a W x H mode, prints every input event as
//                       "kind field1 field2 field3 field4" and ends on a key
//   default-title W H   opens a W x H mode without naming the window and
//                       waits for a key (the title is the program's name)
//   full-screen W H     asks for a full-screen W x H mode, draws a pattern and
//                       prints "full screen" or "window" at the start and at
//                       every switch; the key m maximises the window (as its
//                       button does), Space ends
//   redraw W H          draws a pattern in a W x H window; the key n
//                       minimises and restores the window (as its buttons
//                       do) and prints "restored", Space ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/events.h"
#include "gfx/keys.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "gfx/win32/direct2d.h"
#include "gfx/win32/window.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/startup.h"

namespace {

constexpr UINT FAULT_MESSAGE = WM_APP + 7;
constexpr const char* TITLE = "window probe";

HANDLE about_to_fault = nullptr;
WNDPROC core_procedure = nullptr;
int* volatile nowhere = nullptr;

// Put in front of the window core's procedure: the private message makes the
// window thread fault, inside its message dispatch (where the GDI driver's
// window thread holds the window lock).
LRESULT CALLBACK faulting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == FAULT_MESSAGE) {
    SetEvent(about_to_fault);
    *nowhere = 1;
  }
  return CallWindowProcA(core_procedure, window, message, wparam, lparam);
}

void open_mode(int32_t width, int32_t height, int32_t flags) {
  if (gfx::set_mode_by_size(width, height, 32, 1, flags, 0) != 0) rt::raise_at_line(1, nullptr);
}

void make_window_thread_fault() {
  about_to_fault = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND window = gfx::win32::window_state.hwnd;
  core_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(faulting_procedure)));
  PostMessageA(window, FAULT_MESSAGE, 0, 0);
}

// A picture whose every pixel differs from its neighbours, so that a shift
// or a cut shows.
uint32_t pattern(int32_t x, int32_t y) {
  return 0xFF000000u | static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 16 |
         static_cast<uint32_t>((x * 5 + y * 29) & 0xFF) << 8 |
         static_cast<uint32_t>((x ^ y) * 3 & 0xFF);
}

void plot_pattern(const gfx::ScreenMode* mode) {
  for (int32_t y = 0; y < mode->height; ++y)
    for (int32_t x = 0; x < mode->width; ++x)
      gfx::put_point(nullptr, static_cast<float>(x), static_cast<float>(y), pattern(x, y),
                     gfx::FORM_ABSOLUTE, 0);
}

void draw_pattern() {
  gfx::lock_screen();
  plot_pattern(gfx::screen_mode);
  gfx::unlock_screen(-1, -1);
}

DWORD WINAPI end_with_nine(void*) { rt::end_program(9); }

void say(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A frame that ends as slowly as a renderer's first frames can under load.
HRESULT slow_end_draw(ID2D1RenderTarget* target) {
  say("frame");
  Sleep(4000);
  const HRESULT result = gfx::win32::D2D_PLATFORM.end_draw(target);
  say("frame done");
  return result;
}

// Prints the events of the queue until a key code arrives.
void print_events() {
  gfx::InputEvent event;
  for (;;) {
    while (gfx::take_event(&event)) {
      std::printf("%d %d %d %d %d\n", static_cast<int>(event.kind),
                  static_cast<int>(event.field[0]), static_cast<int>(event.field[1]),
                  static_cast<int>(event.field[2]), static_cast<int>(event.field[3]));
      std::fflush(stdout);
    }
    if (gfx::take_key() != 0) return;
    rt::pause_thread(10);
  }
}

// Asks the window for a system command, as its frame's buttons do.
void system_command(WPARAM command) {
  PostMessageA(gfx::win32::window_state.hwnd, WM_SYSCOMMAND, command, 0);
}

bool full_screen() { return gfx::win32::window_state.flags & gfx::REQUEST_FULL_SCREEN; }

// Waits for keys: Space ends; every other key goes to `on_key`. `on_tick`
// runs every 10 ms.
template <typename OnKey, typename OnTick>
void serve_keys(OnKey on_key, OnTick on_tick) {
  for (;;) {
    const int32_t key = gfx::take_key();
    if (key == ' ') return;
    if (key != 0) on_key(key);
    on_tick();
    rt::pause_thread(10);
  }
}

int32_t number(int argc, char** argv, int index) {
  return index < argc ? static_cast<int32_t>(std::atoi(argv[index])) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  rt::set_module_name("window_probe");
  rt::set_function_name("");
  const char* what = argc > 1 ? argv[1] : "";

  if (!std::strcmp(what, "window-fault") || !std::strcmp(what, "window-fault-end")) {
    open_mode(64, 48, 0);
    gfx::set_title(rt::literal(TITLE));
    make_window_thread_fault();
    if (!std::strcmp(what, "window-fault")) rt::sleep_ms(-1);
    // The fault happens now; a moment later this thread ends normally.
    WaitForSingleObject(about_to_fault, 10000);
    rt::pause_thread(300);
    rt::end_program(0);
  }
  if (!std::strcmp(what, "end-before-open")) {
    // As Ctrl+C on the console's thread just before the set-up starts a
    // driver: the end is claimed, and its exit hook holds the process for a
    // while during which this thread goes on to open a mode.
    static HANDLE hook_running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    rt::set_exit_hook([] {
      SetEvent(hook_running);
      Sleep(3000);
    });
    HANDLE ender = CreateThread(nullptr, 0, end_with_nine, nullptr, 0, nullptr);
    if (!ender) return 1;
    WaitForSingleObject(hook_running, INFINITE);
    if (gfx::set_mode_by_size(64, 48, 32, 1, 0, 0) == 0) say("opened");
    rt::sleep_ms(-1);
    rt::end_program(0);
  }
  if (!std::strcmp(what, "slow-frame")) {
    _putenv("VIRIZ=Direct2D");
    static const gfx::win32::D2dPlatform slow = {gfx::win32::D2D_HWND_FORMATS, slow_end_draw};
    gfx::win32::d2d_platform = &slow;
    open_mode(64, 48, 0);
    draw_pattern();
    rt::sleep_ms(-1);
    rt::end_program(0);
  }
  if (!std::strcmp(what, "plot-held")) {
    // Pages this large are mappings of their own, which are gone once
    // released: drawing into a released page faults at once.
    open_mode(1024, 1024, 0);
    gfx::set_title(rt::literal(TITLE));
    const gfx::ScreenMode* mode = gfx::screen_mode;
    gfx::lock_screen();
    say("plotting");
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 5000;) plot_pattern(mode);
    gfx::unlock_screen(-1, -1);
    rt::sleep_ms(-1);
    rt::end_program(0);
  }
  if (!std::strcmp(what, "naming")) {
    open_mode(64, 48, 0);
    draw_pattern();
    say("naming");
    for (uint32_t n = 0;; ++n) gfx::set_title(rt::literal((n & 1) ? "window probe" : "probe"));
  }
  if (!std::strcmp(what, "events")) {
    open_mode(number(argc, argv, 2), number(argc, argv, 3), 0);
    gfx::set_title(rt::literal(TITLE));
    say("ready");
    print_events();
    rt::end_program(0);
  }
  if (!std::strcmp(what, "default-title")) {
    open_mode(number(argc, argv, 2), number(argc, argv, 3), 0);
    say("ready");
    rt::sleep_ms(-1);
    rt::end_program(0);
  }
  if (!std::strcmp(what, "full-screen")) {
    open_mode(number(argc, argv, 2), number(argc, argv, 3), gfx::REQUEST_FULL_SCREEN);
    gfx::set_title(rt::literal(TITLE));
    draw_pattern();
    bool shown = full_screen();
    say(shown ? "full screen" : "window");
    serve_keys(
        [](int32_t key) {
          if (key == 'm') system_command(SC_MAXIMIZE);
        },
        [&] {
          if (full_screen() == shown) return;
          shown = !shown;
          say(shown ? "full screen" : "window");
        });
    rt::end_program(0);
  }
  if (!std::strcmp(what, "redraw")) {
    open_mode(number(argc, argv, 2), number(argc, argv, 3), 0);
    gfx::set_title(rt::literal(TITLE));
    draw_pattern();
    say("ready");
    serve_keys(
        [](int32_t key) {
          if (key != 'n') return;
          system_command(SC_MINIMIZE);
          rt::pause_thread(500);
          system_command(SC_RESTORE);
          rt::pause_thread(200);
          say(IsIconic(gfx::win32::window_state.hwnd) ? "still minimised" : "restored");
        },
        [] {});
    rt::end_program(0);
  }
  say("usage: window_probe window-fault|window-fault-end|plot-held|naming|events W H|"
      "default-title W H|"
      "full-screen W H|redraw W H");
  rt::end_program(2);
}
