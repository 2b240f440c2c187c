#pragma once

// Whether the job's cutter suits its operation. Used by the toolpath dispatch
// before it builds any contour, and by the job preflight.

#include <optional>
#include <string>

#include "types/settings.hpp"

namespace carvolane {

// Nothing when the tool suits the operation, else the sentence for the user.
std::optional<std::string> check_operation_cutter(const GeneratorSettings& settings);

}  // namespace carvolane
