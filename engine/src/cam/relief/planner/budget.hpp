#pragma once

// The one work limit message of relief planning, and the conversions its
// paths use beside the saturating counts, so no counter wraps around and no
// conversion from a real is undefined.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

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

// Pattern finishing samples the texture at the smaller of the resolution and
// an eighth of the stepover, on at most this many grid nodes.
inline constexpr std::uint64_t kReliefPatternGridMaxNodes = 1'500'000;

inline std::uint64_t relief_pattern_grid_nodes(double width, double height, double resolution, double stepover) {
  const double h = std::min(resolution, 0.125 * stepover);
  const std::uint64_t columns = relief_saturating_add(relief_saturating_count(std::ceil(width / h)), 1);
  const std::uint64_t rows = relief_saturating_add(relief_saturating_count(std::ceil(height / h)), 1);
  return relief_saturating_mul(columns, rows);
}

// The question the planners answer before building anything, for one surface
// operation: its work estimate fits and, when it follows the pattern, so does
// the pattern's grid.
inline bool relief_operation_fits(std::uint64_t levels, double width, double height, double line_spacing,
                                  double resolution, bool pattern) {
  if (!relief_work_fits(levels, width, height, line_spacing, resolution)) return false;
  return !pattern || relief_pattern_grid_nodes(width, height, resolution, line_spacing) <= kReliefPatternGridMaxNodes;
}

// The smallest line spacing from `wanted` up to `cap` for which the operation
// fits, rounded up to thousandths where that still fits; nothing when even the
// cap does not. Both estimates only fall as the spacing grows, so halving
// finds it. The recommendation and the defaults of a new job take their
// spacings from here, so what they propose generates.
inline std::optional<double> relief_fitting_spacing(std::uint64_t levels, double width, double height,
                                                    double resolution, double wanted, double cap, bool pattern) {
  const auto fits = [&](double x) { return relief_operation_fits(levels, width, height, x, resolution, pattern); };
  if (fits(wanted)) return wanted;
  if (!(cap >= wanted) || !fits(cap)) return std::nullopt;
  double low = wanted, high = cap;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (fits(mid) ? high : low) = mid;
  }
  const double rounded = std::ceil(high * 1000) / 1000;
  return rounded <= cap && fits(rounded) ? rounded : high;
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
