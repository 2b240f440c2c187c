#pragma once

// The few Unicode facts the engine's text readers need.

#include <cstddef>
#include <string_view>

namespace carvolane::unicode {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes the scalar value starting at byte `pos` of `text` and moves `pos`
// past it. A malformed or truncated sequence, an overlong form or a surrogate
// reads as U+FFFD and consumes one byte, as text shapers treat it.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Number of scalar values, counted as next_scalar() reads them.
std::size_t scalar_count(std::string_view text);

// `text` without leading and trailing White_Space.
std::string_view trim_white_space(std::string_view text);

}  // namespace carvolane::unicode
