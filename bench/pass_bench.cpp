// The cost of the DirectX driver's update passes on a 1152 x 858 window:
// the processor time of the whole program (window thread, and whatever the
// platform's DirectDraw runs on threads of its own) divided by the passes
// the window thread made. First idle (nothing changes: each pass copies the
// off-screen surface to the window), then with every line changed before
// every pass (each pass also converts the whole framebuffer).
// Usage: pass-bench [seconds per phase, default 10]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"

namespace {

constexpr int32_t WIDTH = 1152;
constexpr int32_t HEIGHT = 858;

double process_cpu_ms() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto ms = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

void phase(const char* what, int seconds, bool change_every_pass) {
  const uint32_t passes_before = gfx::win32::window_stats.passes;
  const double cpu_before = process_cpu_ms();
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < DWORD(seconds) * 1000) {
    if (change_every_pass) {
      gfx::lock_screen();
      gfx::unlock_screen(-1, -1);  // every line changed
    }
    Sleep(change_every_pass ? 5 : 100);
  }
  const double wall = double(GetTickCount() - start);
  const double cpu = process_cpu_ms() - cpu_before;
  const uint32_t passes = gfx::win32::window_stats.passes - passes_before;
  std::printf(
      "%s: %u passes in %.1f s, %.2f ms of processor time per pass, %.1f%% of one processor\n",
      what, passes, wall / 1000, passes ? cpu / passes : 0.0, 100 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  _putenv_s("VIRIZ", "DirectX");
  if (gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, 0, 0) != 0 ||
      gfx::screen_mode->driver != &gfx::win32::ddraw_driver) {
    std::fprintf(stderr, "pass-bench: the DirectX driver did not open\n");
    return 1;
  }
  gfx::lock_screen();
  auto* pixels = reinterpret_cast<uint32_t*>(gfx::screen_mode->visible_buffer);
  for (int32_t i = 0; i < WIDTH * HEIGHT; ++i) pixels[i] = uint32_t(i) * 2654435761u;
  gfx::unlock_screen(-1, -1);
  Sleep(2000);  // the picture shown, the platform settled
  std::printf("DirectX, %d x %d window\n", WIDTH, HEIGHT);
  phase("idle", seconds, false);
  phase("every line changed", seconds, true);
  gfx::close_screen();
  return 0;
}
