#include "cam/relief/counts.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane {

namespace {
constexpr double kLevelTolerance = 1e-9;
}

std::uint64_t relief_level_count(double depth, double pass_depth) {
  const double quotient = depth / pass_depth;
  if (!(quotient > 0)) return 0;
  const double whole = std::floor(quotient);
  return relief_saturating_count(quotient - whole <= kLevelTolerance ? whole : whole + 1);
}

ReliefLevel relief_level(std::uint64_t k, std::uint64_t count, double depth, double pass_depth) {
  const double top = -std::min(static_cast<double>(k) * pass_depth, depth);
  if (count > 0 && k >= count - 1) return {-depth, top};
  return {-std::min(static_cast<double>(k + 1) * pass_depth, depth), top};
}

}  // namespace carvolane
