#pragma once

// The project file's own JSON layout: two spaces per level, one key or
// element per line, {} and [] for empty ones, reals in their shortest
// round-trip form with ".0" on whole values. The library's own writer puts
// 1e-07 and 300 where the file wants 1e-7 and 300.0.

#include <string>

#include "common/result.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

// Fails, naming the value's path, on a NaN or infinite real and on a text
// that is not UTF-8.
Result<std::string> writeIndentedJson(const json::Value& root);

}  // namespace carvolane::app
