#pragma once

// Free accent shapes: SVG path data in canvas millimetres, tested and
// rewritten so that every segment carries its own command letter and every
// number is bounded.

#include "common/result.hpp"
#include "design/sketch_design/sketch_path.hpp"

#include <string>
#include <string_view>

namespace carvolane::sketch {

// The normalised text: per segment its letter (upper case when absolute),
// each number after one space, then one space ("M 10 20 l 5 5 z "). Fails at
// the first fault with "Invalid accent path syntax." or, for a number that is
// not finite or beyond ±10,000, "Accent coordinates exceed the supported
// range.".
Result<std::string> parse_accent_path(std::string_view data);

// One accent path text checked, normalised and read into a path (arcs become
// cubics within 0.1 mm), still in canvas coordinates.
Result<SketchPath> read_accent_path(std::string_view data);

}  // namespace carvolane::sketch
