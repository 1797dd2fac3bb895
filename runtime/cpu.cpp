// Processor family and feature query.
#include "runtime/error.h"

namespace rt {

namespace {

#if defined(__i386__) || defined(__x86_64__)

#if defined(__i386__)
// True when `bit` of EFLAGS can be changed.
bool eflags_bit_toggles(uint32_t bit) {
  // Pushes EFLAGS, writes it back with `bit` flipped, reads it again and restores the original;
  // the bit differs only if the processor let it change.
  uint32_t before, after;
  asm volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %2, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(before), "=&r"(after)
      : "ri"(bit)
      : "cc");
  return ((before ^ after) & bit) != 0;
}
#else
// The same test with 64-bit flag pushes; only `bit` is compared.
bool eflags_bit_toggles(uint32_t bit) {
  uint64_t before, after;
  asm volatile(
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq %2, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq"
      : "=&r"(before), "=&r"(after)
      : "r"(static_cast<uint64_t>(bit))
      : "cc");
  return ((before ^ after) & bit) != 0;
}
#endif

constexpr uint32_t EFLAGS_AC = 1u << 18;
// A writable ID bit means CPUID exists; without it, a writable AC bit marks a 486-class processor
// rather than a 386.
constexpr uint32_t EFLAGS_ID = 1u << 21;

uint32_t query_processor() {
  if (eflags_bit_toggles(EFLAGS_ID)) {
    uint32_t eax, ebx, ecx, edx;
    asm volatile("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    // Packs the family from EAX bits 8..11 into bits 28..31, above EDX feature bits 0..27; family
    // 6 gives 0x60000000 plus those bits.
    return (((eax >> 8) & 0xF) << 28) | (edx & 0x0FFFFFFF);
  }
  return (eflags_bit_toggles(EFLAGS_AC) ? 4u : 3u) << 28;
}

#else

// Other processors pass the family check and have no MMX.
uint32_t query_processor() { return 4u << 28; }

#endif

}  // namespace

uint32_t processor_features() {
  // Queried once on the first call; later calls return the stored value.
  static const uint32_t features = query_processor();
  return features;
}

}  // namespace rt
