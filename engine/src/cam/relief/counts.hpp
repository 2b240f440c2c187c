#pragma once

// Counts of relief work: the saturating counts and the number of depth levels
// (shared with the application, types/relief_budget.hpp) and the levels' Z.

#include <cstdint>

#include "types/relief_budget.hpp"

namespace carvolane {

// Floor and top Z of level k (0 the first) of `count` levels: floor
// -min((k + 1) pass_depth, depth), top -min(k pass_depth, depth). The last
// level's floor is the full depth even where count x pass_depth rounds below it.
struct ReliefLevel {
  double floor = 0;
  double top = 0;
};
ReliefLevel relief_level(std::uint64_t k, std::uint64_t count, double depth, double pass_depth);

}  // namespace carvolane
