#pragma once

// The first stage of a region's centre line: boundary samples 0.5 mm apart,
// their Delaunay triangles turned into a raw graph, and its vertices moved
// onto the medial axis.

#include <cstdint>
#include <vector>

#include "geometry/segment_bvh.hpp"
#include "geometry/skeleton_types.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

// Spacing of the boundary samples, mm.
inline constexpr double kSkeletonSampleSpacing = 0.5;

// Most samples one region may have (500 m of boundary); larger regions are
// refused before anything is sampled.
inline constexpr std::uint64_t kMaxRegionSamples = 1'000'000;

// Rounds after which the centring search counts as broken; it converges long before.
inline constexpr int kMaxCentringRounds = 200;

// Sampling ---------------------------------------------------------------------

// Samples densify_loop would append for the ring at this spacing, counted
// without allocating; saturates at `cap` + 1 (and for non-finite edges).
std::uint64_t ring_sample_count(double spacing, const Ring& ring, std::uint64_t cap);

// Samples of the outer ring and every hole, saturating at kMaxRegionSamples + 1.
std::uint64_t region_sample_count(const Ring& outer, const Rings& holes);

// Appends the ring's points with every edge cut into equal pieces no longer
// than `spacing`; a closing duplicate is not repeated. The caller bounds the
// count first (ring_sample_count); more than kMaxRegionSamples is a bug.
void densify_loop(double spacing, const Ring& ring, std::vector<Point2D>& samples);

// The outer ring's samples, then each hole's, at kSkeletonSampleSpacing.
std::vector<Point2D> sample_region_boundary(const Ring& outer, const Rings& holes);

// Raw skeleton -----------------------------------------------------------------

// Odd ray crossings towards +x through the region's boundary tree.
bool region_contains(const BvhNode& boundary, const Point2D& p);

// One vertex per Delaunay triangle of the samples whose centroid is inside,
// at its circumcentre (or a fallback inside), joined across shared edges.
Skeleton triangulate_region_skeleton(const Ring& outer, const Rings& holes, const BvhNode& boundary);

// Moves every vertex without `corner` to the centre of the largest empty disc
// touching its nearest boundary point; edges and other fields stay.
Skeleton center_skeleton_vertices(Skeleton skeleton, const BvhNode& boundary);

}  // namespace carvolane
