#pragma once

// One region's centre line from graph to moves: the cut order with its
// coverage check, then height checks, smoothing and gouge refinement.

#include <functional>
#include <vector>

#include "cam/vcarve/graph.hpp"
#include "cam/vcarve/ordering.hpp"
#include "common/result.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The route, refused when it leaves an edge uncut.
Result<std::vector<CenterlineChain>> order_centerline_chains(const CenterlineGraph& graph,
                                                             const RouteCostRates& rates);

// Lowest z the tool may reach at (x, y).
using AllowedDepth = std::function<double(double, double)>;

Result<std::vector<Move>> centerline_chains_to_moves(const CenterlineGraph& graph,
                                                     const std::vector<CenterlineChain>& chains,
                                                     const GeneratorSettings& settings, double userDepthLimit,
                                                     const AllowedDepth& allowed);

}  // namespace carvolane
