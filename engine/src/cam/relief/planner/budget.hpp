#pragma once

// The one work limit message of relief planning, and the conversions its
// paths use beside the saturating counts, so no counter wraps around and no
// conversion from a real is undefined.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cam/relief/counts.hpp"

namespace carvolane {

inline constexpr const char* kReliefBudgetMessage =
    "Relief exceeds generation budget. Increase stepover/resolution spacing or reduce panel size.";

// Levels x lines x points of one operation, estimated before anything is
// built, and its limit. The planners refuse an operation over the limit; the
// recommendation and preflight judge their values with the same numbers, so
// what they propose is what generates.
inline constexpr double kReliefWorkEstimateBudget = 2'000'000;
inline constexpr double kReliefMaxPointSpacing = 0.75;

// L (diagonal / line spacing + 2) (diagonal / point spacing + 4), the point
// spacing being the smallest of the resolution, the line spacing and 0.75 mm.
inline double relief_work_estimate(std::uint64_t levels, double width, double height, double line_spacing,
                                   double resolution) {
  const double d = std::hypot(width, height);
  const double point_spacing = std::min({resolution, line_spacing, kReliefMaxPointSpacing});
  return static_cast<double>(levels) * (d / line_spacing + 2) * (d / point_spacing + 4);
}

inline bool relief_work_fits(std::uint64_t levels, double width, double height, double line_spacing,
                             double resolution) {
  // NaN (a zero spacing over a zero panel) does not fit.
  return relief_work_estimate(levels, width, height, line_spacing, resolution) <= kReliefWorkEstimateBudget;
}

// A real as a signed index: NaN gives 0, values beyond the range its ends.
// Cell ranges of far-away queries clamp through this before they meet the grid.
inline std::int64_t relief_saturating_index(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

// ceil(q), except that a quotient at most 1e-9 above a whole number counts as
// that number: sin 180° is 1.2e-16, not 0, and 1.05 / 0.35 is
// 3.0000000000000004, and neither may add an extra line, leg or level.
inline double relief_ceil_whole(double q) {
  const double whole = std::round(q);
  return q > whole && q - whole <= 1e-9 ? whole : std::ceil(q);
}

}  // namespace carvolane
