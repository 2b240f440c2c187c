#pragma once

// The engine's relief defaults as application records.

#include <string>

#include "common/result.hpp"
#include "studio/relief/relief_models.hpp"

namespace carvolane::app {

class ReliefSchemas {
 public:
  // The engine's default definition for a pattern, on this thread; the
  // engine's failure text when it has none.
  static Result<ReliefDefinition> defaultDefinition(const std::string& pattern);
};

}  // namespace carvolane::app
