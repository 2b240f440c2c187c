#pragma once

// Where a finishing cutter cannot reach: the material it would leave above the
// designed surface at every preview point if it visited every position over
// the panel.

#include <cstddef>
#include <cstdint>

#include "cam/relief/spec.hpp"
#include "common/result.hpp"
#include "parallel/parallel_map.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

namespace carvolane {

inline constexpr double kReliefReachThreshold = 0.1;  // mm of stock the application marks as unreachable
inline constexpr double kReliefReachWorkLimit = 60'000'000;

// The height-grid spacing of the analysis: the definition's resolution, kept
// between a 160th and a 320th of the longer side and no coarser than half the
// tip radius where that bound allows.
double relief_reach_spacing(double width, double height, double resolution, double tip_radius);

// Cutter positions per row and per column: the panel and a border of one
// cutter radius, `spacing` apart at most (ceil((diameter + side) / spacing) + 1).
struct ReliefReachPositions {
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
};
ReliefReachPositions relief_reach_positions(double width, double height, double diameter, double spacing);

// Checks the definition and the analysed cutter (the definition's finishing
// tool when it has one, else `tool`), then sweeps it over the panel. The
// height grid is sampled on at most `worker_cap` threads; the result is the
// same for any count.
Result<ReliefReach> analyze_reach(const ReliefSpec& spec, const Tool& tool, std::size_t worker_cap = MAX_WORKERS);

}  // namespace carvolane
