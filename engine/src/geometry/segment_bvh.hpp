#pragma once

// Bounding-box tree over boundary segments and the questions every generator
// asks of a region's boundary: inside, distance, nearest point, crossing and
// clearance. Trees are immutable once built and are read from many threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "types/design.hpp"

namespace carvolane {

struct Segment {
  Point2D start;
  Point2D end;
};

enum class BvhNodeKind : std::uint32_t { internal = 0, leaf = 1 };

struct BvhNode {
  BvhNodeKind kind = BvhNodeKind::leaf;
  Point2D segment_start;  // leaves only
  Point2D segment_end;    // leaves only
  Point2D box_min;
  Point2D box_max;
  std::unique_ptr<BvhNode> left;
  std::unique_ptr<BvhNode> right;
};

// A tree is its root node; a region's tree is never empty.
using SegmentBvh = std::unique_ptr<BvhNode>;

struct NearestBoundary {
  bool found = false;
  Point2D point;
  double distance_squared = 0.0;
};

// Tree building -------------------------------------------------------------

// Median split along the longer box side; null for no segments.
SegmentBvh build_segment_bvh(std::vector<Segment> segments);
std::uint64_t count_bvh_nodes(const BvhNode& root);

// Inside and distance ---------------------------------------------------------

// Segments crossed by the ray from p towards +x; odd means inside.
std::uint64_t count_ray_crossings(const Point2D& p, const BvhNode& root);
// True when r <= 0 or no segment comes strictly closer than r to p.
bool disc_is_clear(const BvhNode& root, const Point2D& p, double r);
// Improves `best` with the nearest boundary point to p, if nearer.
NearestBoundary nearest_boundary_point(const BvhNode& root, const Point2D& p, NearestBoundary best);
// min(best, squared distance from p to the nearest segment).
double boundary_distance_squared(const BvhNode& root, const Point2D& p, double best);
// Squared distance from p to s-e, measured as the tree measures its leaves, so
// that a plain scan over a few segments answers exactly as their tree would.
double segment_distance_squared(const Point2D& s, const Point2D& e, const Point2D& p);

// Crossing and clearance -----------------------------------------------------

// Proper crossing of a-b with s-e (strict orientation tests).
bool segments_cross(const Point2D& a, const Point2D& b, const Point2D& s, const Point2D& e);
// True when a-b properly crosses a segment of the tree; shared end points
// (within 1e-5 mm) do not count.
bool segment_crosses_boundary(const BvhNode& root, const Point2D& a, const Point2D& b);
// Every sample of the polyline is inside and at least r - 0.01 mm from the boundary.
bool path_keeps_clearance(const BvhNode& root, const std::vector<Point2D>& points, double r);
// The same for the one segment a-b, without making a path of it.
bool segment_keeps_clearance(const BvhNode& root, const Point2D& a, const Point2D& b, double r);

}  // namespace carvolane
