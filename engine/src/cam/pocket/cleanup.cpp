#include "cam/pocket/cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cam/pocket/clearing_limits.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/segment_bvh.hpp"

namespace carvolane {

namespace {

// Each clean-up round first opens what is left by this much, so slivers
// thinner than twice of it never become passes.
constexpr double kSliverOpening = 0.02;
// One step of the clipping grid, in mm.
constexpr double kGridStep = 0.001;
// Beyond this a step's sum of squares is certainly longer than two grid steps.
constexpr double kFoldedStepSquared = (2 * kGridStep) * (2 * kGridStep) * (1 + 1e-9);
// The round joins and ends of an offset by d turn through at most one and a
// half of their nominal steps per chord, so a chord may fall this share of d
// short of the true circle (2.25 times the nominal chord tolerance).
constexpr double kWorstChordFraction = 2.25 * kChordToleranceFraction;

double squared(double v) { return v * v; }

double point_segment_distance_squared(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length_squared = dx * dx + dy * dy;
  double t = 0.0;
  if (length_squared > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
  return squared(a.x + t * dx - p.x) + squared(a.y + t * dy - p.y);
}

double box_distance_squared(const BvhNode& node, const Point2D& p) {
  const double dx = std::max({node.box_min.x - p.x, 0.0, p.x - node.box_max.x});
  const double dy = std::max({node.box_min.y - p.y, 0.0, p.y - node.box_max.y});
  return dx * dx + dy * dy;
}

// Segments asked whether any lies near a point or near both ends of an
// edge, and how often a ray crosses them: a tree once there are enough of
// them, a plain scan below that, where building the tree would cost more
// than every question asked of it. Scans start at the segment that answered
// last, since questions come in order along rings as the segments do.
class SegmentSet {
 public:
  explicit SegmentSet(std::vector<Segment> segments) : list_(std::move(segments)) {
    if (list_.size() > kScanLimit) tree_ = build_segment_bvh(list_);
  }
  const std::vector<Segment>& segments() const { return list_; }

  // Whether some segment comes within `limit` of p.
  bool near(const Point2D& p, double limit) const {
    if (!(limit >= 0)) return false;
    const double limit2 = limit * limit;
    // Searching only closer than the limit lets the tree skip most of itself.
    if (tree_) return boundary_distance_squared(*tree_, p, std::nextafter(limit2, INFINITY)) <= limit2;
    return scan([&](const Segment& s) { return point_segment_distance_squared(p, s.start, s.end) <= limit2; });
  }

  // Whether one segment comes within t of both a and b, and so, the distance
  // to a segment being convex along a-b, of every point between them.
  bool near_both(const Point2D& a, const Point2D& b, double t) const {
    const double t2 = t * t;
    const auto both = [&](const Segment& s) {
      return point_segment_distance_squared(a, s.start, s.end) <= t2 &&
             point_segment_distance_squared(b, s.start, s.end) <= t2;
    };
    if (!tree_) return scan(both);
    return both(nearest_in_tree(a)) || both(nearest_in_tree(b));
  }

  // Odd when p lies inside the rings the segments bound.
  std::uint64_t crossings(const Point2D& p) const {
    if (tree_) return count_ray_crossings(p, *tree_);
    std::uint64_t count = 0;
    for (const Segment& s : list_) {
      const Point2D& a = s.start;
      const Point2D& b = s.end;
      if ((p.y < b.y) != (p.y < a.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) ++count;
    }
    return count;
  }

 private:
  static constexpr std::size_t kScanLimit = 128;

  template <class Test>
  bool scan(const Test& test) const {
    const std::size_t n = list_.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (hint_ + k) % n;
      if (test(list_[i])) {
        hint_ = i;
        return true;
      }
    }
    return false;
  }

  Segment nearest_in_tree(const Point2D& p) const {
    const BvhNode* best = tree_.get();
    double best_d2 = INFINITY;
    std::vector<const BvhNode*>& stack = stack_;
    stack.assign(1, tree_.get());
    while (!stack.empty()) {
      const BvhNode* node = stack.back();
      stack.pop_back();
      if (!(box_distance_squared(*node, p) < best_d2)) continue;
      if (node->kind == BvhNodeKind::leaf) {
        const double d2 = point_segment_distance_squared(p, node->segment_start, node->segment_end);
        if (d2 < best_d2) {
          best_d2 = d2;
          best = node;
        }
        continue;
      }
      const bool left_first = box_distance_squared(*node->left, p) <= box_distance_squared(*node->right, p);
      stack.push_back(left_first ? node->right.get() : node->left.get());
      stack.push_back(left_first ? node->left.get() : node->right.get());
    }
    return {best->segment_start, best->segment_end};
  }

  std::vector<Segment> list_;
  SegmentBvh tree_;
  mutable std::size_t hint_ = 0;
  mutable std::vector<const BvhNode*> stack_;
};

// Whether every point of a-b lies within t of the swept segments: settled
// by one segment near both ends, otherwise the edge is halved a few times.
bool edge_near_sweep(const SegmentSet& sweep, const Point2D& a, const Point2D& b, double t, int depth,
                     std::uint64_t& budget) {
  if (budget == 0) return false;
  --budget;
  if (sweep.near_both(a, b, t)) return true;
  if (depth == 0) return false;
  const Point2D middle{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
  return edge_near_sweep(sweep, a, middle, t, depth - 1, budget) &&
         edge_near_sweep(sweep, middle, b, t, depth - 1, budget);
}

Result<std::vector<CutContour>> cleanup_rounds(Result<Rings> remaining, const Rings& centre_rings, double r,
                                               double stepover);

}  // namespace

// Whether cutting `paths` with a flat face of radius r certainly leaves
// nothing of what that face reaches from `centre` (the tool-centre area)
// that the first clean-up round's opening would keep, so that sweeping the
// paths into an area and subtracting it can only end in no clean-up rings.
//
// The sweep holds every point within r - e of the paths (e: its worst chord
// and the grid), and the reach lies within r + one grid step of `centre`.
// Whatever the opening keeps holds a disc of radius q (the opening less the
// grid steps of its two offsets), and the centre x of such a disc lies more
// than r - e + q from the paths: moving q towards the nearest path point
// stays in the disc, so that point too must be farther than r - e. Hence it
// suffices that every point of the reach lies within L = r - e + q of the
// paths: points of the centre area are tested on a grid of cells that halve
// until each cell is settled, the others lie within r + one step of the
// centre area's boundary, which must itself lie within L - r - one step of
// the paths. When the bounds do not settle it, within a budget of distance
// questions proportional to the paths, the answer is no.
bool sweep_leaves_nothing_to_clean(const Rings& centre, double r, const Rings& paths) {
  const double e = kWorstChordFraction * r + 2 * kGridStep;
  const double q = kSliverOpening - 3 * kGridStep;
  const double reach = r - e + q;
  const double boundary_slack = reach - r - kGridStep;
  if (!(boundary_slack > 0)) return false;

  std::size_t swept_count = 0;
  for (const Ring& path : paths) swept_count += path.size();
  std::vector<Segment> swept;
  swept.reserve(swept_count);
  for (const Ring& path : paths) {
    for (std::size_t i = 1; i < path.size(); ++i) {
      // Steps the grid may fold into one point add nothing to the sweep. A
      // sum of squares clearly above the step's square is a longer step
      // without asking hypot, which decides the rest.
      const double dx = path[i].x - path[i - 1].x;
      const double dy = path[i].y - path[i - 1].y;
      if (!(dx * dx + dy * dy > kFoldedStepSquared) && std::hypot(dx, dy) < 2 * kGridStep) continue;
      swept.push_back({path[i - 1], path[i]});
    }
  }
  std::size_t outline_count = 0;
  for (const Ring& ring : centre) outline_count += ring.size();
  std::vector<Segment> outline;
  outline.reserve(outline_count);
  Bounds box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Ring& ring : centre) {
    if (ring.size() < 2) continue;
    const Bounds b = ring_bounds(ring);
    box = {std::min(box.min_x, b.min_x), std::min(box.min_y, b.min_y), std::max(box.max_x, b.max_x),
           std::max(box.max_y, b.max_y)};
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point2D& a = ring[i];
      const Point2D& b2 = ring[(i + 1) % ring.size()];
      if (!(a == b2)) outline.push_back({a, b2});
    }
  }
  if (swept.empty() || outline.empty()) return false;
  std::uint64_t budget = 8 * (swept.size() + outline.size()) + 1024;
  // Settling an area takes cells of about half the reach across, each asked
  // twice, and their parents: paths few for their area (long raster lines)
  // could never be settled within the budget, so they are not tried.
  double area = 0.0;
  for (const Ring& ring : centre) area += signed_area(ring);
  if (5 * std::fabs(area) / (reach * reach) > static_cast<double>(budget)) return false;
  const SegmentSet sweep(std::move(swept));
  const SegmentSet boundary(std::move(outline));

  for (const Segment& edge : boundary.segments()) {
    if (!edge_near_sweep(sweep, edge.start, edge.end, boundary_slack, 6, budget)) return false;
  }

  struct Cell {
    Point2D middle;
    double half = 0.0;
  };
  const double half = 0.5 * std::max(box.max_x - box.min_x, box.max_y - box.min_y) + kGridStep;
  const double finest = 0.01 * reach;
  std::vector<Cell> cells{{{0.5 * (box.min_x + box.max_x), 0.5 * (box.min_y + box.max_y)}, half}};
  while (!cells.empty()) {
    const Cell cell = cells.back();
    cells.pop_back();
    if (budget < 2) return false;
    budget -= 2;
    const double radius = std::sqrt(2.0) * cell.half;
    if (sweep.near(cell.middle, reach - radius)) continue;
    if (!boundary.near(cell.middle, radius) && boundary.crossings(cell.middle) % 2 == 0) continue;
    if (cell.half < finest) return false;
    const double h = 0.5 * cell.half;
    for (const double dx : {-h, h}) {
      for (const double dy : {-h, h}) cells.push_back({{cell.middle.x + dx, cell.middle.y + dy}, h});
    }
  }
  return true;
}

namespace {

// What the flat face could reach, less what a larger previous tool cleared.
Result<Rings> cleanup_reach(const Rings& rings, const Rings& centre, double r, double stock, bool rest_machining,
                            double previous_radius) {
  auto reach = offset_closed_paths(centre, r);
  if (!reach) return reach.failure();
  if (rest_machining) {
    auto previous_centre = offset_closed_paths(rings, -(stock + previous_radius));
    if (!previous_centre) return previous_centre.failure();
    auto previous = offset_closed_paths(*previous_centre, previous_radius);
    if (!previous) return previous.failure();
    reach = difference_paths(*reach, *previous);
  }
  return reach;
}

}  // namespace

Result<std::vector<CutContour>> leftover_cleanup_rings(const Rings& rings, double r, double stock, double stepover,
                                                       bool rest_machining, double previous_radius,
                                                       const Rings& swept) {
  auto centre = offset_closed_paths(rings, -(r + stock));
  if (!centre) return centre.failure();
  if (centre->empty()) return std::vector<CutContour>{};
  auto reach = cleanup_reach(rings, *centre, r, stock, rest_machining, previous_radius);
  if (!reach) return reach.failure();
  return cleanup_rounds(difference_paths(*reach, swept), *centre, r, stepover);
}

Result<std::vector<CutContour>> leftover_cleanup_rings_after(const Rings& rings, const Rings& centre, double r,
                                                             double stock, double stepover, bool rest_machining,
                                                             double previous_radius, const Rings& paths) {
  if (centre.empty()) return std::vector<CutContour>{};
  // Small parts cleared by rings close enough together leave nothing, and
  // proving so costs far less than sweeping the rings into an area: their
  // open buffers overlap themselves wherever the radius exceeds a ring's own.
  if (sweep_leaves_nothing_to_clean(centre, r, paths)) return std::vector<CutContour>{};
  auto swept = buffer_open_paths(paths, r);
  if (!swept) return swept.failure();
  auto reach = cleanup_reach(rings, centre, r, stock, rest_machining, previous_radius);
  if (!reach) return reach.failure();
  return cleanup_rounds(difference_paths(*reach, *swept), centre, r, stepover);
}

Result<std::vector<CutContour>> leftover_cleanup_rings_over(const Rings& rings, const Rings& centre, double r,
                                                            double stock, double stepover, bool rest_machining,
                                                            double previous_radius, const Rings& uncut) {
  if (centre.empty() || uncut.empty()) return std::vector<CutContour>{};
  auto reach = cleanup_reach(rings, centre, r, stock, rest_machining, previous_radius);
  if (!reach) return reach.failure();
  return cleanup_rounds(intersect_paths(uncut, *reach), centre, r, stepover);
}

namespace {

Result<std::vector<CutContour>> cleanup_rounds(Result<Rings> remaining, const Rings& centre_rings, double r,
                                               double stepover) {
  if (!remaining) return remaining.failure();
  std::vector<CutContour> out;
  for (int round = 0; round < kCleanupRounds; ++round) {
    // An opening drops slivers too thin to be worth a pass.
    auto thinned = offset_closed_paths(*remaining, -kSliverOpening);
    if (!thinned) return thinned.failure();
    remaining = offset_closed_paths(*thinned, kSliverOpening);
    if (!remaining) return remaining.failure();
    if (remaining->empty()) break;
    auto seeds = intersect_paths(*remaining, centre_rings);
    if (!seeds) return seeds.failure();

    Rings round_rings = *seeds;
    for (std::uint64_t j = 1;; ++j) {
      auto inset = offset_closed_paths(*seeds, -static_cast<double>(j) * stepover);
      if (!inset) return inset.failure();
      if (inset->empty()) break;
      if (j >= kMaxOffsetLevels) {
        return stepover_too_small(stepover, static_cast<double>(j) + 1, kMaxOffsetLevels, "clean-up rings");
      }
      round_rings.insert(round_rings.end(), inset->begin(), inset->end());
    }
    if (round_rings.empty()) break;
    auto covered = buffer_open_paths(round_rings, r);
    if (!covered) return covered.failure();
    remaining = difference_paths(*remaining, *covered);
    if (!remaining) return remaining.failure();
    for (Ring& ring : round_rings) {
      CutContour contour;
      contour.points = std::move(ring);
      contour.closed = true;
      out.push_back(std::move(contour));
    }
  }
  return out;
}

}  // namespace
}  // namespace carvolane
