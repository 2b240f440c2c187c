#pragma once

// The few Unicode facts the engine's text readers need, and the application
// too where it must read text as the engine does (names, UTF-8 checks).

#include <cstddef>
#include <string>
#include <string_view>

namespace carvolane::unicode {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Length of the well-formed UTF-8 sequence at byte `pos` of `text`, with its
// scalar value in `value`; 0 when the bytes there are not one (malformed,
// truncated, overlong, a surrogate or past U+10FFFF).
std::size_t scalar_at(std::string_view text, std::size_t pos, char32_t& value);

// Decodes the scalar value starting at byte `pos` of `text` and moves `pos`
// past it. A malformed or truncated sequence, an overlong form or a surrogate
// reads as U+FFFD and consumes one byte, as text shapers treat it.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Number of scalar values, counted as next_scalar() reads them.
std::size_t scalar_count(std::string_view text);

// Appends the UTF-8 form of the scalar value `c` (a surrogate or a value
// past U+10FFFF is the caller's to refuse first).
void append_utf8(std::string& out, char32_t c);

// `text` without leading and trailing White_Space.
std::string_view trim_white_space(std::string_view text);

}  // namespace carvolane::unicode
