#pragma once

// The one work limit message of relief planning and the saturating counts
// that every budget of a plan is kept in, so no counter wraps around and no
// conversion from a real is undefined.

#include <cmath>
#include <cstdint>
#include <limits>

namespace carvolane {

inline constexpr const char* kReliefBudgetMessage =
    "Relief exceeds generation budget. Increase stepover/resolution spacing or reduce panel size.";

inline constexpr std::uint64_t kReliefCountMax = std::numeric_limits<std::uint64_t>::max();

// a + b, or the largest count when that overflows.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kReliefCountMax - b ? kReliefCountMax : a + b;
}

// a × b, or the largest count when that overflows.
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > kReliefCountMax / b ? kReliefCountMax : a * b;
}

// A real as a count: negative and NaN give 0, values beyond the range the
// largest count. The value is truncated toward zero.
inline std::uint64_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  // 2^64 is exactly representable; anything at or above it does not fit.
  if (value >= 18446744073709551616.0) return kReliefCountMax;
  return static_cast<std::uint64_t>(value);
}

// A real as a signed index: NaN gives 0, values beyond the range its ends.
// Cell ranges of far-away queries clamp through this before they meet the grid.
inline std::int64_t saturating_index(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

// ceil(q), except that a quotient at most 1e-9 above a whole number counts as
// that number: sin 180° is 1.2e-16, not 0, and 1.05 / 0.35 is
// 3.0000000000000004, and neither may add an extra line, leg or level.
inline double ceil_whole(double q) {
  const double whole = std::round(q);
  return q > whole && q - whole <= 1e-9 ? whole : std::ceil(q);
}

}  // namespace carvolane
