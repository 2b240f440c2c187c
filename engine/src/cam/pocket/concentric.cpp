#include "cam/pocket/concentric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "cam/pocket/clearing_limits.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/segment_bvh.hpp"
#include "routing/loop_geometry.hpp"

namespace carvolane {
namespace {

// Share of an offset's chord tolerance that simplifying a level may move a ring.
constexpr double kLevelSimplifyFraction = 0.25;

double segment_distance(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length_squared = dx * dx + dy * dy;
  double t = 0.0;
  if (length_squared > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

double box_distance(const Point2D& p, const Bounds& b) {
  const double dx = std::max({b.min_x - p.x, 0.0, p.x - b.max_x});
  const double dy = std::max({b.min_y - p.y, 0.0, p.y - b.max_y});
  return std::hypot(dx, dy);
}

// The ring's segments in a tree, so that the adjacency test of two rings costs
// a logarithmic search per vertex instead of a pass over the other ring.
SegmentBvh ring_tree(const Ring& ring) {
  std::vector<Segment> segments;
  segments.reserve(ring.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    segments.push_back({ring[i], ring[(i + 1) % ring.size()]});
  }
  return build_segment_bvh(std::move(segments));
}

bool any_vertex_within(const Ring& from, const BvhNode& to, double e) {
  const double e2 = e * e;
  for (const Point2D& v : from) {
    if (boundary_distance_squared(to, v, 4 * e2 + 1.0) <= e2) return true;
  }
  return false;
}

// Rings of small parts have a few dozen vertices, and the first vertex asked
// usually settles their adjacency: building a tree for them would cost many
// times the scan it saves.
constexpr std::size_t kScannedRingSize = 48;

bool any_vertex_within_scanned(const Ring& from, const Ring& to, double e) {
  const double e2 = e * e;
  const std::size_t n = to.size();
  for (const Point2D& v : from) {
    for (std::size_t i = 0; i < n; ++i) {
      if (segment_distance_squared(to[i], to[(i + 1) % n], v) <= e2) return true;
    }
  }
  return false;
}

// Whether offsetting these rings by -distance leaves nothing. Every point
// inside a ring lies within half the smaller side of its box of it, so rings
// whose boxes are all narrower than twice the distance (less a grid step for
// rounding on either side) hold no point that far inside.
bool offset_certainly_vanishes(const Rings& rings, double distance) {
  constexpr double kGridSteps = 0.002;
  for (const Ring& ring : rings) {
    const Bounds b = ring_bounds(ring);
    if (!(std::min(b.max_x - b.min_x, b.max_y - b.min_y) < 2 * (distance - kGridSteps))) return false;
  }
  return true;
}

}  // namespace

double point_ring_distance(const Point2D& p, const Ring& ring) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < ring.size(); ++i) {
    best = std::min(best, segment_distance(p, ring[i], ring[(i + 1) % ring.size()]));
  }
  return best;
}

Result<std::vector<RingLevel>> inward_offset_rings(const Rings& rings, double start, double stepover,
                                                   const GeneratorSettings& settings, const Rings* first_offset) {
  const double flat = tool_flat_tip_radius(settings.tool);
  const double previous = std::max(settings.pocketPreviousToolDiameter, 0.0) * 0.5;
  const bool rest = previous > flat + 1e-6;
  const double stop = effective_finish_stock_allowance(settings) + previous + flat + 1e-9;

  // Each level is the previous one moved in by a stepover: offsetting the
  // original outline by a growing distance costs ever more as round joins
  // multiply its vertices. Chained offsets would instead keep every arc at
  // the fine resolution of one stepover and pile up its vertices, so each
  // level is simplified to a share of the chord tolerance that one offset by
  // its whole distance would have had.
  std::vector<RingLevel> levels;
  double d = start;
  while (true) {
    if (rest && d > stop) break;
    // The innermost rings are often far smaller than a stepover; the
    // clipping library's offset of them costs many times a larger ring's
    // before it comes back empty.
    if (!levels.empty() && offset_certainly_vanishes(levels.back(), stepover)) break;
    Result<Rings> offset = levels.empty()
                               ? (first_offset ? Result<Rings>(*first_offset) : offset_closed_paths(rings, -d))
                               : offset_closed_paths(levels.back(), -stepover);
    if (!offset) return offset.failure();
    auto level = simplify_closed_paths(*offset, kLevelSimplifyFraction * kChordToleranceFraction * d);
    if (!level) return level.failure();
    if (level->empty()) break;
    if (levels.size() >= kMaxOffsetLevels) {
      return stepover_too_small(stepover, static_cast<double>(levels.size()) + 1, kMaxOffsetLevels, "offset rings");
    }
    levels.push_back(std::move(*level));
    d += stepover;
  }
  if (settings.pocketDirection == PocketDirection::insideOut) std::reverse(levels.begin(), levels.end());
  return levels;
}

Rings link_offset_rings(std::vector<RingLevel> levels, double stepover) {
  Rings flat;
  std::vector<std::size_t> level_of;
  std::vector<std::size_t> level_start;  // first ring number of each level
  for (std::size_t l = 0; l < levels.size(); ++l) {
    level_start.push_back(flat.size());
    for (Ring& ring : levels[l]) {
      if (ring.empty()) continue;
      flat.push_back(std::move(ring));
      level_of.push_back(l);
    }
  }
  level_start.push_back(flat.size());
  const std::size_t n = flat.size();
  if (n == 0) return {};

  std::vector<Bounds> boxes(n);
  for (std::size_t i = 0; i < n; ++i) boxes[i] = ring_bounds(flat[i]);

  // Only rings of consecutive levels can be adjacent, so each ring is compared
  // with the previous level's rings alone; visiting M and then N in ascending
  // order keeps every successor list ascending, as a full pair scan builds it.
  const double e = 1.5 * stepover + 1e-6;
  std::vector<std::size_t> predecessors(n, 0);
  std::vector<std::vector<std::size_t>> successors(n);
  std::vector<SegmentBvh> trees(n);
  const auto within = [&](std::size_t from, std::size_t to) {
    if (flat[to].size() <= kScannedRingSize) return any_vertex_within_scanned(flat[from], flat[to], e);
    if (!trees[to]) trees[to] = ring_tree(flat[to]);
    return any_vertex_within(flat[from], *trees[to], e);
  };
  for (std::size_t m = 0; m < n; ++m) {
    if (level_of[m] == 0) continue;
    const std::size_t previous_level = level_of[m] - 1;
    for (std::size_t k = level_start[previous_level]; k < level_start[previous_level + 1] && k < m; ++k) {
      const Bounds& bn = boxes[k];
      const Bounds& bm = boxes[m];
      if (std::max(bn.min_x - bm.max_x, bm.min_x - bn.max_x) > e) continue;
      if (std::max(bn.min_y - bm.max_y, bm.min_y - bn.max_y) > e) continue;
      if (within(k, m) || within(m, k)) {
        ++predecessors[m];
        successors[k].push_back(m);
      }
    }
  }

  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (predecessors[i] == 0) ready.push_back(i);
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  std::optional<Point2D> position;
  while (!ready.empty()) {
    std::size_t chosen_slot = 0;
    if (!position) {
      position = flat[ready[0]].front();
    } else {
      double best = std::numeric_limits<double>::infinity();
      std::optional<std::size_t> best_ring;
      for (std::size_t slot = 0; slot < ready.size(); ++slot) {
        const std::size_t i = ready[slot];
        const double bound = std::max(box_distance(*position, boxes[i]) - 1e-9, 0.0);
        if (bound > best) continue;
        const double d = point_ring_distance(*position, flat[i]);
        if (!best_ring || d < best || (d == best && i < *best_ring)) {
          best = d;
          best_ring = i;
          chosen_slot = slot;
        }
      }
      position = nearest_path_point(flat[ready[chosen_slot]], true, *position).point;
    }
    const std::size_t chosen = ready[chosen_slot];
    ready[chosen_slot] = ready.back();
    ready.pop_back();
    for (const std::size_t s : successors[chosen]) {
      if (--predecessors[s] == 0) ready.push_back(s);
    }
    order.push_back(chosen);
  }

  Rings out;
  out.reserve(order.size());
  std::vector<bool> taken(n, false);
  for (const std::size_t i : order) {
    if (taken[i]) continue;
    taken[i] = true;
    out.push_back(std::move(flat[i]));
  }
  return out;
}

}  // namespace carvolane
