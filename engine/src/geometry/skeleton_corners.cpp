#include "geometry/skeleton_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/cancellation.hpp"
#include "common/result.hpp"
#include "geometry/skeleton_sampling.hpp"

namespace carvolane {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTangentReach = 0.5;
constexpr double kMaxCornerAngle = 170.0;
constexpr double kMaxTangentAngle = 150.0;

double length(const Point2D& v) { return std::hypot(v.x, v.y); }
Point2D minus(const Point2D& a, const Point2D& b) { return Point2D{a.x - b.x, a.y - b.y}; }

double angle_degrees(double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegreesPerRadian; }

// A segment from a corner may leave the region without properly crossing a
// boundary segment: to a corner across a narrow gap it only touches the
// boundary at its two ends. Its midpoint then lies outside.
bool sees(const CornerContext& context, const Point2D& corner, const Point2D& target) {
  if (segment_crosses_boundary(context.boundary, corner, target)) return false;
  return region_contains(context.boundary, Point2D{(corner.x + target.x) / 2, (corner.y + target.y) / 2});
}

std::optional<std::uint64_t> visible_target(const CornerContext& context, const Point2D& corner) {
  NearestQuery query = start_nearest_query(context.grid, corner);
  std::optional<std::uint64_t> nearest;
  while (const std::optional<GridCandidate> candidate = point_grid_next_nearest(query)) {
    if (!nearest) nearest = candidate->index;
    const Point2D& target = context.grid.points[candidate->index];
    // A vertex on or next to the outline loses its edges in the trim that
    // follows, and the corner's branch with them.
    constexpr double trim = kSkeletonTrimRadius * kSkeletonTrimRadius;
    if (!context.skeleton.vertices[candidate->index].corner &&
        boundary_distance_squared(context.boundary, target, trim) < trim) {
      continue;
    }
    if (sees(context, corner, target)) return candidate->index;
  }
  // Nothing in sight: the edge to the nearest vertex leaves the region and is
  // dropped at the end of the build, but the corner keeps its vertex.
  return nearest;
}

}  // namespace

std::optional<Point2D> boundary_tangent(const Ring& ring, std::size_t distinct_points, std::size_t i, int direction) {
  const std::size_t m = distinct_points;
  CARVOLANE_INVARIANT(m > 0 && i < m && m <= ring.size());
  const std::size_t step_limit = m / 2;
  std::size_t c = i;
  double walked = 0;
  std::size_t steps = 0;
  do {
    const std::size_t j = direction < 0 ? (c + m - 1) % m : (c + 1) % m;
    walked += length(minus(ring[j], ring[c]));
    c = j;
    ++steps;
  } while (!(walked >= kTangentReach) && steps < step_limit);
  const Point2D t = minus(ring[c], ring[i]);
  const double l = length(t);
  if (l < kMergeDistance) return std::nullopt;
  return Point2D{t.x / l, t.y / l};
}

void connect_corners_to_skeleton(CornerContext& context, const Ring& ring) {
  const std::size_t n = ring.size();
  if (n < 3) return;
  const std::size_t m = length(minus(ring.front(), ring.back())) < kMergeDistance ? n - 1 : n;
  for (std::size_t i = 0; i < m; ++i) {
    check_cancelled();
    const Point2D& p = ring[i];
    const Point2D& prev = ring[(i + m - 1) % m];
    const Point2D& next = ring[(i + 1) % m];
    const Point2D a = minus(prev, p);
    const Point2D b = minus(next, p);
    const double la = length(a);
    const double lb = length(b);
    if (la < kMergeDistance || lb < kMergeDistance) continue;
    if (!(angle_degrees((a.x * b.x + a.y * b.y) / (la * lb)) < kMaxCornerAngle)) continue;

    const auto t1 = boundary_tangent(ring, m, i, -1);
    const auto t2 = boundary_tangent(ring, m, i, +1);
    if (!t1 || !t2) continue;
    // Both tangents reach about 0.5 mm, so a sharp turn made of a few short
    // segments counts as one corner while a gentle curve does not.
    if (angle_degrees(t1->x * t2->x + t1->y * t2->y) >= kMaxTangentAngle) continue;
    // A convex corner has the region in the narrow wedge between its two
    // edges, a reflex one (a hole's convex corner among them) outside it. A
    // point just inside the wedge on its bisector tells them apart; the
    // chord between the neighbours does not, as it is a triangle's third
    // side, and the middle of a frame's diagonal lies in its hole.
    const Point2D bisector{a.x / la + b.x / lb, a.y / la + b.y / lb};
    const double lbis = length(bisector);
    if (!(lbis > 1e-12)) continue;
    const double step = 0.25 * std::min({la, lb, kTangentReach});
    if (!region_contains(context.boundary, Point2D{p.x + step * bisector.x / lbis, p.y + step * bisector.y / lbis})) {
      continue;
    }

    const std::optional<std::uint64_t> target = visible_target(context, p);
    if (!target) continue;
    const std::uint64_t added = point_grid_insert(context.grid, p.x, p.y);
    CARVOLANE_INVARIANT(added == context.skeleton.vertices.size());
    context.skeleton.vertices.push_back(SkeletonVertex{p.x, p.y, 0.0, 0.0, true});
    context.skeleton.edges.emplace_back(added, *target);
  }
}

}  // namespace carvolane
