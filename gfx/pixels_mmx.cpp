// MMX primitives: byte fill and copy, word fills and the blending of 32-bit
// pixels on 16-bit lanes.
#include <mmintrin.h>

#include <cstring>

#include "gfx/context.h"

namespace gfx {

namespace {

// floor(diff * a / 256) per 16-bit lane: (diff * 128) * (a * 2) fits the
// signed 16 x 16 multiply, and its high word is the floored quotient.
inline __m64 blend_lanes(__m64 source, __m64 destination, __m64 alpha_x2) {
  const __m64 diff = _mm_slli_pi16(_mm_sub_pi16(source, destination), 7);
  return _mm_add_pi16(destination, _mm_mulhi_pi16(diff, alpha_x2));
}

inline uint32_t blend_one(uint32_t s, uint32_t d) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 source = _mm_unpacklo_pi8(_mm_cvtsi32_si64(static_cast<int>(s)), zero);
  const __m64 destination = _mm_unpacklo_pi8(_mm_cvtsi32_si64(static_cast<int>(d)), zero);
  const __m64 alpha_x2 = _mm_set1_pi16(static_cast<short>((s >> 24) * 2));
  const __m64 result = _mm_packs_pu16(blend_lanes(source, destination, alpha_x2), zero);
  return static_cast<uint32_t>(_mm_cvtsi64_si32(result));
}

// Eight bytes from memory of any alignment into an MMX register. A value that
// only travels from memory to memory would otherwise be moved through integer
// registers (the compiler sees no MMX operation on it), four bytes at a time
// and with spills (docs/blitters.md).
inline __m64 load64(const uint8_t* p) {
  __m64 v;
  std::memcpy(&v, p, 8);
  asm("" : "+y"(v));
  return v;
}
inline void store64(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }

}  // namespace

uint32_t blend_mmx(uint32_t s, uint32_t d) {
  const uint32_t result = blend_one(s, d);
  _mm_empty();
  return result;
}

void mmx_blend_span(void* address, uint32_t colour, int32_t count) {
  uint32_t* out = static_cast<uint32_t*>(address);
  const __m64 zero = _mm_setzero_si64();
  const __m64 source = _mm_unpacklo_pi8(_mm_cvtsi32_si64(static_cast<int>(colour)), zero);
  const __m64 alpha_x2 = _mm_set1_pi16(static_cast<short>((colour >> 24) * 2));
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    __m64 pair;
    std::memcpy(&pair, out + i, 8);
    const __m64 low = blend_lanes(source, _mm_unpacklo_pi8(pair, zero), alpha_x2);
    const __m64 high = blend_lanes(source, _mm_unpackhi_pi8(pair, zero), alpha_x2);
    const __m64 packed = _mm_packs_pu16(low, high);
    std::memcpy(out + i, &packed, 8);
  }
  if (i < count) out[i] = blend_one(colour, out[i]);
  _mm_empty();
}

namespace {

inline void store_repeated(uint8_t* out, __m64 pattern, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) std::memcpy(out + i, &pattern, 8);
  uint8_t tail[8];
  std::memcpy(tail, &pattern, 8);
  std::memcpy(out + i, tail, count - i);
}

}  // namespace

void mmx_fill_bytes(void* destination, int value, size_t count) {
  store_repeated(static_cast<uint8_t*>(destination), _mm_set1_pi8(static_cast<char>(value)), count);
  _mm_empty();
}

void mmx_copy_bytes(void* destination, const void* source, size_t count) {
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
  if (out > in && out < in + count) {  // overlapping forwards: copy from the end
    std::memmove(out, in, count);
    return;
  }
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m64 a = load64(in + i), b = load64(in + i + 8), c = load64(in + i + 16),
                d = load64(in + i + 24);
    store64(out + i, a);
    store64(out + i + 8, b);
    store64(out + i + 16, c);
    store64(out + i + 24, d);
  }
  _mm_empty();
  // The rest may overlap what it is copied from when the destination is a few
  // bytes below the source (a line moved left).
  std::memmove(out + i, in + i, count - i);
}

void mmx_fill_words16(void* address, uint32_t colour, int32_t count) {
  if (count <= 0) return;
  store_repeated(static_cast<uint8_t*>(address), _mm_set1_pi16(static_cast<short>(colour)),
                 static_cast<size_t>(count) * 2);
  _mm_empty();
}

void mmx_fill_words32(void* address, uint32_t colour, int32_t count) {
  if (count <= 0) return;
  store_repeated(static_cast<uint8_t*>(address), _mm_set1_pi32(static_cast<int>(colour)),
                 static_cast<size_t>(count) * 4);
  _mm_empty();
}

}  // namespace gfx
