#include "runtime/tick_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(TickCount, ExtendingCarriesEachWrapIntoTheHighPart) {
  const struct {
    uint64_t last;
    uint32_t now;
    uint64_t expected;
  } cases[] = {
      {0, 0, 0},                          // no time passed
      {0, 5, 5},                          // the first reading
      {0xFFFFFFF0u, 0x10, 0x100000010u},  // across the first wrap
      {0x1FFFFFFFFu, 0, 0x200000000u},    // a wrap to exactly zero
      {0x300000005u, 5, 0x300000005u},    // the same reading again
      {0x300000005u, 4, 0x400000004u},    // one less: a whole wrap later
      {0x7FFFFFFF00000000u, 0xFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rt::extend_tick_count(c.last, c.now), c.expected)
        << std::hex << "last " << c.last << ", now " << c.now;

  // Readings a day apart for 200 days: the count goes on past four wraps.
  constexpr uint64_t DAY = 86'400'000;
  uint64_t count = 123;
  for (uint64_t t = 123 + DAY; t < 200 * DAY; t += DAY) {
    count = rt::extend_tick_count(count, static_cast<uint32_t>(t));
    ASSERT_EQ(count, t);
  }
}

#ifdef _WIN32
// Every thread sees the counted-on value rise, and it stays GetTickCount's
// reading in its low 32 bits.
TEST(TickCount, CountingOnFromGetTickCountRisesOnEveryThread) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int& failed : failures)
    threads.emplace_back([&failed] {
      uint64_t previous = 0;
      for (int i = 0; i < 20000; ++i) {
        const uint32_t before = GetTickCount();
        const uint64_t count = rt::counted_on_tick_count();
        const uint32_t after = GetTickCount();
        const auto low = static_cast<uint32_t>(count);
        if (count < previous || low - before > after - before) ++failed;
        previous = count;
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int failed : failures) EXPECT_EQ(failed, 0);
}

TEST(TickCount, TheSlotGivesTheSystemsCountAndTimedWaitsLast) {
  const auto system = reinterpret_cast<ULONGLONG(WINAPI*)()>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64")));
  if (system) {
    const uint64_t before = system(), count = rt::tick_count_64(), after = system();
    EXPECT_LE(before, count);
    EXPECT_LE(count, after);
  }
  // The thread library's timed wait measures its time through the slot.
  std::mutex mutex;
  std::condition_variable never_told;
  std::unique_lock lock(mutex);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(never_told.wait_for(lock, std::chrono::milliseconds(60)), std::cv_status::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(59));
}
#endif

}  // namespace
