#pragma once

// The one work limit message of relief planning, and the conversions its
// paths use beside the saturating counts, so no counter wraps around and no
// conversion from a real is undefined.

#include <cmath>
#include <cstdint>
#include <limits>

#include "cam/relief/counts.hpp"
#include "types/relief_budget.hpp"

namespace carvolane {

inline constexpr const char* kReliefBudgetMessage =
    "Relief exceeds generation budget. Increase stepover/resolution spacing or reduce panel size.";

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
