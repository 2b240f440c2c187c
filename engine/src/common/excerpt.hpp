#pragma once

// How a message quotes a value taken from input: never the whole of it, so
// that a hostile name of many megabytes cannot make a message that takes
// minutes to lay out.

#include <cstddef>
#include <string>
#include <string_view>

namespace carvolane::text {

// The most Unicode scalar values of an input value a message shows.
inline constexpr std::size_t kExcerptScalars = 120;

// `value` up to `max_scalars` scalar values, followed by "…" when it was
// cut; bytes that are not UTF-8 read as U+FFFD, so the result is UTF-8.
std::string excerpt(std::string_view value, std::size_t max_scalars = kExcerptScalars);

}  // namespace carvolane::text
