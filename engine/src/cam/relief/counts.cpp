/*
 * Turns a level index into floor and top Z: depth 10, pass 4, count 3, k = 2 gives -10 and -8.
 */
#include "cam/relief/counts.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane {

ReliefLevel relief_level(std::uint64_t k, std::uint64_t count, double depth, double pass_depth) {
  const double top = -std::min(static_cast<double>(k) * pass_depth, depth);
  if (count > 0 && k >= count - 1) return {-depth, top};
  return {-std::min(static_cast<double>(k + 1) * pass_depth, depth), top};
}

}  // namespace carvolane
