#pragma once

// Constants of arithmetic that the engine and the application both use,
// written once.

#include <numbers>

namespace carvolane {

inline constexpr double kPi = std::numbers::pi;

}  // namespace carvolane
