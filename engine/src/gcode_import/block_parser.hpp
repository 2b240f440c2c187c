#pragma once

// Reading one line of an opened G-code program into its words. Only the plain
// word syntax is accepted: comments are dropped, and anything that would need
// an expression evaluator (parameters, macros, O-word control flow syntax)
// is refused with a sentence rather than guessed at.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace carvolane {

// What the reader accepts, told to the user with every refusal of a word
// or syntax outside it.
inline constexpr const char* kGcodeSubset =
    "Carvolane reads only G0 to G4, G17, G20, G21, G40, G49, G54, G80, G90, G91, G94, M2 to M5, "
    "M7 to M9 and M30, with the words F, I, J, N, O, P, R, S, X, Y and Z.";

// One word of a block: an upper-case letter and its number.
struct GcodeWord {
  char letter = 0;
  double value = 0.0;
};

// The words of one line in block order; an empty list for a line with
// nothing but whitespace, comments or a lone "%".
Result<std::vector<GcodeWord>> parse_gcode_block(std::string_view line);

// Memory a program's reader keeps from line to line, so that a million lines
// cost no allocation each.
struct GcodeBlockBuffers {
  std::string kept;              // the line without comments and blanks, upper case
  std::vector<GcodeWord> words;  // the last line's words
};

// parse_gcode_block into `buffers.words`, which it clears first.
Status parse_gcode_block(std::string_view line, GcodeBlockBuffers& buffers);

}  // namespace carvolane
