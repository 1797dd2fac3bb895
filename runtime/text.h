// Texts: byte strings with a length. Bit 31 of the length marks a temporary,
// which the operation that receives it releases when it is done.
#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

constexpr uint32_t TEXT_TEMPORARY = 0x80000000u;
constexpr uint32_t TEXT_LENGTH_MASK = 0x7FFFFFFFu;

struct Text {
  char* bytes;      // owned unless it points at a literal; nullptr when empty
  uint32_t length;  // bit 31: temporary
};

constexpr uint32_t text_length(Text text) { return text.length & TEXT_LENGTH_MASK; }
constexpr bool is_temporary(Text text) { return (text.length & TEXT_TEMPORARY) != 0; }
inline std::string_view view(Text text) { return {text.bytes, text_length(text)}; }

// A text that refers to a literal: never released.
Text literal(const char* zero_terminated);

// A new temporary holding a copy of the bytes; the empty text when memory for
// it cannot be had.
Text new_temporary(std::string_view bytes);

// Clears the temporary bit: the caller now keeps the text and releases it.
inline Text keep(Text text) { return {text.bytes, text.length & TEXT_LENGTH_MASK}; }

void release_text(Text& text);
void release_if_temporary(Text text);

// Compares bytes as unsigned values over the shorter length; equal bytes make
// the shorter text smaller. Result -1, 0 or 1. Temporaries are released.
int compare_texts(Text a, Text b);
// A literal compared with a text counts up to its terminating zero byte.
int compare_texts(Text a, const char* literal_b);

// A new temporary with a's bytes followed by b's. Temporaries are released.
Text join_texts(Text a, Text b);

// Decimal digits, with a leading "-" for negatives; no blank, no padding.
// Both return temporaries.
Text signed_to_text(int32_t value);
Text unsigned_to_text(uint32_t value);

}  // namespace rt
