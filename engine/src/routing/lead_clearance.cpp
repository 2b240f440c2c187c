/*
 * Measures how near a segment comes to a region's boundary and shortens a lead until it keeps its
 * distance. Distances are found by walking the boundary's box tree with a shrinking upper limit,
 * so far branches are skipped. The lead routine sets that limit to the distance it needs and
 * bisects on the answer.
 */
#include "routing/lead_clearance.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane {
namespace {

double point_segment_distance(Point2D p, Point2D s, Point2D e) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  const double length_squared = dx * dx + dy * dy;
  double t = 0;
  // Clamping keeps the nearest point on the segment; a segment shorter than about 1e-9 is treated
  // as its start point.
  if (length_squared > 1e-18) t = std::clamp(((p.x - s.x) * dx + (p.y - s.y) * dy) / length_squared, 0.0, 1.0);
  return std::hypot(p.x - (s.x + t * dx), p.y - (s.y + t * dy));
}

double segments_distance(Point2D a, Point2D b, Point2D s, Point2D e) {
  if (segments_cross(a, b, s, e)) return 0;
  // Two segments that do not cross are closest at an endpoint of one of them, so four point
  // distances are enough.
  return std::min({point_segment_distance(a, s, e), point_segment_distance(b, s, e), point_segment_distance(s, a, b),
                   point_segment_distance(e, a, b)});
}

double box_distance(const BvhNode& node, Point2D lo, Point2D hi) {
  const double dx = std::max({0.0, node.box_min.x - hi.x, lo.x - node.box_max.x});
  const double dy = std::max({0.0, node.box_min.y - hi.y, lo.y - node.box_max.y});
  return std::hypot(dx, dy);
}

double distance_below(const BvhNode& node, Point2D a, Point2D b, Point2D lo, Point2D hi, double best) {
  // The gap between boxes is a lower bound for whatever lies inside, so a node that cannot beat
  // `best` is dropped whole.
  if (box_distance(node, lo, hi) >= best) return best;
  if (node.kind == BvhNodeKind::leaf) {
    return std::min(best, segments_distance(a, b, node.segment_start, node.segment_end));
  }
  if (node.left) best = distance_below(*node.left, a, b, lo, hi, best);
  if (node.right) best = distance_below(*node.right, a, b, lo, hi, best);
  return best;
}

}  // namespace

double segment_boundary_distance(const BvhNode& root, Point2D a, Point2D b, double best) {
  const Point2D lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  const Point2D hi{std::max(a.x, b.x), std::max(a.y, b.y)};
  return distance_below(root, a, b, lo, hi, best);
}

double clear_lead_length(const LeadKeepOut& keep_out, Point2D from, Point2D direction, double length) {
  if (!keep_out.boundary || !(length > 0)) return length;
  const BvhNode& root = *keep_out.boundary;
  const double start = segment_boundary_distance(root, from, from, keep_out.clearance);
  // A start already inside the clearance may not get nearer: clearance 3 and start distance 2 need
  // 1.999999, while a start at 3 or more needs 2.99.
  const double need = std::min(keep_out.clearance - 0.01, start - 1e-6);
  const auto clear = [&](double t) {
    const Point2D to{from.x + t * direction.x, from.y + t * direction.y};
    return segment_boundary_distance(root, from, to, need) >= need;
  };
  if (clear(length)) return length;
  // A longer lead holds every point of a shorter one, so clearance only
  // shrinks with length and halving finds the longest clear lead.
  double lo = 0, hi = length;
  // `lo` moves only to lengths that passed, so the result has been checked; a length of 10 takes
  // 17 halvings.
  for (int step = 0; step < 40 && hi - lo > 1e-4; ++step) {
    const double mid = 0.5 * (lo + hi);
    (clear(mid) ? lo : hi) = mid;
  }
  return lo < kShortestUsefulLead ? 0.0 : lo;
}

}  // namespace carvolane
