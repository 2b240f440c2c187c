#pragma once

// The work limit of relief generation, as the engine's planners apply it and
// as the application sizes the defaults of a new relief job, so that what the
// application proposes is what the engine generates.
//
// Budgets compare saturated counts, so a product that would overflow is
// simply over every budget, and a conversion from a double is defined for any
// input (a plain cast of a negative, NaN or huge value is not).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace carvolane {

inline constexpr std::uint64_t kReliefCountMax = std::numeric_limits<std::uint64_t>::max();

// A non-negative whole double as a count: NaN and anything below 1 give 0
// after truncation, anything at or above 2^64 gives the largest count.
constexpr std::uint64_t relief_saturating_count(double value) {
  if (!(value > 0)) return 0;                                   // negative, zero and NaN
  if (value >= 18446744073709551616.0) return kReliefCountMax;  // 2^64, +inf included
  return static_cast<std::uint64_t>(value);
}

constexpr std::uint64_t relief_saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kReliefCountMax - b ? kReliefCountMax : a + b;
}

constexpr std::uint64_t relief_saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kReliefCountMax / b ? kReliefCountMax : a * b;
}

// How many levels of at most `pass_depth` cut `depth`: ceil(depth / pass_depth),
// except that a quotient at most 1e-9 above a whole number counts as that
// number. In doubles 1.3 / 0.0026 is 500.00000000000006 and 1.05 / 0.35 is
// 3.0000000000000004; read literally, those would plan an extra level with
// nothing left to cut, and a depth of exactly 500 passes would exceed a
// 500-level limit. Saturating: a zero pass depth gives the largest count; a
// depth that is not positive, or a NaN quotient, gives 0.
inline std::uint64_t relief_level_count(double depth, double pass_depth) {
  const double quotient = depth / pass_depth;
  if (!(quotient > 0)) return 0;
  const double whole = std::floor(quotient);
  return relief_saturating_count(quotient - whole <= 1e-9 ? whole : whole + 1);
}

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

}  // namespace carvolane
