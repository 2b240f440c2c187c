/*
 * Turns a region's rings into a rough graph of its centre line, then refines it. The rings are cut
 * into samples and triangulated; each triangle inside the region gives a vertex, and two such
 * triangles sharing a side give an edge. Centring runs on that finished graph, sliding vertices
 * along the normal from their nearest boundary point. Inside tests go through the same boundary
 * tree, and no state is kept between calls.
 */
#include "geometry/skeleton_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/cancellation.hpp"
#include "common/result.hpp"
#include "geometry/triangulation.hpp"

namespace carvolane {
namespace {

constexpr double kDegenerateDeterminant = 1e-9;
constexpr double kOnBoundary = 1e-6;
constexpr double kCentringTolerance = 1e-4;
// Must stay below kCentringTolerance: when a probe this far under the upper bound is clear, the
// remaining gap of 5e-5 is within 1e-4 and the search ends.
constexpr double kBelowUpperBound = 5e-5;

double distance(const Point2D& a, const Point2D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Distinct points of a ring whose last point may repeat its first.
std::size_t distinct_count(const Ring& ring) {
  // Reads front and back, so the ring must not be empty; the callers return on two points or fewer
  // first.
  const std::size_t n = ring.size();
  return distance(ring.front(), ring.back()) < kMergeDistance ? n - 1 : n;
}

Point2D vertex_position(const Point2D& a, const Point2D& b, const Point2D& c, const BvhNode& boundary) {
  const Point2D g{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
  const double det = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  // det is four times the signed area, so points nearly in line would divide by almost zero. For
  // (0,0), (2,0), (0,2) it is 8 and the circumcentre comes out at (1,1).
  if (std::fabs(det) < kDegenerateDeterminant) return g;
  const double a2 = a.x * a.x + a.y * a.y;
  const double b2 = b.x * b.x + b.y * b.y;
  const double c2 = c.x * c.x + c.y * c.y;
  const Point2D o{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / det,
                  (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / det};
  if (region_contains(boundary, o)) return o;

  // A circumcentre outside belongs to a thin triangle along the boundary; the
  // inside edge midpoint nearest to it keeps the vertex in the region.
  const Point2D midpoints[3] = {
      {(a.x + b.x) / 2, (a.y + b.y) / 2}, {(b.x + c.x) / 2, (b.y + c.y) / 2}, {(a.x + c.x) / 2, (a.y + c.y) / 2}};
  bool found = false;
  Point2D best = g;
  double best_distance = 0;
  for (const Point2D& mid : midpoints) {
    if (!region_contains(boundary, mid)) continue;
    const double d = distance(mid, o);
    if (!std::isfinite(d)) continue;
    if (!found || d < best_distance) {
      found = true;
      best = mid;
      best_distance = d;
    }
  }
  // With no usable midpoint this is still the centroid, which the caller has already found inside.
  return best;
}

// Searches for the largest r whose disc around u + r n, touching the boundary at u, stays clear;
// lower is the largest radius accepted so far, upper the smallest limit found. In a corridor 4
// wide with q 1 from a wall, radius 2 is clear, 4 is blocked by the far wall, the touching circle
// gives 16 / 8 = 2, and q moves to the middle.
Point2D centred_position(const Point2D& q, const BvhNode& boundary, double span) {
  const NearestBoundary nearest = nearest_boundary_point(boundary, q, NearestBoundary{});
  if (!nearest.found) return q;
  const double m = std::sqrt(nearest.distance_squared);
  if (!std::isfinite(m) || m < kOnBoundary) return q;
  if (!region_contains(boundary, q)) return q;

  const Point2D u = nearest.point;
  const Point2D n{(q.x - u.x) / m, (q.y - u.y) / m};
  const auto along = [&u, &n](double r) { return Point2D{u.x + r * n.x, u.y + r * n.y}; };

  double lower = m;
  double upper = std::numeric_limits<double>::infinity();
  double candidate = 2 * m;
  bool alternate = false;
  for (int round = 0; round < kMaxCentringRounds; ++round) {
    const Point2D e = along(candidate);
    // The radius is cut by a hair so that the touch at u does not count as a blockage.
    if (region_contains(boundary, e) && disc_is_clear(boundary, e, candidate - 1e-9 * std::max(candidate, 1.0))) {
      // The disc has outgrown the region's box: the boundary is not closing in
      // along this normal, so the triangulation's position is kept.
      if (candidate > span) return q;
      lower = candidate;
    } else {
      const NearestBoundary obstacle = nearest_boundary_point(boundary, e, NearestBoundary{});
      if (obstacle.found) {
        // Radius of the circle through u and the obstacle centred on the normal.
        const Point2D g{obstacle.point.x - u.x, obstacle.point.y - u.y};
        const double h = 2 * (n.x * g.x + n.y * g.y);
        const double touching = (g.x * g.x + g.y * g.y) / h;
        // Only an obstacle ahead of u along the normal (h > 0) can bound the radius; otherwise the
        // radius that just failed becomes the bound.
        if (h > 0 && std::isfinite(touching)) candidate = std::min(touching, candidate);
      }
      upper = std::min(upper, candidate);
    }
    if (upper - lower <= kCentringTolerance) return along(lower);

    // Until something blocks the disc the radius doubles. After that, probes just under the upper
    // bound alternate with halving: the first ends the search at once when the bound is tight, the
    // second keeps the gap shrinking when it is not.
    if (std::isinf(upper)) {
      candidate = 2 * lower;
    } else if (upper - kBelowUpperBound <= lower || alternate) {
      candidate = (lower + upper) / 2;
    } else {
      candidate = upper - kBelowUpperBound;
    }
    alternate = !alternate;
  }
  throw InvariantError("the centring search converges within its round limit");
}

}  // namespace

// Has to count edge for edge what densify_loop appends. An edge of 1.2 at spacing 0.5 gives
// ceil(2.4) = 3: its start and two inner points.
std::uint64_t ring_sample_count(double spacing, const Ring& ring, std::uint64_t cap) {
  const std::size_t n = ring.size();
  if (n <= 2) return 0;
  const std::size_t m = distinct_count(ring);
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t j = i + 1 == m ? 0 : i + 1;
    const double d = distance(ring[i], ring[j]);
    if (spacing < d) {
      const double pieces = std::ceil(d / spacing);
      // Tested before the cast, since converting an infinite or oversized double to an integer is
      // undefined.
      if (!(pieces <= static_cast<double>(cap))) return cap + 1;
      count += static_cast<std::uint64_t>(pieces);
    } else {
      count += 1;
    }
    if (count > cap) return cap + 1;
  }
  return count;
}

std::uint64_t region_sample_count(const Ring& outer, const Rings& holes) {
  std::uint64_t count = ring_sample_count(kSkeletonSampleSpacing, outer, kMaxRegionSamples);
  for (const Ring& hole : holes) {
    // Each ring adds at most the cap plus one, so stopping here keeps the sum far from overflow
    // however many holes follow.
    if (count > kMaxRegionSamples) break;
    count += ring_sample_count(kSkeletonSampleSpacing, hole, kMaxRegionSamples);
  }
  return std::min(count, kMaxRegionSamples + 1);
}

void densify_loop(double spacing, const Ring& ring, std::vector<Point2D>& samples) {
  const std::size_t n = ring.size();
  if (n <= 2) return;
  const std::size_t m = distinct_count(ring);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t j = i + 1 == m ? 0 : i + 1;
    const Point2D& a = ring[i];
    const Point2D& b = ring[j];
    samples.push_back(a);
    const double d = distance(a, b);
    if (!(spacing < d)) continue;
    const double pieces = std::ceil(d / spacing);
    CARVOLANE_INVARIANT(pieces <= static_cast<double>(kMaxRegionSamples));
    const auto k = static_cast<std::uint64_t>(pieces);
    for (std::uint64_t t = 1; t < k; ++t) {
      const double f = static_cast<double>(t) / static_cast<double>(k);
      samples.push_back(Point2D{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
    }
  }
}

std::vector<Point2D> sample_region_boundary(const Ring& outer, const Rings& holes) {
  const std::uint64_t count = region_sample_count(outer, holes);
  CARVOLANE_INVARIANT(count <= kMaxRegionSamples);
  std::vector<Point2D> samples;
  samples.reserve(count);
  densify_loop(kSkeletonSampleSpacing, outer, samples);
  for (const Ring& hole : holes) densify_loop(kSkeletonSampleSpacing, hole, samples);
  return samples;
}

bool region_contains(const BvhNode& boundary, const Point2D& p) { return count_ray_crossings(p, boundary) % 2 == 1; }

Skeleton triangulate_region_skeleton(const Ring& outer, const Rings& holes, const BvhNode& boundary) {
  Skeleton skeleton;
  const std::vector<Point2D> samples = sample_region_boundary(outer, holes);
  if (samples.size() <= 2) return skeleton;
  const Triangulation mesh = delaunay_triangulate(samples);
  const std::size_t triangle_count = mesh.triangles.size() / 3;
  CARVOLANE_INVARIANT(mesh.halfedges.size() == mesh.triangles.size());

  constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> vertex_of(triangle_count, none);
  for (std::size_t t = 0; t < triangle_count; ++t) {
    check_cancelled();
    const Point2D& a = samples[mesh.triangles[3 * t]];
    const Point2D& b = samples[mesh.triangles[3 * t + 1]];
    const Point2D& c = samples[mesh.triangles[3 * t + 2]];
    const Point2D g{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
    if (!region_contains(boundary, g)) continue;
    const Point2D p = vertex_position(a, b, c, boundary);
    vertex_of[t] = skeleton.vertices.size();
    skeleton.vertices.push_back(SkeletonVertex{p.x, p.y, 0.0, 0.0, false});
  }
  for (std::size_t i = 0; i < mesh.halfedges.size(); ++i) {
    check_cancelled();
    const std::uint64_t j = mesh.halfedges[i];
    if (j == kNoHalfedge) continue;
    // Entry i belongs to triangle i / 3 and holds its twin across the shared side. Each shared
    // side appears twice, so t1 < t2 keeps one: 4 with twin 9 links triangles 1 and 3, and 9 is
    // skipped.
    const std::uint64_t t1 = i / 3;
    const std::uint64_t t2 = j / 3;
    if (t1 < t2 && vertex_of[t1] != none && vertex_of[t2] != none) {
      skeleton.edges.emplace_back(vertex_of[t1], vertex_of[t2]);
    }
  }
  return skeleton;
}

Skeleton center_skeleton_vertices(Skeleton skeleton, const BvhNode& boundary) {
  // Width plus height of the box is at least its diagonal, so a disc lying inside the region
  // cannot have a larger radius.
  const double span = (boundary.box_max.x - boundary.box_min.x) + (boundary.box_max.y - boundary.box_min.y);
  for (SkeletonVertex& v : skeleton.vertices) {
    if (v.corner) continue;
    check_cancelled();
    const Point2D p = centred_position(Point2D{v.x, v.y}, boundary, span);
    v.x = p.x;
    v.y = p.y;
  }
  return skeleton;
}

}  // namespace carvolane
