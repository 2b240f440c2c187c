#pragma once

// One region's centre line from graph to moves: the cut order with its
// coverage check, then height checks, smoothing and gouge refinement.

#include <functional>
#include <vector>

#include "cam/vcarve/graph.hpp"
#include "cam/vcarve/ordering.hpp"
#include "cam/vcarve/smoothing.hpp"
#include "common/result.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The route, refused when it leaves an edge uncut.
Result<std::vector<CenterlineChain>> order_centerline_chains(const CenterlineGraph& graph, const RouteCostRates& rates);

// Lowest z the tool may reach at (x, y).
using AllowedDepth = std::function<double(double, double)>;

// A flat tip and how much room the region gives the tool's axis at (x, y):
// the distance to the boundary inside, 0 or less outside.
struct FlatTip {
  double radius = 0;
  std::function<double(double, double)> room;
};

// With a flat tip, the chains stop where the tip is wider than the room and
// go on where it fits again: below the stock top the tip cuts its whole
// width, at any depth.
Result<std::vector<Move>> centerline_chains_to_moves(const CenterlineGraph& graph,
                                                     const std::vector<CenterlineChain>& chains,
                                                     const GeneratorSettings& settings, double userDepthLimit,
                                                     const AllowedDepth& allowed, const FlatTip* tip = nullptr);

// Points cut at their allowed height, with points added wherever the straight
// cut between two of them would pass below it.
std::vector<CarvePoint> held_to_allowed_height(const std::vector<CarvePoint>& points, const AllowedDepth& allowed);

// The stretches of a cut along which a flat tip fits, each starting and
// ending at the stock top where it meets the room's edge.
std::vector<std::vector<CarvePoint>> where_the_tip_fits(const std::vector<CarvePoint>& points, const FlatTip& tip);

}  // namespace carvolane
