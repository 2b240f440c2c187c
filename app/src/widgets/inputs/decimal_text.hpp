#pragma once

// The field widgets read numbers with the application's one reader of typed
// numbers (utils/decimal_text.hpp), so a text that one field takes every
// field takes.

#include "ground/utils/decimal_text.hpp"

namespace carvolane::app::inputs {

using app::readDecimal;

}  // namespace carvolane::app::inputs
