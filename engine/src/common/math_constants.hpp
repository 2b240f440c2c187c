#pragma once

// Constants of arithmetic that the engine and the application both use,
// written once.

#include <numbers>

namespace carvolane {

inline constexpr double kPi = std::numbers::pi;
// Degrees to radians as the cutter profiles and clearing angles are defined:
// the rounded factor, which is not the bits of kPi / 180.
inline constexpr double kDegreesToRadians = 0.017453292519943295;

}  // namespace carvolane
