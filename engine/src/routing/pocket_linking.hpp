#pragma once

// Pocket clearing paths into one move list: level by level from the top,
// staying down between nearby paths of one region when the link keeps its
// clearance, finishing contours once at full depth, and region by region with
// the region-first depth order.

#include <vector>

#include "geometry/cut_contour.hpp"
#include "geometry/segment_bvh.hpp"
#include "parallel/parallel_map.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The boundary tree of each region of the operation, by region index.
using LinkRegions = std::vector<const BvhNode*>;

enum class LinkVariant { givenOrder = 0, nearestNext = 1 };

// One path of one depth level.
struct LevelPath {
  std::vector<Point2D> points;
  std::optional<std::uint32_t> source;
  bool closed = false;
  double depth = 0;  // positive cutting depth at this level
};

// The whole pocket operation's moves, ending at the safe height, the same on
// any number of workers (at most `worker_cap`).
std::vector<Move> link_pocket_toolpath(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                       const LinkRegions& regions, LinkVariant variant,
                                       std::size_t worker_cap = MAX_WORKERS);

// The same moves in pieces (runs of consecutive regions with the
// region-first depth order, one in all with the level-first one) whose
// concatenation is
// link_pocket_toolpath's list: a caller that keeps one of several linkings
// joins only the one it keeps.
std::vector<std::vector<Move>> link_pocket_toolpath_pieces(const std::vector<CutContour>& contours,
                                                           const GeneratorSettings& settings,
                                                           const LinkRegions& regions, LinkVariant variant,
                                                           std::size_t worker_cap = MAX_WORKERS);

// The pieces' moves in one list.
std::vector<Move> joined_moves(const std::vector<std::vector<Move>>& pieces);

// rapid_travel_length of joined_moves(pieces), to the bit.
double pieces_rapid_travel_length(const std::vector<std::vector<Move>>& pieces);

// `moves` continued with the levels and finishing passes of `contours`.
std::vector<Move> link_region_paths(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                    const LinkRegions& regions, LinkVariant variant, std::vector<Move> moves);

// One level's paths in nearest-next order from `from`, runs of one region kept
// together, closed paths re-started nearest the tool.
std::vector<LevelPath> order_and_connect_paths(std::vector<LevelPath> paths, Point2D from);

}  // namespace carvolane
