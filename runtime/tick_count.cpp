// The import slot GetTickCount64 of every program on the runtime, so that no
// program imports the function from the system (see runtime/tick_count.h).
// The static thread library reaches the function through the slot
// "__imp__GetTickCount64@0"; with this definition among the program's own
// objects the linker takes it instead of the system library's import. It
// lives in the runtime's archive, and runtime/error.cpp, which every program
// on the runtime links, refers to it: so it is linked before the thread
// library and the system's libraries are searched.
#include "runtime/tick_count.h"

#include <windows.h>

#include <atomic>

namespace rt {

namespace {

using TickCount64Fn = ULONGLONG(WINAPI*)();

// The system's GetTickCount64 once looked up (none where it is missing).
std::atomic<bool> looked_up{false};
std::atomic<TickCount64Fn> system_tick_count_64{nullptr};

// The last 64-bit count handed out while counting on from GetTickCount.
std::atomic<uint64_t> last_count{0};

ULONGLONG WINAPI tick_count_slot() { return tick_count_64(); }

}  // namespace

// A reading is made after the last count was loaded, so it never lies before
// that count's reading: the difference is the time since then. When another
// thread stored a count in between, the exchange fails and the loop reads
// again.
uint64_t counted_on_tick_count() {
  uint64_t last = last_count.load();
  for (;;) {
    const uint64_t now = extend_tick_count(last, GetTickCount());
    if (last_count.compare_exchange_weak(last, now)) return now;
  }
}

uint64_t tick_count_64() {
  // Looked up on the first call (two threads may both look it up: they find
  // the same); no lock, so that the slot is safe wherever the thread library
  // calls it.
  if (!looked_up.load(std::memory_order_acquire)) {
    system_tick_count_64.store(
        reinterpret_cast<TickCount64Fn>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64"))),
        std::memory_order_relaxed);
    looked_up.store(true, std::memory_order_release);
  }
  const TickCount64Fn found = system_tick_count_64.load(std::memory_order_relaxed);
  return found ? found() : counted_on_tick_count();
}

}  // namespace rt

// The slot itself: a pointer to the function, under the name that callers
// of the system's GetTickCount64 load their call address from.
extern "C" {
extern ULONGLONG(WINAPI* const tick_count_64_import)() __asm__("__imp__GetTickCount64@0");
ULONGLONG(WINAPI* const tick_count_64_import)() = rt::tick_count_slot;
}
