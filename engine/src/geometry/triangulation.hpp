#pragma once

// Delaunay triangulation of a point set, as flat index lists: the one place
// the triangulation library is used, kept out of every other header.

#include <cstdint>
#include <limits>
#include <vector>

#include "types/design.hpp"

namespace carvolane {

// The opposite of a half-edge on the convex hull.
inline constexpr std::uint64_t kNoHalfedge = std::numeric_limits<std::uint64_t>::max();

struct Triangulation {
  // Sample indices, three per triangle: triangle t owns entries 3t, 3t+1, 3t+2.
  std::vector<std::uint64_t> triangles;
  // Per entry i, the half-edge from triangles[i] to the next corner of its
  // triangle: the index of the same edge in the neighbouring triangle, or
  // kNoHalfedge on the hull. The relation is symmetric.
  std::vector<std::uint64_t> halfedges;
};

// Robust-predicate Delaunay triangulation of the samples. Equal samples are one
// vertex, known by the first index. No triangles when the samples span no area
// (fewer than three distinct, all collinear) or any coordinate is not finite.
// The same samples give the same lists in the same order on every thread.
Triangulation delaunay_triangulate(const std::vector<Point2D>& samples);

}  // namespace carvolane
