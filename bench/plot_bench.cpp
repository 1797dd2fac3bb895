// Plotting benchmark: the viewer's loop (one put_point per pixel inside one
// lock) over a 1152 x 858 screen in memory; prints nanoseconds per pixel of
// the fastest frame.
#include <chrono>
#include <cstdio>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/setup.h"

namespace {

constexpr int32_t WIDTH = 1152, HEIGHT = 858;

// One frame, in a function of its own as in the viewer: a program's main
// keeps a frame pointer to realign its stack, which would leave the loop one
// register short on the 32-bit build.
[[gnu::noinline]] void plot_frame() {
  gfx::lock_screen();
  for (int32_t y = 0; y < HEIGHT; ++y)
    for (int32_t x = 0; x < WIDTH; ++x)
      gfx::put_point(nullptr, static_cast<float>(x), static_cast<float>(y),
                     0xFF000000u + static_cast<uint32_t>(x * 7 + y), gfx::FORM_ABSOLUTE, 0);
  gfx::unlock_screen(-1, -1);
}

}  // namespace

int main() {
  if (gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, gfx::REQUEST_NULL_DRIVER, 0) != 0) return 1;
  using Clock = std::chrono::steady_clock;
  // The fastest frame of at least 15 spread over at least two seconds: this
  // machine's speed varies from moment to moment, and the fastest frame is
  // the one least disturbed.
  double best = 1e30, total = 0;
  int rounds = 0;
  for (; rounds < 15 || total < 2e9; ++rounds) {
    const auto start = Clock::now();
    plot_frame();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    total += ns;
    if (ns < best) best = ns;
  }
  std::printf("plot: %.2f ns per pixel (%d x %d, best of %d frames)\n", best / (WIDTH * HEIGHT),
              WIDTH, HEIGHT, rounds);
  return 0;
}
