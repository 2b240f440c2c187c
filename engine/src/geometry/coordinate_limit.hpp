#pragma once

// Largest coordinate magnitude (mm) the geometry kernel accepts in any area
// operation. A placed design and a pocket's lengths are held to the same
// bound, so that nothing beyond it reaches the clipping library.

namespace carvolane {

inline constexpr double kMaxKernelCoordinate = 1e6;

}  // namespace carvolane
