#pragma once

// A region's centre line, built once per region of a prepared geometry and
// handed out as copies, with the checks V-carve relies on.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/skeleton_sampling.hpp"
#include "geometry/skeleton_types.hpp"

namespace carvolane {

// Region cells -------------------------------------------------------------------

// The region's skeleton from its cell, built on first use. Later calls get the
// stored one whatever `min_branch_length` they pass. A failed build stores
// nothing, so the next call builds again.
Result<Skeleton> region_skeleton(const std::shared_ptr<const PreparedGeometry>& prepared, std::uint64_t region_index,
                                 double min_branch_length);

// The Delaunay edges of the region's boundary samples (three per triangle),
// from the region's triangulation cell, filled on first use.
Result<std::vector<Segment>> region_triangulation_edges(const std::shared_ptr<const PreparedGeometry>& prepared,
                                                        std::uint64_t region_index);

// Checks -------------------------------------------------------------------------

// First edge with an index out of range or crossing the boundary, as a message.
Status validate_skeleton_edges(const Skeleton& skeleton, const BvhNode& boundary);

// True when the centred raw skeleton has no vertex 0.05 mm or more inside. A
// region too large to sample is not narrow: it must be reported, not skipped.
bool region_is_too_narrow(const Ring& outer, const Rings& holes, const BvhNode& boundary);

// Test seams ---------------------------------------------------------------------

// Skeleton builds started in this process.
std::uint64_t skeleton_build_count();

// Runs at the start of every skeleton build with the region index, under the
// region's lock; null for none. A hook that throws fails that build.
using SkeletonBuildHook = void (*)(std::uint64_t region_index);
void set_skeleton_build_hook(SkeletonBuildHook hook);

}  // namespace carvolane
