/*
 * Finds how far a point lies from a set of rings by trying each segment, and settles the sign by
 * counting the sides crossed by a ray from the point, so a point in a hole counts as outside.
 */
#include "outline_distance.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::outline_testing {
namespace {

double segment_distance(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  // A zero-length segment counts as its single point, avoiding a division by zero.
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

double signed_distance(const Rings& rings, const Point2D& p) {
  double best = INFINITY;
  bool inside = false;
  for (const Ring& ring : rings) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const Point2D& a = ring[i];
      const Point2D& b = ring[j];
      best = std::min(best, segment_distance(p, a, b));
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
  }
  return inside ? best : -best;
}

}  // namespace carvolane::outline_testing
