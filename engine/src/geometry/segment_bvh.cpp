/*
 * Builds a binary tree of boxes over boundary segments by repeated median splits and answers
 * crossing, distance, inside and clearance questions by descending it. A query tests a node's box
 * first and skips the subtree when the box alone settles the answer; the segments themselves are
 * measured at the leaves. Clearance of a polyline is judged at samples along it: ray parity
 * decides whether a sample is inside, then the distance search decides whether a segment comes too
 * near. Queries take the root by reference, so a caller must rule out the null tree of an empty
 * segment list first.
 */
#include "geometry/segment_bvh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "geometry/total_order.hpp"

namespace carvolane {
namespace {

constexpr double kSharedEndDistance = 1e-5;
// A squared length, so segments shorter than about 3.2e-5 count as points. This keeps the division
// in closest_on_segment away from zero.
constexpr double kPointSegmentLengthSquared = 1e-9;
// Used twice: as the tolerance taken off the wanted radius and as the smallest sampling step, so
// that a radius of zero still gives a finite number of samples.
constexpr double kClearanceSlack = 0.01;

// Zero when p is in the box, otherwise a lower bound for the distance to whatever the box holds,
// which is what lets the searches skip subtrees. For a box from (0,0) to (10,5) and p at (13,9),
// dx is 3 and dy is 4, giving 25.
double box_distance_squared(const BvhNode& node, const Point2D& p) {
  double dx = 0.0;
  if (node.box_min.x > p.x) dx = node.box_min.x - p.x;
  else if (p.x > node.box_max.x) dx = p.x - node.box_max.x;
  double dy = 0.0;
  if (node.box_min.y > p.y) dy = node.box_min.y - p.y;
  else if (p.y > node.box_max.y) dy = p.y - node.box_max.y;
  return dx * dx + dy * dy;
}

Point2D closest_on_segment(const Point2D& s, const Point2D& e, const Point2D& p) {
  const double dx = e.x - s.x;
  const double dy = e.y - s.y;
  const double length_squared = dx * dx + dy * dy;
  if (length_squared < kPointSegmentLengthSquared) return s;
  double t = ((p.x - s.x) * dx + (p.y - s.y) * dy) / length_squared;
  // Beyond an end the nearest point is that end: on (0,0)-(10,0) with p at (14,3), t is 1.4 and
  // becomes 1.
  t = std::clamp(t, 0.0, 1.0);
  return Point2D{s.x + t * dx, s.y + t * dy};
}

double distance_squared(const Point2D& a, const Point2D& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Twice the signed area of the triangle p, u, v: positive when they turn counterclockwise, zero
// when they lie on one line.
double orient(const Point2D& p, const Point2D& u, const Point2D& v) {
  return (u.x - p.x) * (v.y - p.y) - (u.y - p.y) * (v.x - p.x);
}

double cross(const Point2D& u, const Point2D& v) { return u.x * v.y - u.y * v.x; }

bool leaf_crosses_ray(const BvhNode& leaf, const Point2D& p) {
  const Point2D& s = leaf.segment_start;
  const Point2D& e = leaf.segment_end;
  // The half-open height test counts a vertex shared by two segments once. With p at (0,2), the
  // segment (5,0)-(5,2) is not crossed but (5,2)-(5,4) is. A horizontal segment fails this test,
  // so the division by e.y - s.y is never reached with zero.
  return (p.y < e.y) != (p.y < s.y) && p.x < s.x + (p.y - s.y) * (e.x - s.x) / (e.y - s.y);
}

// A stable sort has one result, whichever algorithm makes it; most trees are
// small (a region's outline, one ring), where insertion needs neither the
// library's scratch buffer nor its bookkeeping at every level.
template <class Less>
void stable_sort_segments(std::span<Segment> segments, Less less) {
  constexpr std::size_t kInsertionLimit = 32;
  if (segments.size() > kInsertionLimit) {
    std::stable_sort(segments.begin(), segments.end(), less);
    return;
  }
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const Segment moving = segments[i];
    std::size_t j = i;
    // The strict comparison stops at an equal element, which keeps equal segments in their
    // incoming order.
    while (j > 0 && less(moving, segments[j - 1])) {
      segments[j] = segments[j - 1];
      --j;
    }
    segments[j] = moving;
  }
}

// Needs at least one segment and reorders the span in place. A single segment becomes a leaf; a
// longer range is sorted by segment midpoints along its longer side, with a tie going to y, and
// cut in two.
SegmentBvh build_range(std::span<Segment> segments) {
  auto node = std::make_unique<BvhNode>();
  if (segments.size() == 1) {
    const Segment& s = segments.front();
    node->kind = BvhNodeKind::leaf;
    node->segment_start = s.start;
    node->segment_end = s.end;
    node->box_min = Point2D{std::min(s.start.x, s.end.x), std::min(s.start.y, s.end.y)};
    node->box_max = Point2D{std::max(s.start.x, s.end.x), std::max(s.start.y, s.end.y)};
    return node;
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  Point2D lo{inf, inf};
  Point2D hi{-inf, -inf};
  for (const Segment& s : segments) {
    for (const Point2D& q : {s.start, s.end}) {
      lo.x = std::min(lo.x, q.x);
      lo.y = std::min(lo.y, q.y);
      hi.x = std::max(hi.x, q.x);
      hi.y = std::max(hi.y, q.y);
    }
  }
  if (hi.x - lo.x > hi.y - lo.y) {
    stable_sort_segments(segments, [](const Segment& a, const Segment& b) {
      return total_order_less((a.start.x + a.end.x) / 2, (b.start.x + b.end.x) / 2);
    });
  } else {
    stable_sort_segments(segments, [](const Segment& a, const Segment& b) {
      return total_order_less((a.start.y + a.end.y) / 2, (b.start.y + b.end.y) / 2);
    });
  }
  // The cut is by count, not by position, so both halves hold something even when all midpoints
  // coincide, and the recursion ends. Five segments split into two and three.
  const std::size_t half = segments.size() / 2;
  node->kind = BvhNodeKind::internal;
  node->box_min = lo;
  node->box_max = hi;
  node->left = build_range(segments.first(half));
  node->right = build_range(segments.subspan(half));
  return node;
}

bool crosses_in(const BvhNode& node, const Point2D& a, const Point2D& b, const Point2D& lo, const Point2D& hi) {
  // lo and hi are the box of a-b, worked out once and passed down. Boxes that merely touch are
  // still searched.
  if (!(hi.x >= node.box_min.x && lo.x <= node.box_max.x && hi.y >= node.box_min.y && lo.y <= node.box_max.y)) {
    return false;
  }
  if (node.kind == BvhNodeKind::leaf) {
    const Point2D& s = node.segment_start;
    const Point2D& e = node.segment_end;
    constexpr double shared = kSharedEndDistance * kSharedEndDistance;
    // A link that starts or ends at a boundary vertex would otherwise risk being read as crossing
    // the segments that meet there.
    if (distance_squared(s, a) < shared || distance_squared(e, a) < shared || distance_squared(s, b) < shared ||
        distance_squared(e, b) < shared) {
      return false;
    }
    return segments_cross(a, b, s, e);
  }
  return crosses_in(*node.left, a, b, lo, hi) || crosses_in(*node.right, a, b, lo, hi);
}

// Whether no boundary segment comes nearer p than sqrt(need), the answer the
// nearest segment gives, but stopping at the first segment that is too near
// and never opening a box that is not. Linking asks this for every sample of
// every link, so it allocates nothing: the recursion is as deep as the tree,
// whose median splits keep it to the logarithm of its segments.
bool boundary_keeps_away(const BvhNode& node, const Point2D& p, double need) {
  if (box_distance_squared(node, p) >= need) return true;
  if (node.kind == BvhNodeKind::leaf) {
    // A distance of exactly sqrt(need) passes, and a need of zero rejects no finite distance.
    return !(distance_squared(p, closest_on_segment(node.segment_start, node.segment_end, p)) < need);
  }
  return boundary_keeps_away(*node.left, p, need) && boundary_keeps_away(*node.right, p, need);
}

bool sample_keeps_clearance(const BvhNode& root, const Point2D& p, double need) {
  // An even count means outside the outline or in a hole, so such a point fails however far the
  // boundary is.
  if (count_ray_crossings(p, root) % 2 == 0) return false;
  // Far beyond any stock a squared distance can overflow, and whether any
  // segment was found at all then matters: such points take the full search.
  if (std::fabs(p.x) < 1e100 && std::fabs(p.y) < 1e100 && std::isfinite(need)) {
    return boundary_keeps_away(root, p, need);
  }
  const NearestBoundary nearest = nearest_boundary_point(root, p, NearestBoundary{});
  // When the squares overflow, the box distance is infinite and does not beat the infinite
  // starting bound, so nothing is found and the sample fails.
  return nearest.found && nearest.distance_squared >= need;
}

}  // namespace

// Takes the list by value because the build sorts it.
SegmentBvh build_segment_bvh(std::vector<Segment> segments) {
  if (segments.empty()) return nullptr;
  return build_range(std::span<Segment>(segments));
}

// A tree over n segments has 2n - 1 nodes, so five segments give nine.
std::uint64_t count_bvh_nodes(const BvhNode& root) {
  if (root.kind == BvhNodeKind::leaf) return 1;
  return 1 + count_bvh_nodes(*root.left) + count_bvh_nodes(*root.right);
}

std::uint64_t count_ray_crossings(const Point2D& p, const BvhNode& node) {
  // A box wholly left of p cannot meet a ray towards +x. One wholly to the right still can, so it
  // has to be opened.
  if (p.y < node.box_min.y || p.y > node.box_max.y || p.x > node.box_max.x) return 0;
  if (node.kind == BvhNodeKind::leaf) return leaf_crosses_ray(node, p) ? 1 : 0;
  return count_ray_crossings(p, *node.left) + count_ray_crossings(p, *node.right);
}

// Tells nothing about the side p lies on: a disc well outside the region is clear too.
bool disc_is_clear(const BvhNode& root, const Point2D& p, double r) {
  if (r <= 0.0) return true;
  return boundary_keeps_away(root, p, r * r);
}

NearestBoundary nearest_boundary_point(const BvhNode& node, const Point2D& p, NearestBoundary best) {
  const double bound = best.found ? best.distance_squared : std::numeric_limits<double>::infinity();
  if (!(bound > box_distance_squared(node, p))) return best;
  if (node.kind == BvhNodeKind::leaf) {
    const Point2D q = closest_on_segment(node.segment_start, node.segment_end, p);
    const double d2 = distance_squared(p, q);
    if (d2 < bound) best = NearestBoundary{true, q, d2};
    return best;
  }
  const double left = box_distance_squared(*node.left, p);
  const double right = box_distance_squared(*node.right, p);
  // The nearer box goes first because it tends to lower the bound early. With the right box at 1
  // and the left at 9, a hit at 4 on the right lets the left be skipped unopened.
  if (right < left) {
    best = nearest_boundary_point(*node.right, p, best);
    best = nearest_boundary_point(*node.left, p, best);
  } else {
    best = nearest_boundary_point(*node.left, p, best);
    best = nearest_boundary_point(*node.right, p, best);
  }
  return best;
}

double segment_distance_squared(const Point2D& s, const Point2D& e, const Point2D& p) {
  return distance_squared(p, closest_on_segment(s, e, p));
}

// The incoming best is a cap: infinity asks for the true distance, while a small value turns the
// call into a cheap threshold test, since boxes at or beyond it are skipped.
double boundary_distance_squared(const BvhNode& node, const Point2D& p, double best) {
  if (best <= box_distance_squared(node, p)) return best;
  if (node.kind == BvhNodeKind::leaf) {
    const double d2 = segment_distance_squared(node.segment_start, node.segment_end, p);
    return d2 < best ? d2 : best;
  }
  const double left = box_distance_squared(*node.left, p);
  const double right = box_distance_squared(*node.right, p);
  if (left < right) {
    best = boundary_distance_squared(*node.left, p, best);
    best = boundary_distance_squared(*node.right, p, best);
  } else {
    best = boundary_distance_squared(*node.right, p, best);
    best = boundary_distance_squared(*node.left, p, best);
  }
  return best;
}

bool segments_cross(const Point2D& a, const Point2D& b, const Point2D& s, const Point2D& e) {
  const Point2D ab{b.x - a.x, b.y - a.y};
  const Point2D ae{e.x - a.x, e.y - a.y};
  const Point2D as{s.x - a.x, s.y - a.y};
  // a and b must lie on different sides of s-e, and s and e on different sides of a-b. Zero falls
  // on the negative side, so segments whose four values are all zero do not cross. For (0,0)-(2,2)
  // against (0,2)-(2,0) the pairs are -4, 4 and -4, 4, which is a crossing.
  return (orient(a, s, e) > 0) != (orient(b, s, e) > 0) && (cross(ab, ae) > 0) != (cross(ab, as) > 0);
}

bool segment_crosses_boundary(const BvhNode& root, const Point2D& a, const Point2D& b) {
  const Point2D lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  const Point2D hi{std::max(a.x, b.x), std::max(a.y, b.y)};
  return crosses_in(root, a, b, lo, hi);
}

namespace {

bool polyline_keeps_clearance(const BvhNode& root, std::span<const Point2D> points, double r) {
  if (points.empty()) return true;
  // With r = 3 the reach is 2.99 and need is 8.9401. For r of 0.01 or less the reach is zero and
  // only the inside test can fail a sample.
  const double reach = std::max(r - kClearanceSlack, 0.0);
  const double need = reach * reach;
  if (points.size() == 1) return sample_keeps_clearance(root, points.front(), need);
  const double step = std::max(r / 2, kClearanceSlack);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[i + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // A non-finite or astronomically long move would sample without end; no
    // such move fits a real stock, so it keeps no clearance.
    const double steps = std::ceil(length / step);
    if (!(steps <= 1e9)) return false;
    // A move of length 4 with step 1.5 gets three parts. A zero-length move gets one, which avoids
    // dividing zero by zero below.
    const auto n = std::max<std::uint64_t>(static_cast<std::uint64_t>(steps), 1);
    // Later moves start at j = 1 because their first point was already tested as the end of the
    // move before.
    for (std::uint64_t j = (i == 0 ? 0 : 1); j < n; ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(n);
      const Point2D sample{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
      if (!sample_keeps_clearance(root, sample, need)) return false;
    }
    if (!sample_keeps_clearance(root, b, need)) return false;
  }
  return true;
}

}  // namespace

bool path_keeps_clearance(const BvhNode& root, const std::vector<Point2D>& points, double r) {
  return polyline_keeps_clearance(root, points, r);
}

bool segment_keeps_clearance(const BvhNode& root, const Point2D& a, const Point2D& b, double r) {
  const std::array<Point2D, 2> link{a, b};
  return polyline_keeps_clearance(root, link, r);
}

}  // namespace carvolane
