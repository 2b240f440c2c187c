#pragma once

// Relief planning: cutting planned paths against the remaining stock, in
// depth levels or once along the surface, through one operation's writer.

#include <cstdint>
#include <vector>

#include "cam/relief/planner/paths.hpp"
#include "cam/relief/planner/stock.hpp"
#include "cam/relief/planner/writer.hpp"
#include "common/result.hpp"

namespace carvolane {

inline constexpr std::uint64_t kReliefMaxLevels = 500;
inline constexpr const char* kReliefTooManyLevels = "Too many relief depth passes; increase pass depth";

// Cuts lifted paths in levels of the writer's pass depth down to `depth`,
// each point aimed at its lifted Z plus `allowance`, never above the stock
// top nor below the level's floor. Even levels take the paths forwards, odd
// levels backwards. A stretch that an earlier level already cut to this
// level's top, or where the stock shows no material above the target, is
// skipped; every cut is recorded in the stock. `radius` is the tool's, and
// `point_spacing` the margin of the stock queries. Fails with the first
// message of the writer or the stock, or when the pass depth would need more
// than kReliefMaxLevels levels.
Status cut_paths_in_levels(const std::vector<ReliefPath>& paths, double allowance, double depth,
                           ReliefPathWriter& writer, ReliefStock& stock, double radius, double point_spacing);

// One pass along the paths at their own Z, in list order. Unless
// `skip_stock_check` is set, stretches where the stock shows no material
// above the path are skipped.
Status cut_paths_at_surface(const std::vector<ReliefPath>& paths, ReliefPathWriter& writer, ReliefStock& stock,
                            double radius, double point_spacing, bool skip_stock_check);

}  // namespace carvolane
