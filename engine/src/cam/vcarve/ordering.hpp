#pragma once

// The route of the cutter over one region's centre-line graph: which edges are
// cut twice and where the tool lifts, chosen by estimated time.

#include <cstdint>
#include <vector>

#include "cam/vcarve/graph.hpp"
#include "common/result.hpp"

namespace carvolane {

struct RouteCostRates {
  double feed_rate = 0;    // mm/min
  double plunge_rate = 0;  // mm/min
  double rapid_rate = 0;   // mm/min
  double safe_z = 0;       // mm
};

inline constexpr double kVcarveRapidRate = 2500.0;

// Lifted pairs are chosen among all pairs of loose ends, so their number is
// quadratic in the ends; past this many ends a region is refused.
inline constexpr std::uint64_t kMaxRouteEnds = 2048;

// Consecutive entries are the two ends of one graph edge.
using CenterlineChain = std::vector<std::uint64_t>;

// Fails only when a part of the graph would need more than kMaxRouteEnds lifts.
Result<std::vector<CenterlineChain>> optimize_centerline_route(const CenterlineGraph& graph,
                                                               const RouteCostRates& rates);

}  // namespace carvolane
