/*
 * Flattens rings into plain segment lists and answers distance, crossing and containment questions
 * by scanning the whole list. A test flattens a region with region_boundary, then passes that list
 * to distance_to, crosses_any, contains or leaves_region. The other helpers prepare inputs, such
 * as a tree or a prepared geometry, and compare or measure finished skeletons. No state is kept
 * between calls.
 */
#pragma once

// Brute-force references for the centre-line tests: every question is asked
// of every boundary segment, never of the boundary tree the code under test uses.

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/regions.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/skeleton_types.hpp"

namespace carvolane::testing {

// The modulo closes the ring, so a ring that repeats its first point ends with a zero-length
// segment.
inline std::vector<Segment> ring_segments(const Ring& ring) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < ring.size(); ++i) out.push_back(Segment{ring[i], ring[(i + 1) % ring.size()]});
  return out;
}

inline std::vector<Segment> region_boundary(const Region& region) {
  std::vector<Segment> out = ring_segments(region.outer);
  for (const Ring& hole : region.holes) {
    const auto more = ring_segments(hole);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// With no points at all the result is null, so give it at least one before dereferencing.
inline SegmentBvh tree_of(const Ring& outer, const Rings& holes = {}) {
  std::vector<Segment> segments = ring_segments(outer);
  for (const Ring& hole : holes) {
    const auto more = ring_segments(hole);
    segments.insert(segments.end(), more.begin(), more.end());
  }
  return build_segment_bvh(std::move(segments));
}

inline Point2D foot_on(const Segment& s, const Point2D& p) {
  const double dx = s.end.x - s.start.x;
  const double dy = s.end.y - s.start.y;
  const double l2 = dx * dx + dy * dy;
  // A zero-length segment would otherwise divide zero by zero below.
  if (l2 == 0) return s.start;
  // Clamping keeps the foot on the segment: for (0, 0)-(10, 0) and p = (13, 4), t is 1.3, cut to
  // 1, giving foot (10, 0) and distance 5.
  const double t = std::fmax(0.0, std::fmin(1.0, ((p.x - s.start.x) * dx + (p.y - s.start.y) * dy) / l2));
  return Point2D{s.start.x + t * dx, s.start.y + t * dy};
}

// An empty boundary gives infinity.
inline double distance_to(const std::vector<Segment>& boundary, const Point2D& p) {
  double best = std::numeric_limits<double>::infinity();
  for (const Segment& s : boundary) {
    const Point2D f = foot_on(s, p);
    best = std::fmin(best, std::hypot(p.x - f.x, p.y - f.y));
  }
  return best;
}

// Strict crossing of a-b with s-e; segments sharing an end (within 1e-5) do not cross.
inline bool properly_cross(const Point2D& a, const Point2D& b, const Point2D& s, const Point2D& e) {
  const auto near = [](const Point2D& p, const Point2D& q) { return std::hypot(p.x - q.x, p.y - q.y) < 1e-5; };
  if (near(a, s) || near(a, e) || near(b, s) || near(b, e)) return false;
  const auto side = [](const Point2D& o, const Point2D& u, const Point2D& v) {
    const double c = (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  };
  const int d1 = side(s, e, a), d2 = side(s, e, b), d3 = side(a, b, s), d4 = side(a, b, e);
  // A zero side makes its product zero, so touching and collinear segments do not count.
  return d1 * d2 < 0 && d3 * d4 < 0;
}

inline bool crosses_any(const std::vector<Segment>& boundary, const Point2D& a, const Point2D& b) {
  for (const Segment& s : boundary) {
    if (properly_cross(a, b, s.start, s.end)) return true;
  }
  return false;
}

// Even-odd containment over every segment.
inline bool contains(const std::vector<Segment>& boundary, const Point2D& p) {
  bool inside = false;
  for (const Segment& s : boundary) {
    const Point2D& a = s.start;
    const Point2D& b = s.end;
    // The half-open height test counts a vertex at p.y once when the boundary passes through it,
    // and skips horizontal segments, which would divide by zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

// Crosses the boundary, or runs outside touching it only at its ends.
inline bool leaves_region(const std::vector<Segment>& boundary, const Point2D& a, const Point2D& b) {
  // In an L, an edge joining the two arm tips across the notch crosses nothing properly; only its
  // midpoint shows that it lies outside.
  return crosses_any(boundary, a, b) || !contains(boundary, Point2D{(a.x + b.x) / 2, (a.y + b.y) / 2});
}

// Returns null when building fails. Each call makes a new geometry, so its skeletons are built
// afresh.
inline std::shared_ptr<const PreparedGeometry> prepare(const Rings& rings) {
  auto built = build_prepared_geometry(rings, 0, "test", std::chrono::steady_clock::now());
  if (!built) return nullptr;
  return std::make_shared<const PreparedGeometry>(std::move(built).value());
}

inline Point2D at(const SkeletonVertex& v) { return Point2D{v.x, v.y}; }

inline std::vector<std::size_t> degrees(const Skeleton& s) {
  std::vector<std::size_t> d(s.vertices.size(), 0);
  for (const auto& [a, b] : s.edges) {
    ++d[a];
    ++d[b];
  }
  return d;
}

// Exact comparison, including order: the same graph with renumbered vertices or a flipped edge is
// unequal.
inline bool same_skeleton(const Skeleton& a, const Skeleton& b) {
  if (a.vertices.size() != b.vertices.size() || a.edges != b.edges) return false;
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const SkeletonVertex& p = a.vertices[i];
    const SkeletonVertex& q = b.vertices[i];
    if (p.x != q.x || p.y != q.y || p.radius != q.radius || p.depth != q.depth || p.corner != q.corner) return false;
  }
  return true;
}

}  // namespace carvolane::testing
