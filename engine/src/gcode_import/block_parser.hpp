#pragma once

// Reading one line of an opened G-code program into its words. Only the plain
// word syntax is accepted: comments are dropped, and anything that would need
// an expression evaluator (parameters, macros, O-word control flow syntax)
// is refused with a sentence rather than guessed at.

#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace carvolane {

// One word of a block: an upper-case letter and its number.
struct GcodeWord {
  char letter = 0;
  double value = 0.0;
};

// The words of one line in block order; an empty list for a line with
// nothing but whitespace, comments or a lone "%".
Result<std::vector<GcodeWord>> parse_gcode_block(std::string_view line);

}  // namespace carvolane
