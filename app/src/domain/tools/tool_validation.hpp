#pragma once

// The review of a tool before anything is generated: values that cannot work,
// values that are risky, and the chip load per tooth.

#include <optional>
#include <string>
#include <vector>

#include "types/settings.hpp"

namespace carvolane::app {

struct ToolValidation {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::optional<double> chipload;  // mm per tooth

  static ToolValidation check(const Tool& tool, int flutes);

  bool operator==(const ToolValidation&) const = default;
};

}  // namespace carvolane::app
