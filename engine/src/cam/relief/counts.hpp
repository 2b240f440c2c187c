#pragma once

// Counts of relief work: saturating conversions and arithmetic for budgets,
// and the number of depth levels of a cut.
//
// Budgets compare saturated counts, so a product that would overflow is
// simply over every budget, and a conversion from a double is defined for any
// input (a plain cast of a negative, NaN or huge value is not).

#include <cmath>
#include <cstdint>
#include <limits>

namespace carvolane {

inline constexpr std::uint64_t kReliefCountMax = std::numeric_limits<std::uint64_t>::max();

// A non-negative whole double as a count: NaN and anything below 1 give 0
// after truncation, anything at or above 2^64 gives the largest count.
constexpr std::uint64_t relief_saturating_count(double value) {
  if (!(value > 0)) return 0;                       // negative, zero and NaN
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

// ---- Depth levels ------------------------------------------------------------

// How many levels of at most `pass_depth` cut `depth`: ceil(depth / pass_depth),
// except that a quotient at most 1e-9 above a whole number counts as that
// number. In doubles 1.3 / 0.0026 is 500.00000000000006 and 1.05 / 0.35 is
// 3.0000000000000004; read literally, those would plan an extra level with
// nothing left to cut, and a depth of exactly 500 passes would exceed a
// 500-level limit. Saturating: a zero pass depth gives the largest count; a
// depth that is not positive, or a NaN quotient, gives 0.
// Inline so that the application judges its defaults with the same count.
inline std::uint64_t relief_level_count(double depth, double pass_depth) {
  const double quotient = depth / pass_depth;
  if (!(quotient > 0)) return 0;
  const double whole = std::floor(quotient);
  return relief_saturating_count(quotient - whole <= 1e-9 ? whole : whole + 1);
}

// Floor and top Z of level k (0 the first) of `count` levels: floor
// -min((k + 1) pass_depth, depth), top -min(k pass_depth, depth). The last
// level's floor is the full depth even where count x pass_depth rounds below it.
struct ReliefLevel {
  double floor = 0;
  double top = 0;
};
ReliefLevel relief_level(std::uint64_t k, std::uint64_t count, double depth, double pass_depth);

}  // namespace carvolane
