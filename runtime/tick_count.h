// The system's 64-bit millisecond count on every Windows the programs run on.
//
// GetTickCount64 exists from Windows Vista on. The POSIX thread library that
// the C++ library is built on (statically linked winpthread) calls it while
// it waits with a time limit; imported from the system, it would make the
// loader of Windows XP refuse every program before it starts. So the programs carry their own
// import slot of that name (runtime/tick_count.cpp): it calls the system's
// GetTickCount64, looked up at run time, or where that is missing extends
// the 32-bit GetTickCount, which wraps every 49.7 days, to 64 bits.
#pragma once

#include <cstdint>

namespace rt {

// The 64-bit count that follows `last` (an earlier result) when the 32-bit
// counter reads `now`: the milliseconds since `last`, modulo 2^32, added to
// it. Right as long as successive readings come less than 2^32 ms (49.7
// days) apart: the timed waits that read it do so as they start and again
// each time the system's wait (of at most 2^32 - 2 ms) ends before their
// time is up.
constexpr uint64_t extend_tick_count(uint64_t last, uint32_t now) {
  return last + static_cast<uint32_t>(now - static_cast<uint32_t>(last));
}

#ifdef _WIN32
// What the import slot GetTickCount64 calls: the system's function, else
// counted_on_tick_count.
uint64_t tick_count_64();

// GetTickCount extended to 64 bits; safe on any number of threads at once.
uint64_t counted_on_tick_count();
#endif

}  // namespace rt
