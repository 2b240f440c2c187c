#include "geometry/topology.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "common/number_text.hpp"
#include "geometry/clipper_bridge.hpp"

namespace carvolane {
namespace {

double distance(const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double perimeter(const Ring& ring) {
  double total = 0.0;
  for (std::size_t i = 1; i < ring.size(); ++i) total += distance(ring[i - 1], ring[i]);
  if (!ring.empty()) total += distance(ring.back(), ring.front());
  return total;
}

// Near-duplicate points removed, then closed explicitly; empty when too little is left.
Ring clean_union_ring(const Ring& raw) {
  Ring ring;
  ring.reserve(raw.size() + 1);
  for (const Point2D& p : raw) {
    if (ring.empty() || distance(p, ring.back()) >= kMergeDistance) ring.push_back(p);
  }
  if (ring.size() > 2 && distance(ring.front(), ring.back()) >= kMergeDistance) {
    ring.push_back(ring.front());
  }
  if (ring.size() > 2 && perimeter(ring) > 0.01) return ring;
  return {};
}

}  // namespace

double signed_area(const Ring& ring) {
  const std::size_t n = ring.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& a = ring[i];
    const Point2D& b = ring[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

bool ring_contains_point(const Point2D& p, const Ring& ring) {
  if (ring.size() < 3) return false;
  bool inside = false;
  const Point2D* previous = &ring.back();
  for (const Point2D& current : ring) {
    if ((p.y < current.y) != (p.y < previous->y) &&
        p.x < current.x + (p.y - current.y) * (previous->x - current.x) / (previous->y - current.y)) {
      inside = !inside;
    }
    previous = &current;
  }
  return inside;
}

Bounds ring_bounds(const Ring& ring) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds b{inf, inf, -inf, -inf};
  for (const Point2D& p : ring) {
    b.min_x = std::fmin(b.min_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y);
    b.max_x = std::fmax(b.max_x, p.x);
    b.max_y = std::fmax(b.max_y, p.y);
  }
  return b;
}

bool bounds_contain(const Bounds& b, const Point2D& p) {
  return b.min_x <= p.x && p.x <= b.max_x && b.min_y <= p.y && p.y <= b.max_y;
}

Result<Rings> union_closed_paths(const Rings& rings, int precision) {
  Rings subjects;
  for (const Ring& ring : rings) {
    if (ring.size() > 2) subjects.push_back(ring);
  }
  if (subjects.empty()) return Rings{};

  const double scale = clipper_bridge::scale_for_precision(precision);
  auto paths = clipper_bridge::to_paths(subjects, scale, "The design");
  if (!paths) return paths.failure();

  ClipperLib::Clipper clipper;
  clipper.AddPaths(*paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths solution;
  clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);

  Rings loops;
  for (const Ring& raw : clipper_bridge::from_paths(solution, scale)) {
    if (raw.size() <= 2) continue;
    Ring ring = clean_union_ring(raw);
    if (!ring.empty()) loops.push_back(std::move(ring));
  }
  return loops;
}

Status validate_clean_loops(const Rings& loops) {
  for (const Ring& loop : loops) {
    if (loop.size() < 3) return fail("Geometry Cleanup Validation: Loop must have at least 3 vertices");
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      const double d = distance(loop[i], loop[i + 1]);
      if (d < 1e-9) {
        std::cout << "          [Validation Error] Duplicate found at index " << i << ": p1 = ("
                  << text::shortest(loop[i].x) << ", " << text::shortest(loop[i].y) << "), p2 = ("
                  << text::shortest(loop[i + 1].x) << ", " << text::shortest(loop[i + 1].y)
                  << "), dist = " << text::shortest(d) << std::endl;
        return fail("Geometry Cleanup Validation: Sequential duplicate vertices found");
      }
    }
  }
  return ok_status();
}

std::vector<std::uint64_t> loop_nesting_depths(const Rings& loops) {
  std::vector<Bounds> boxes;
  boxes.reserve(loops.size());
  for (const Ring& loop : loops) boxes.push_back(ring_bounds(loop));
  std::vector<std::uint64_t> depths(loops.size(), 0);
  for (std::size_t j = 0; j < loops.size(); ++j) {
    if (loops[j].empty()) continue;
    const Point2D& p = loops[j].front();
    for (std::size_t k = 0; k < loops.size(); ++k) {
      if (k == j) continue;
      if (bounds_contain(boxes[k], p) && loops[k].size() > 2 && ring_contains_point(p, loops[k])) {
        ++depths[j];
      }
    }
  }
  return depths;
}

}  // namespace carvolane
