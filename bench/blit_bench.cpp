// Times the pixel-format blitters: full-frame conversion of a
// 1024 x 768 framebuffer, every line dirty, for every member of every set in
// both channel orders, and a plain memcpy of the same bytes for comparison.
// The "mmx" rows are what a processor with MMX and without SSE2 runs (the
// MMX member, else the plain one); the "sse2" rows are the SSE2 set's own
// members. A "*" marks what select_blitter picks on this machine for a mode
// whose width and line_repeat admit every set. The line copier copies with
// the C library's memmove in the plain rows and with the MMX copy elsewhere,
// as the program does on processors without and with MMX.
// Usage: blit-bench [milliseconds per member, default 500]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "gfx/blit.h"
#include "gfx/blit_internal.h"
#include "gfx/context.h"
#include "gfx/screen.h"
#include "runtime/error.h"

namespace {

constexpr int32_t WIDTH = 1024;
constexpr int32_t HEIGHT = 768;
constexpr double PIXELS = double(WIDTH) * HEIGHT;

using Clock = std::chrono::steady_clock;

// Frames per second of `run`, the best of several timed batches (after a
// warm-up), over about `budget_ms` in all.
template <typename Run>
double frames_per_second(Run run, int budget_ms) {
  run();
  const auto deadline = Clock::now() + std::chrono::milliseconds(budget_ms);
  double best = 0;
  int batch = 1;
  do {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds < 0.002) {
      batch *= 2;
      continue;
    }
    best = std::max(best, batch / seconds);
  } while (Clock::now() < deadline || best == 0);
  return best;
}

int32_t display_bytes(int32_t display_depth) {
  return display_depth == 8 ? 1 : (display_depth + 1) / 8;
}

int display_index(int32_t display_depth) {
  switch (display_depth) {
    case 8:
      return gfx::blit_detail::DISPLAY_8;
    case 15:
      return gfx::blit_detail::DISPLAY_15;
    case 16:
      return gfx::blit_detail::DISPLAY_16;
    case 24:
      return gfx::blit_detail::DISPLAY_24;
    default:
      return gfx::blit_detail::DISPLAY_32;
  }
}

void libc_copy(void* destination, const void* source, size_t count) {
  std::memmove(destination, source, count);
}

enum Set { PLAIN, MMX, SSE2 };
constexpr const char* SET_NAMES[] = {"plain", "mmx  ", "sse2 "};

}  // namespace

int main(int argc, char** argv) {
  const int budget_ms = argc > 1 ? std::max(50, std::atoi(argv[1])) : 500;

  // A 16-byte aligned page of random pixels, every line dirty, a random palette.
  const size_t page_bytes = size_t(WIDTH) * HEIGHT * 4;
  uint8_t* page = static_cast<uint8_t*>(::operator new(page_bytes, std::align_val_t(4096)));
  std::mt19937 random(1);
  for (size_t i = 0; i < page_bytes; ++i) page[i] = static_cast<uint8_t>(random());
  std::vector<uint32_t> palette(256), lut(512);
  for (uint32_t& entry : palette) entry = random() & 0x00ffffff;
  std::vector<uint8_t> dirty(HEIGHT, 1);
  // The display starts 2 KiB + 64 bytes into its allocation, so that its lines
  // do not share their addresses' low 12 bits with the framebuffer's (4 KiB
  // aliasing between loads and stores would measure the allocator, not the
  // blitter).
  constexpr size_t DISPLAY_OFFSET = 2048 + 64;
  uint8_t* display_block =
      static_cast<uint8_t*>(::operator new(page_bytes + 4096, std::align_val_t(4096)));
  uint8_t* display = display_block + DISPLAY_OFFSET;
  std::memset(display_block, 0, page_bytes + 4096);

  gfx::ScreenMode mode{};
  uint8_t* pages[1] = {page};
  mode.pages = pages;
  mode.page_count = 1;
  mode.visible_buffer = page;
  mode.width = WIDTH;
  mode.height = HEIGHT;
  mode.palette = palette.data();
  mode.dirty = dirty.data();
  mode.line_repeat = 1;
  gfx::screen_mode = &mode;
  gfx::color16_lut = lut.data();

  // Every member, and the memcpy, measured in several interleaved rounds; each
  // keeps its best figure, so that a passing load on the machine costs little.
  struct Member {
    char name[48];
    int32_t depth, display_depth, red_low;
    gfx::Blitter blitter;
    gfx::CopyBytes copy;
    bool selected;
    double best_fps;
  };
  using namespace gfx::blit_detail;
#if defined(__i386__) || defined(__x86_64__)
  const gfx::CopyBytes mmx_copy = gfx::mmx_copy_bytes;
  const bool has_mmx = (rt::processor_features() & rt::CPU_FEATURE_MMX) != 0;
  const bool has_sse2 = (rt::processor_features() & 0x04000000) != 0;
#else
  const gfx::CopyBytes mmx_copy = libc_copy;
  const bool has_mmx = false, has_sse2 = false;
#endif
  std::vector<Member> members;
  for (Set set : {PLAIN, MMX, SSE2})
    for (int32_t red_low : {0, 1})
      for (int32_t depth : {8, 16, 32})
        for (int32_t display_depth : {8, 15, 16, 24, 32}) {
          const int s = depth == 8 ? SOURCE_PALETTE : depth == 16 ? SOURCE_565 : SOURCE_RGB32;
          const int d = display_index(display_depth);
          const gfx::Blitter plain = plain_blitters[red_low][s][d];
          gfx::Blitter blitter = plain;
          if (set == MMX && mmx_blitters[red_low][s][d]) blitter = mmx_blitters[red_low][s][d];
          if (set == SSE2) blitter = has_sse2 ? sse2_blitters[red_low][s][d] : nullptr;
          if (!blitter || (set == MMX && !has_mmx)) continue;
          Member m{};
          std::snprintf(m.name, sizeof m.name, "%s %s %2d -> %2d", SET_NAMES[set],
                        red_low ? "red-low" : "native ", depth, display_depth);
          m.depth = depth, m.display_depth = display_depth, m.red_low = red_low;
          m.blitter = blitter;
          m.copy = set == PLAIN ? libc_copy : mmx_copy;
          members.push_back(m);
        }

  const size_t frame_bytes = size_t(WIDTH) * HEIGHT * 4;
  double memcpy_fps = 0;
  constexpr int ROUNDS = 10;
  for (int round = 0; round < ROUNDS; ++round) {
    memcpy_fps = std::max(
        memcpy_fps,
        frames_per_second([&] { std::memcpy(display, page, frame_bytes); }, budget_ms / ROUNDS));
    for (Member& m : members) {
      const int32_t bytes = m.depth / 8;
      mode.depth = m.depth;
      mode.bytes_per_pixel = bytes;
      mode.pitch = WIDTH * bytes;
      mode.colour_mask = m.depth == 32 ? 0xffffffffu : m.depth == 16 ? 0xffffu : 0xffu;
      mode.flags = has_mmx ? gfx::MODE_MMX : 0;
      // Also refills the table in this member's channel order.
      m.selected = gfx::select_blitter(m.display_depth, m.red_low) == m.blitter &&
                   (m.blitter != copy_lines || m.copy == (has_mmx ? mmx_copy : libc_copy));
      gfx::copy_bytes = m.copy;
      const int32_t display_pitch = WIDTH * display_bytes(m.display_depth);
      m.best_fps = std::max(
          m.best_fps,
          frames_per_second([&] { m.blitter(display, display_pitch); }, budget_ms / ROUNDS));
    }
  }

  std::printf("blit-bench: %d x %d frame, every line dirty; best of %d rounds\n", WIDTH, HEIGHT,
              ROUNDS);
  std::printf("%-32s %9.1f MP/s  (%.0f MB/s)\n", "memcpy of the 32-bit frame",
              memcpy_fps * PIXELS / 1e6, memcpy_fps * double(frame_bytes) / 1e6);
  for (const Member& m : members)
    std::printf("%-32s %9.1f MP/s  %4.2fx memcpy %s\n", m.name, m.best_fps * PIXELS / 1e6,
                m.best_fps / memcpy_fps, m.selected ? "*" : "");

  gfx::screen_mode = nullptr;
  gfx::color16_lut = nullptr;
  ::operator delete(display_block, std::align_val_t(4096));
  ::operator delete(page, std::align_val_t(4096));
  return 0;
}
