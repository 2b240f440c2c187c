#include "geometry/polygon_ops.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/number_text.hpp"
#include "geometry/clipper_bridge.hpp"

namespace carvolane {
namespace {

constexpr double kMiterLimit = 2.0;

Status check_distance(double value, const char* what) {
  if (!std::isfinite(value) || std::fabs(value) > kMaxKernelCoordinate) {
    return fail(std::string(what) + " must be a finite number of at most " + text::shortest(kMaxKernelCoordinate) +
                " mm, not " + text::shortest(value));
  }
  return ok_status();
}

Result<Rings> run_offset(const Rings& input, double delta, ClipperLib::EndType end_type, const char* what) {
  const double scale = clipper_bridge::scale_for_precision(kClipPrecision);
  auto paths = clipper_bridge::to_paths(input, scale, what);
  if (!paths) return paths.failure();
  ClipperLib::ClipperOffset offset(kMiterLimit);
  // The library's own default is a fixed 0.25 units; the engine wants a chord
  // tolerance that follows the distance, so round joins keep a constant
  // number of points per turn whatever the size.
  offset.ArcTolerance = kChordToleranceFraction * std::fabs(delta) * scale;
  offset.AddPaths(*paths, ClipperLib::jtRound, end_type);
  ClipperLib::Paths solution;
  offset.Execute(solution, delta * scale);
  return close_clipped_rings(clipper_bridge::from_paths(solution, scale));
}

Result<Rings> run_boolean(const Rings& subject, const Rings& clip, ClipperLib::ClipType type) {
  const double scale = clipper_bridge::scale_for_precision(kClipPrecision);
  auto subject_paths = clipper_bridge::to_paths(subject, scale, "A clipping subject");
  if (!subject_paths) return subject_paths.failure();
  auto clip_paths = clipper_bridge::to_paths(clip, scale, "A clipping boundary");
  if (!clip_paths) return clip_paths.failure();
  ClipperLib::Clipper clipper;
  clipper.AddPaths(*subject_paths, ClipperLib::ptSubject, true);
  clipper.AddPaths(*clip_paths, ClipperLib::ptClip, true);
  ClipperLib::Paths solution;
  clipper.Execute(type, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return close_clipped_rings(clipper_bridge::from_paths(solution, scale));
}

double segment_distance_squared(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length_squared = dx * dx + dy * dy;
  double t = 0.0;
  if (length_squared > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x;
  const double ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Douglas-Peucker over the closed ring, split at vertex 0 and the vertex
// farthest from it: every dropped vertex lies within `tolerance` of the
// segment that replaces it, so no part of the ring moves farther than that.
// An explicit stack keeps long rings off the call stack.
Ring simplify_ring(const Ring& ring, double tolerance) {
  std::size_t n = ring.size();
  if (n >= 2 && std::hypot(ring.front().x - ring.back().x, ring.front().y - ring.back().y) <= kMergeDistance) --n;
  if (n < 4) return Ring(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(n));
  std::size_t far = 0;
  double far_distance = -1.0;
  // A sum of squares clearly below the farthest square so far cannot be
  // farther: only the rest are measured with hypot, which decides (see
  // nearest_path_point for the margin).
  double nearer = -INFINITY;
  for (std::size_t i = 1; i < n; ++i) {
    const double dx = ring[i].x - ring[0].x;
    const double dy = ring[i].y - ring[0].y;
    if (dx * dx + dy * dy < nearer) continue;
    const double d = std::hypot(dx, dy);
    if (d > far_distance) {
      far_distance = d;
      far = i;
      nearer = d > 1e-100 ? d * d * (1 - 1e-9) : -INFINITY;
    }
  }
  const double tolerance_squared = tolerance * tolerance;
  std::vector<bool> keep(n, false);
  keep[0] = true;
  keep[far] = true;
  // Spans as (first, last) with last == n standing for vertex 0 again.
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, far}, {far, n}};
  while (!spans.empty()) {
    const auto [first, last] = spans.back();
    spans.pop_back();
    if (last - first < 2) continue;
    const Point2D& a = ring[first];
    const Point2D& b = ring[last % n];
    std::size_t worst = first;
    double worst_distance = -1.0;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double d = segment_distance_squared(ring[i], a, b);
      if (d > worst_distance) {
        worst_distance = d;
        worst = i;
      }
    }
    if (worst_distance > tolerance_squared) {
      keep[worst] = true;
      spans.emplace_back(first, worst);
      spans.emplace_back(worst, last);
    }
  }
  Ring out;
  out.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true)) + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(ring[i]);
  }
  return out;
}

}  // namespace

Result<Rings> offset_closed_paths(const Rings& rings, double delta) {
  if (auto ok = check_distance(delta, "Offset distance"); !ok) return ok.failure();
  if (rings.empty()) return Rings{};
  if (delta == 0.0) {
    // Returned as given, but still only what the library could take.
    const double scale = clipper_bridge::scale_for_precision(kClipPrecision);
    if (auto checked = clipper_bridge::to_paths(rings, scale, "An offset ring"); !checked) {
      return checked.failure();
    }
    return close_clipped_rings(rings);
  }
  return run_offset(rings, delta, ClipperLib::etClosedPolygon, "An offset ring");
}

Result<Rings> simplify_closed_paths(const Rings& rings, double tolerance) {
  if (auto ok = check_distance(tolerance, "Simplify tolerance"); !ok) return ok.failure();
  Rings out;
  out.reserve(rings.size());
  for (const Ring& ring : rings) out.push_back(simplify_ring(ring, std::fabs(tolerance)));
  return close_clipped_rings(std::move(out));
}

Result<Rings> buffer_open_paths(const Rings& polylines, double distance) {
  if (auto ok = check_distance(distance, "Buffer distance"); !ok) return ok.failure();
  if (polylines.empty() || distance <= 0.0) return Rings{};
  return run_offset(polylines, distance, ClipperLib::etOpenRound, "A buffered path");
}

Result<Rings> difference_paths(const Rings& subject, const Rings& clip) {
  if (subject.empty()) return Rings{};
  return run_boolean(subject, clip, ClipperLib::ctDifference);
}

Result<Rings> intersect_paths(const Rings& subject, const Rings& clip) {
  if (subject.empty() || clip.empty()) return Rings{};
  return run_boolean(subject, clip, ClipperLib::ctIntersection);
}

Rings close_clipped_rings(Rings paths) {
  Rings rings;
  rings.reserve(paths.size());
  for (Ring& path : paths) {
    if (path.size() < 3) continue;
    if (std::hypot(path.front().x - path.back().x, path.front().y - path.back().y) > kMergeDistance) {
      path.push_back(path.front());
    }
    rings.push_back(std::move(path));
  }
  return rings;
}

std::vector<bool> points_in_rings(const std::vector<Point2D>& points, const Rings& rings) {
  std::vector<bool> inside;
  inside.reserve(points.size());
  for (const Point2D& p : points) {
    std::size_t count = 0;
    for (const Ring& ring : rings) {
      if (ring.size() > 2 && ring_contains_point(p, ring)) ++count;
    }
    inside.push_back(count % 2 == 1);
  }
  return inside;
}

}  // namespace carvolane
