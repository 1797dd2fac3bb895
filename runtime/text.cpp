/*
 * Makes, compares, joins and releases texts whose length word carries the temporary bit. The
 * operations that take texts by value release each temporary argument once its bytes have been
 * read, so a temporary passed to one of them must not be used again; keep clears the bit when a
 * text has to outlive such a call.
 */
#include "runtime/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {

Text literal(const char* zero_terminated) {
  return {const_cast<char*>(zero_terminated),
          static_cast<uint32_t>(std::strlen(zero_terminated)) & TEXT_LENGTH_MASK};
}

Text new_temporary(std::string_view bytes) {
  // Empty or over-long input gives the empty text, which has no temporary bit and so is never
  // freed by release_if_temporary.
  if (bytes.empty() || bytes.size() > TEXT_LENGTH_MASK) return {};
  auto* copy = static_cast<char*>(std::malloc(bytes.size()));
  if (!copy) return {};
  std::memcpy(copy, bytes.data(), bytes.size());
  return {copy, static_cast<uint32_t>(bytes.size()) | TEXT_TEMPORARY};
}

void release_text(Text& text) {
  std::free(text.bytes);
  text = {};
}

void release_if_temporary(Text text) {
  if (is_temporary(text)) std::free(text.bytes);
}

namespace {

// Result -1, 0 or 1: for example, "ab" against "abc" matches over two bytes, then the shorter
// length makes it smaller, giving -1.
int compare_bytes(std::string_view a, std::string_view b) {
  const size_t shorter = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < shorter; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int compare_texts(Text a, Text b) {
  // The comparison finishes before either argument is released, because view reads their bytes in
  // place.
  const int result = compare_bytes(view(a), view(b));
  release_if_temporary(a);
  release_if_temporary(b);
  return result;
}

int compare_texts(Text a, const char* literal_b) {
  const int result = compare_bytes(view(a), literal_b);
  release_if_temporary(a);
  return result;
}

Text join_texts(Text a, Text b) {
  const uint32_t la = text_length(a), lb = text_length(b);
  Text joined{};
  // The sum is taken in 64 bits so that two lengths near the mask cannot wrap. Too long a sum, two
  // empty texts or a failed allocation each give the empty text, and the arguments are still
  // released below.
  if (static_cast<uint64_t>(la) + lb <= TEXT_LENGTH_MASK && la + lb > 0) {
    if (auto* bytes = static_cast<char*>(std::malloc(la + lb))) {
      if (la) std::memcpy(bytes, a.bytes, la);
      if (lb) std::memcpy(bytes + la, b.bytes, lb);
      joined = {bytes, (la + lb) | TEXT_TEMPORARY};
    }
  }
  release_if_temporary(a);
  release_if_temporary(b);
  return joined;
}

Text signed_to_text(int32_t value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  return new_temporary({digits, static_cast<size_t>(n)});
}

Text unsigned_to_text(uint32_t value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
  return new_temporary({digits, static_cast<size_t>(n)});
}

}  // namespace rt
