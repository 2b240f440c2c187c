#pragma once

// The sketch design compiler: a document of ornament components in, one SVG
// drawing in millimetres plus a per-component summary out (a compact JSON
// text), or the first failure's message.

#include "common/result.hpp"

#include <string>
#include <string_view>

namespace carvolane::sketch {

// {"components":[{"id":…,"parameters":{…schema section…},"svg":…},…],"svg":…}
Result<std::string> compile_sketch_design(std::string_view document);

}  // namespace carvolane::sketch
