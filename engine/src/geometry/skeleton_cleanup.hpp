#pragma once

// From the centred raw graph to the stored centre line: sharp corners joined
// in, near-boundary vertices trimmed, spurs pruned.
// Every function here is pure apart from the context it is handed.

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/point_grid.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/skeleton_types.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

// Clean-up ----------------------------------------------------------------------

// Vertices other than corners closer than this to the outline lose their edges.
inline constexpr double kSkeletonTrimRadius = 0.05;

// Corners, trim, pruning passes and compaction, in that order. Every corner
// branch stays: the cutter reaches a convex corner only along it. A skeleton without vertices comes back unchanged.
Skeleton clean_skeleton(Skeleton skeleton, const Ring& outer, const Rings& holes, const BvhNode& boundary,
                        double min_branch_length);

// Repeated passes that cut leaf branches shorter than `min_branch_length`, or
// inside the inscribed circle of their end, or weak (short with a thin tip).
// Only edges change; a pass that would leave no edge is discarded.
Skeleton prune_skeleton_branches(Skeleton skeleton, const BvhNode& boundary, double min_branch_length);

// Drops vertices that are neither an edge end nor a corner and renumbers.
Skeleton compact_skeleton(Skeleton skeleton);

// Corners -----------------------------------------------------------------------

// What corner connection appends to: the grid holds one point per vertex,
// grid index = vertex index.
struct CornerContext {
  const BvhNode& boundary;
  PointGrid& grid;
  Skeleton& skeleton;
};

// Direction from ring point i to the point about 0.5 mm along the ring in
// `direction` (-1 or +1), or half the ring away; none when they coincide.
std::optional<Point2D> boundary_tangent(const Ring& ring, std::size_t distinct_points, std::size_t i, int direction);

// A corner vertex with an edge to the nearest visible vertex for every sharp
// convex corner of the ring.
void connect_corners_to_skeleton(CornerContext& context, const Ring& ring);

}  // namespace carvolane
