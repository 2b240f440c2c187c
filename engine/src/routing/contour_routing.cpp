/*
 * Turns a set of cut contours into one toolpath, choosing the order they are cut in and where each
 * one starts so that rapid travel stays short. Each contour is first tied to the design path it
 * came from, which yields the dependencies: finish passes after roughing, and in through cuts
 * inner paths before the ones around them. Candidate starts are then priced by generating their
 * moves, a greedy pass builds an order that respects the dependencies, and a dynamic program picks
 * the best start per contour for that order. For shortest travel, runs of the order are reversed
 * while that helps and a work budget lasts. The moves are finally generated from the chosen
 * starts, either contour by contour or interleaved by depth level.
 */
#include "routing/contour_routing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include <cstddef>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <utility>
#include "common/cancellation.hpp"

#include "geometry/point_grid.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/total_order.hpp"
#include "parallel/parallel_map.hpp"
#include "routing/contour_passes.hpp"
#include "routing/depth_order.hpp"
#include "routing/loop_geometry.hpp"

namespace carvolane {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Entry candidates closer together than this count as one start, since pricing a start means
// generating the contour's whole toolpath.
constexpr double kSamePoint = 1e-7;
// A reversal has to save more than this to be accepted, so rounding noise in the totals cannot
// keep the improvement loop going.
constexpr double kMinGain = 1e-7;
constexpr std::size_t kMaxVertexCandidates = 12;
// The grid of starts also holds the contour's own start at distance zero, so that one normally
// takes up one of these places.
constexpr std::size_t kNeighbourCandidates = 8;
constexpr std::uint64_t kImprovementBudget = 2000;
// Limits the total cost of the improvement search, where one try costs about contours times the
// square of the largest option count. With 100 contours of up to 10 options a try costs 10000,
// which leaves 200 tries; above 2000000 per try the search is skipped.
constexpr std::uint64_t kImprovementWork = 2000000;

double distance(Point2D a, Point2D b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Zero inside the box. The path lies within its box, so this is a lower bound on the distance to
// the path, which is what lets nearest_source stop early.
double box_distance(Point2D p, const SelectedPath& path) {
  const double dx = std::max({path.min_x - p.x, 0.0, p.x - path.max_x});
  const double dy = std::max({path.min_y - p.y, 0.0, p.y - path.max_y});
  return std::hypot(dx, dy);
}

double segment_distance(Point2D p, Point2D a, Point2D b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A segment shorter than 1e-7 is treated as a point, which also keeps the division by len2 below
  // away from zero.
  if (len2 < 1e-14) return distance(p, a);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return distance(p, Point2D{a.x + t * dx, a.y + t * dy});
}

// An open path of one point has no segment and counts as infinitely far, while a closed one is
// measured as that point. An open path must not be empty, because n - 1 would wrap around.
double path_distance(Point2D p, const SvgPath& path) {
  const std::vector<Point2D>& pts = path.points;
  const std::size_t n = pts.size();
  if (!path.closed && n == 1) return kInfinity;
  double best = kInfinity;
  const std::size_t segments = path.closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    best = std::min(best, segment_distance(p, pts[i], pts[(i + 1) % n]));
  }
  return best;
}

// Points of the contour its distance to a design path is summed over.
std::vector<Point2D> source_samples(const CutContour& contour) {
  const std::vector<Point2D>& pts = contour.points;
  // Keeps the sum cheap on long outlines: 100 points give a step of 6 and 17 samples. Below 32
  // points the step is 1 and every point is a sample.
  const std::size_t step = std::max<std::size_t>(1, pts.size() / 16);
  std::vector<Point2D> samples;
  for (std::size_t i = 0; i < pts.size(); i += step) samples.push_back(pts[i]);
  return samples;
}

// Among the paths at the given ascending positions, the one with the least
// summed distance to the samples (ties to the lower position), and that sum:
// paths are measured in the order of a lower bound from their boxes, until
// the bound exceeds the best sum.
std::pair<std::size_t, double> nearest_source(const std::vector<Point2D>& samples,
                                              const std::vector<SelectedPath>& paths,
                                              const std::vector<std::uint32_t>& among) {
  std::vector<std::pair<double, std::size_t>> visit;
  visit.reserve(among.size());
  for (const std::uint32_t k : among) {
    double bound = 0;
    // The small deduction keeps rounding from lifting the bound above the true distance, which
    // could end the search before the nearest path was measured.
    for (const Point2D& s : samples) bound += std::max(0.0, box_distance(s, paths[k]) - 1e-9);
    visit.emplace_back(bound, k);
  }
  std::sort(visit.begin(), visit.end(), [](const auto& a, const auto& b) {
    if (total_order_key(a.first) != total_order_key(b.first)) return total_order_less(a.first, b.first);
    return a.second < b.second;
  });
  // Reads the first entry, so callers must pass at least one position.
  std::size_t best = visit.front().second;
  double best_distance = kInfinity;
  bool any = false;
  for (const auto& [bound, k] : visit) {
    // The comparison is strict, so a path whose bound equals the best sum is still measured and
    // can win the tie by its lower position.
    if (any && bound > best_distance) break;
    double sum = 0;
    for (const Point2D& s : samples) sum += path_distance(s, paths[k].path);
    if (!any || sum < best_distance || (sum == best_distance && k < best)) {
      best = k;
      best_distance = sum;
      any = true;
    }
  }
  return {best, best_distance};
}

// A hash of the points' values, equal for equal outlines (-0 and 0 alike).
std::uint64_t outline_hash(const std::vector<Point2D>& points) {
  std::uint64_t h = 1469598103934665603ull ^ points.size();
  auto mix = [&](double v) {
    // Adding 0.0 turns -0 into 0. The two compare equal but have different bits, and would
    // otherwise give equal outlines different hashes.
    const auto bits = std::bit_cast<std::uint64_t>(v + 0.0);
    h = (h ^ bits) * 1099511628211ull;
    h ^= h >> 29;
  };
  for (const Point2D& p : points) {
    mix(p.x);
    mix(p.y);
  }
  return h;
}

// The even-odd ray test as the through-cut containment defines it.
bool inside_ring(Point2D p, const std::vector<Point2D>& ring) {
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point2D& a = ring[i];
    const Point2D& b = ring[j];
    // One end counts as above only when strictly higher, so a ray through a vertex shared by a
    // rising pair of edges crosses once. It also skips horizontal edges, so the division below has
    // a non-zero divisor.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

// Index for rotate_loop_start that makes a closed loop begin at vertex k.
std::uint64_t vertex_rotation_index(const std::vector<Point2D>& points, std::uint64_t k) {
  const bool repeats = points.size() >= 2 && points.front() == points.back();
  const std::uint64_t n = repeats ? points.size() - 1 : points.size();
  // A start is named by the edge that leads to it. A square stored as five points with the first
  // repeated has n = 4, so vertex 2 gives index 1 and vertex 0 gives index 3, the closing edge.
  return k == 0 ? n - 1 : k - 1;
}

// The two values belong together: rotated hands both to rotate_loop_start, and the index refers to
// the contour's points before any rotation.
struct Candidate {
  std::uint64_t index = 0;
  Point2D point;
};

// Lists the places a contour may start, with the drawn start first. A contour that may carry tabs
// keeps just that one, because tabs are spaced by arc length from the start and would move with
// it. An open path adds its other end; a closed loop adds the point nearest the origin, spread
// vertices and the points nearest its neighbours' starts.
std::vector<Candidate> entry_candidates(const CutContour& contour, const std::vector<Point2D>& neighbours) {
  const std::vector<Point2D>& pts = contour.points;
  const std::size_t n = pts.size();
  std::vector<Candidate> all;
  all.push_back(Candidate{contour.closed ? vertex_rotation_index(pts, 0) : 0, pts.front()});
  if (!contour.tabs_allowed) {
    if (!contour.closed) {
      all.push_back(Candidate{n - 1, pts.back()});
    } else {
      const NearestPathPoint origin = nearest_path_point(pts, true, Point2D{0, 0});
      all.push_back(Candidate{origin.index, origin.point});
      // With 30 points the step is 2 and the cap of 12 stops the walk after vertex 22. If the loop
      // repeats its first point at the end, that repeat is dropped below as a duplicate.
      const std::size_t step = std::max<std::size_t>(1, n / 12);
      for (std::size_t k = 0, taken = 0; k < n && taken < kMaxVertexCandidates; k += step, ++taken) {
        all.push_back(Candidate{vertex_rotation_index(pts, k), pts[k]});
      }
      for (const Point2D& q : neighbours) {
        const NearestPathPoint near = nearest_path_point(pts, true, q);
        all.push_back(Candidate{near.index, near.point});
      }
    }
  }
  // The earlier candidate survives a near-duplicate, so the drawn start stays at position 0 and
  // the result is never empty.
  std::vector<Candidate> kept;
  for (const Candidate& c : all) {
    const bool repeat = std::any_of(kept.begin(), kept.end(),
                                    [&](const Candidate& k) { return distance(k.point, c.point) <= kSamePoint; });
    if (!repeat) kept.push_back(c);
  }
  return kept;
}

// Works on a copy because a candidate's index is valid for the unrotated points alone; the item
// keeps its contour unchanged for the final generation.
CutContour rotated(const CutContour& contour, std::uint64_t index, Point2D point) {
  CutContour copy = contour;
  rotate_loop_start(copy.points, copy.closed, index, point);
  return copy;
}

// Prices each candidate by generating its real moves, because leads, ramps and retracts decide
// where the tool first arrives and finally leaves. The same contour settings must be used here and
// in the final generation, or the prices would belong to a different toolpath.
std::vector<EntryOption> entry_options(const CutContour& contour, const std::vector<Point2D>& neighbours,
                                       const GeneratorSettings& settings) {
  const GeneratorSettings own = contour_settings(contour, settings);
  std::vector<EntryOption> options;
  for (const Candidate& c : entry_candidates(contour, neighbours)) {
    const std::vector<Move> moves = ramp_closed_path({rotated(contour, c.index, c.point)}, own);
    // If no moves are generated, the option starts and ends at the candidate point and has no
    // rapids of its own.
    EntryOption option{c.index, c.point, c.point, c.point, 0};
    if (!moves.empty()) {
      option.first = Point2D{moves.front().x, moves.front().y};
      option.last = Point2D{moves.back().x, moves.back().y};
      const double from_origin = std::hypot(option.first.x, option.first.y);
      // The run from the origin to the first move is taken off, since option_cost charges the
      // approach from wherever the tool really is. Rounding could leave a tiny negative number,
      // and the search in greedy_route_order relies on this value not being negative.
      option.internal_rapid = std::max(0.0, rapid_travel_length(moves) - from_origin);
    }
    options.push_back(option);
  }
  return options;
}

double option_cost(Point2D from, const EntryOption& option) {
  return distance(from, option.first) + option.internal_rapid;
}

// Least cost of starting an item from `from`, and the option that gives it.
std::pair<double, std::uint32_t> best_option(Point2D from, const RouteItem& item) {
  double best = kInfinity;
  std::uint32_t chosen = 0;
  for (std::uint32_t o = 0; o < item.options.size(); ++o) {
    check_cancelled();
    const double cost = option_cost(from, item.options[o]);
    // The first option is taken unconditionally, so an item with options gets a valid choice even
    // if its cost is infinite. Equal costs keep the lower option.
    if (o == 0 || total_order_less(cost, best)) {
      best = cost;
      chosen = o;
    }
  }
  return {best, chosen};
}

// Answers which selected path lies inside which, remembering results and boundary trees as they
// are asked for. It refers to the caller's vector, which must outlive it and stay unchanged.
// Queries write to the maps, so one instance must not be shared between threads.
struct Containment {
  const std::vector<SelectedPath>& paths;
  std::map<std::uint32_t, std::size_t> by_index;  // design index -> position in paths
  std::map<std::size_t, SegmentBvh> trees;
  std::map<std::pair<std::size_t, std::size_t>, bool> known;

  // The returned reference stays valid while further trees are added, because std::map does not
  // move its elements.
  const BvhNode& tree(std::size_t a) {
    auto it = trees.find(a);
    if (it != trees.end()) return *it->second;
    const std::vector<Point2D>& pts = paths[a].path.points;
    std::vector<Segment> segments;
    segments.reserve(pts.size());
    // The modulo adds the closing segment: four points give four segments, the last from point 3
    // back to point 0.
    for (std::size_t i = 0; i < pts.size(); ++i) segments.push_back(Segment{pts[i], pts[(i + 1) % pts.size()]});
    return *trees.emplace(a, build_segment_bvh(std::move(segments))).first->second;
  }

  // Both arguments are positions in paths, not design indexes; by_index translates between them. A
  // path does not contain itself, so it cannot come to wait for itself.
  bool contains(std::size_t a, std::size_t b) {
    if (a == b) return false;
    auto key = std::make_pair(a, b);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    const bool result = compute(a, b);
    known.emplace(key, result);
    return result;
  }

  // Runs the tests from cheap to costly: boxes, shape, each point, then each segment. The order
  // also matters for correctness, since the emptiness check has to precede the q.size() - 1 below.
  bool compute(std::size_t a, std::size_t b) {
    const SelectedPath& outer = paths[a];
    const SelectedPath& inner = paths[b];
    if (!(inner.min_x >= outer.min_x && inner.min_y >= outer.min_y && inner.max_x <= outer.max_x &&
          inner.max_y <= outer.max_y)) {
      return false;
    }
    if (!outer.path.closed || outer.path.points.size() <= 2 || inner.path.points.empty()) return false;
    for (const Point2D& p : inner.path.points) {
      if (!inside_ring(p, outer.path.points)) return false;
    }
    const BvhNode& boundary = tree(a);
    const std::vector<Point2D>& q = inner.path.points;
    const std::size_t segments = inner.path.closed ? q.size() : q.size() - 1;
    // Points inside are not enough when the outer path is concave: a segment joining the two arms
    // of a U has both ends inside and still leaves the shape.
    for (std::size_t i = 0; i < segments; ++i) {
      if (segment_crosses_boundary(boundary, q[i], q[(i + 1) % q.size()])) return false;
    }
    return true;
  }
};

// A reversal of positions i..j breaks a dependency exactly when an item in the
// run depends on another item in the run.
bool reversal_breaks_dependencies(const std::vector<std::uint32_t>& order, const std::vector<std::size_t>& position,
                                  const std::vector<RouteItem>& items, std::size_t i, std::size_t j) {
  // Items outside the run keep their side of it, so just the pairs within it can be turned round.
  // The position vector must be the exact inverse of order, or the range test below looks at the
  // wrong items.
  for (std::size_t k = i; k <= j; ++k) {
    for (std::uint32_t d : items[order[k]].dependencies) {
      if (position[d] >= i && position[d] <= j) return true;
    }
  }
  return false;
}

// Tells whether a finish pass can follow its roughing without lifting. That holds when both trace
// the same points without leads, the roughing ends in a cut and a straight lift, and the finish
// begins with a rapid and a plunge at that same spot. The caller then drops the lift and the
// rapid, so the plunge continues straight down from the last cut.
bool is_on_path_finishing_join(const std::vector<Move>& so_far, const std::vector<Move>& next,
                               const CutContour& previous, const CutContour& current, std::uint32_t previous_source,
                               std::uint32_t current_source, const GeneratorSettings& settings) {
  if (settings.profileType != ProfileType::onPath || !current.finish_pass) return false;
  if (previous_source != current_source || previous.points != current.points) return false;
  if (previous.lead_in_side != LeadInSide::none || current.lead_in_side != LeadInSide::none) return false;
  if (so_far.size() < 2 || next.size() < 2) return false;
  const Move& cut = so_far[so_far.size() - 2];
  const Move& lift = so_far.back();
  // The positions are compared exactly, because once the lift is gone any difference would become
  // a sideways move through material.
  if (cut.is_rapid() || lift.is_rapid() || cut.x != lift.x || cut.y != lift.y) return false;
  if (lift.z != settings.material.safeZ) return false;
  if (!next[0].is_rapid() || next[1].is_rapid()) return false;
  if (next[0].x != lift.x || next[0].y != lift.y || next[1].x != lift.x || next[1].y != lift.y) return false;
  // With the last cut at -5 and the finish at -6 the step is 1, which a limit of 2 allows. The
  // settings passed in must be the job's own: contour_settings raises the limit for a finish pass
  // beyond its whole depth, and this test would then have no effect.
  const double step = cut.z - next[1].z;
  if (next[1].z > cut.z) return false;
  return settings.maxDepthPerPass <= 0 || step <= settings.maxDepthPerPass + 1e-7;
}

}  // namespace

// Gives a finish pass a depth limit larger than its depth, so it is cut in a single level: a depth
// of -6 gives a limit of 7. Its feed rate is replaced only when a finishing feed above 1e-7 is
// set; roughing contours get the settings unchanged.
GeneratorSettings contour_settings(const CutContour& contour, const GeneratorSettings& settings) {
  GeneratorSettings own = settings;
  if (contour.finish_pass) {
    own.maxDepthPerPass = std::fabs(contour.depth) + 1;
    if (settings.finishFeedRate > 1e-7) own.tool.feedRate = settings.finishFeedRate;
  }
  return own;
}

// Tries the recorded source, then a path with identical points, then the nearest path. The result
// is a design index, not a position in paths, and is 0 when there are no paths.
std::uint32_t contour_source_path(const CutContour& contour, const std::vector<SelectedPath>& paths) {
  if (contour.source) return *contour.source;
  for (const SelectedPath& path : paths) {
    if (path.path.points == contour.points) return path.index;
  }
  if (paths.empty()) return 0;
  std::vector<std::uint32_t> all(paths.size());
  std::iota(all.begin(), all.end(), 0u);
  return paths[nearest_source(source_samples(contour), paths, all).first].index;
}

// Prepares the lookups of the indexed contour_source_path; both the hash table and the grid hold
// positions in paths, so the vector must not be reordered afterwards. One non-finite coordinate
// makes the index exhaustive, and the grid is then not built.
SelectedPathIndex build_selected_path_index(const std::vector<SelectedPath>& paths) {
  SelectedPathIndex index;
  std::vector<Bounds> boxes;
  boxes.reserve(paths.size());
  for (std::uint32_t k = 0; k < paths.size(); ++k) {
    const SelectedPath& p = paths[k];
    boxes.push_back(Bounds{p.min_x, p.min_y, p.max_x, p.max_y});
    for (const Point2D& q : p.path.points) {
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) index.exhaustive = true;
    }
    index.outlines.emplace(outline_hash(p.path.points), k);
  }
  if (!index.exhaustive) index.boxes = build_box_grid(boxes);
  return index;
}

// Narrows the search of the overload without an index while keeping its answer, and hands over to
// that overload wherever the grid cannot settle the matter.
std::uint32_t contour_source_path(const CutContour& contour, const std::vector<SelectedPath>& paths,
                                  const SelectedPathIndex& index) {
  if (contour.source) return *contour.source;
  if (index.exhaustive) return contour_source_path(contour, paths);
  std::optional<std::uint32_t> same;
  const auto [from, to] = index.outlines.equal_range(outline_hash(contour.points));
  for (auto it = from; it != to; ++it) {
    // Equal hashes do not prove equal outlines, so the points are compared too. The lowest
    // position is kept, as the scan without an index returns the first match.
    if ((!same || it->second < *same) && paths[it->second].path.points == contour.points) same = it->second;
  }
  if (same) return paths[*same].index;
  if (paths.empty()) return 0;
  const std::vector<Point2D> samples = source_samples(contour);
  if (samples.empty()) return contour_source_path(contour, paths);
  Bounds region{samples[0].x, samples[0].y, samples[0].x, samples[0].y};
  for (const Point2D& q : samples) {
    region.min_x = std::min(region.min_x, q.x);
    region.min_y = std::min(region.min_y, q.y);
    region.max_x = std::max(region.max_x, q.x);
    region.max_y = std::max(region.max_y, q.y);
  }
  // The first round looks near the samples' own box. It need not find the nearest path, but the
  // distance it finds limits how far the second round has to look.
  const std::vector<std::uint32_t> near = box_grid_candidates(index.boxes, region);
  if (near.empty()) return contour_source_path(contour, paths);
  const auto [first, found] = nearest_source(samples, paths, near);
  // An infinite or NaN distance or region gives no usable radius to widen the search by.
  if (!std::isfinite(found) || !std::isfinite(region.min_x + region.max_x + region.min_y + region.max_y)) {
    return contour_source_path(contour, paths);
  }
  // A path whose box is farther than this from every sample has a bound on
  // its summed distance above `found`, so it cannot be the nearest.
  const double reach = found / static_cast<double>(samples.size()) * (1 + 1e-9) + 1e-6;
  // If 17 samples sum to 34, the box grows by about 2. A path box more than 2 away from each
  // sample would sum to over 34 and lose.
  region.min_x -= reach;
  region.min_y -= reach;
  region.max_x += reach;
  region.max_y += reach;
  const std::vector<std::uint32_t> reached = box_grid_candidates(index.boxes, region);
  // The wider region brought in no further path, so the first winner stands without measuring
  // again.
  if (reached == near) return paths[first].index;
  return paths[nearest_source(samples, paths, reached).first].index;
}

// Finds the best start of each item for a fixed order by dynamic programming. cost[k][b] is the
// least travel through the first k + 1 items when item k starts with option b, and from[k][b] is
// the option of the item before that achieves it. Choosing item by item could miss a dearer start
// that ends closer to the next contour. Each item needs at least one option.
TravelCost order_travel_cost(const std::vector<std::uint32_t>& order, const std::vector<RouteItem>& items) {
  TravelCost result;
  if (order.empty()) return result;
  std::vector<std::vector<double>> cost(order.size());
  std::vector<std::vector<std::uint32_t>> from(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    check_cancelled();
    const RouteItem& item = items[order[k]];
    cost[k].assign(item.options.size(), kInfinity);
    from[k].assign(item.options.size(), 0);
    for (std::size_t b = 0; b < item.options.size(); ++b) {
      const EntryOption& option = item.options[b];
      if (k == 0) {
        cost[k][b] = option_cost(Point2D{0, 0}, option);
        continue;
      }
      const RouteItem& prev = items[order[k - 1]];
      for (std::size_t a = 0; a < prev.options.size(); ++a) {
        const double c = cost[k - 1][a] + option_cost(prev.options[a].last, option);
        // The first predecessor is taken unconditionally, so the cell is filled even when the
        // costs are infinite.
        if (a == 0 || c < cost[k][b]) {
          cost[k][b] = c;
          from[k][b] = static_cast<std::uint32_t>(a);
        }
      }
    }
  }
  const std::vector<double>& last = cost.back();
  std::uint32_t chosen = 0;
  for (std::uint32_t b = 1; b < last.size(); ++b) {
    if (last[b] < last[chosen]) chosen = b;
  }
  result.total = last.empty() ? 0.0 : last[chosen];
  result.options.assign(order.size(), 0);
  // Walks back from the cheapest final option. The choice for item k has to be stored before
  // chosen is replaced by its predecessor's option.
  for (std::size_t k = order.size(); k-- > 0;) {
    result.options[k] = chosen;
    chosen = from[k][chosen];
  }
  return result;
}

// Ranks two items that are ready to be cut; the tool position matters for shortest travel alone.
// Ties go to the lower item index, which keeps the order repeatable.
std::weak_ordering compare_route_items(const PathRouting& routing, const std::vector<RouteItem>& items, Point2D current,
                                       std::uint32_t a, std::uint32_t b) {
  auto by_index = [&]() { return a <=> b; };
  switch (routing.mode) {
    case PathOrderMode::shortestTravel: {
      const double ka = best_option(current, items[a]).first;
      const double kb = best_option(current, items[b]).first;
      const auto c = total_order_key(ka) <=> total_order_key(kb);
      return std::is_neq(c) ? std::weak_ordering(c) : std::weak_ordering(by_index());
    }
    case PathOrderMode::designOrder: {
      const auto c = items[a].source_path <=> items[b].source_path;
      return std::is_neq(c) ? std::weak_ordering(c) : std::weak_ordering(by_index());
    }
    case PathOrderMode::manualOrder: {
      auto key = [&](std::uint32_t i) {
        const std::uint32_t source = items[i].source_path;
        const auto& order = routing.curveOrder;
        const auto it = std::find(order.begin(), order.end(), source);
        // Listed curves come first in list order, and the rest follow by design index. With three
        // listed curves, unlisted path 5 gets key 8, behind the listed keys 0 to 2.
        return it != order.end() ? static_cast<std::uint64_t>(it - order.begin())
                                 : order.size() + std::uint64_t{source};
      };
      const auto c = key(a) <=> key(b);
      return std::is_neq(c) ? std::weak_ordering(c) : std::weak_ordering(by_index());
    }
  }
  return std::weak_ordering(by_index());
}

// Builds an order by repeatedly taking the best item whose dependencies are all placed, and
// returns nothing when items remain but none is ready, as in a cycle. A given first item is taken
// without checking that it is ready, so the caller must pass one without dependencies.
std::optional<GreedyRoute> greedy_route_order(const PathRouting& routing, const std::vector<RouteItem>& items,
                                              std::optional<std::uint32_t> first) {
  const auto n = static_cast<std::uint32_t>(items.size());
  std::vector<std::uint32_t> waiting(n, 0);
  std::vector<std::vector<std::uint32_t>> dependents(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    waiting[i] = static_cast<std::uint32_t>(items[i].dependencies.size());
    for (std::uint32_t d : items[i].dependencies) dependents[d].push_back(i);
  }
  // Which items can be chosen next. By design or manual order the key does
  // not depend on where the tool is, so an ordered set gives the first; the
  // shortest travel searches a tree of the entry points (when every
  // coordinate is finite) for the least cost, then the lowest index, exactly
  // as comparing every ready item would.
  const bool by_travel = routing.mode == PathOrderMode::shortestTravel;
  bool finite = true;
  for (const RouteItem& item : items) {
    for (const EntryOption& o : item.options) {
      finite = finite && std::isfinite(o.first.x) && std::isfinite(o.first.y) && std::isfinite(o.last.x) &&
               std::isfinite(o.last.y) && std::isfinite(o.internal_rapid);
    }
    // An item without options would own no point in the tree and could not be found there, so it
    // too forces the linear scan.
    finite = finite && !item.options.empty();
  }
  const bool linear = by_travel && !finite;
  std::vector<std::uint64_t> key(n, 0);
  if (routing.mode == PathOrderMode::designOrder) {
    for (std::uint32_t i = 0; i < n; ++i) key[i] = items[i].source_path;
  } else if (routing.mode == PathOrderMode::manualOrder) {
    std::map<std::uint32_t, std::uint64_t> rank;
    // emplace keeps the first rank of a repeated curve, matching the std::find in
    // compare_route_items.
    for (std::size_t k = 0; k < routing.curveOrder.size(); ++k) rank.emplace(routing.curveOrder[k], k);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t source = items[i].source_path;
      const auto it = rank.find(source);
      key[i] = it != rank.end() ? it->second : routing.curveOrder.size() + std::uint64_t{source};
    }
  }
  std::set<std::pair<std::uint64_t, std::uint32_t>> ready_by_key;
  OwnedPointTree tree;
  if (by_travel && !linear) {
    std::vector<Point2D> points;
    std::vector<std::uint32_t> owners;
    for (std::uint32_t i = 0; i < n; ++i) {
      for (const EntryOption& o : items[i].options) {
        points.push_back(o.first);
        owners.push_back(i);
      }
    }
    tree = build_owned_point_tree(points, owners, n);
  }
  std::vector<bool> placed(n, false);
  auto make_ready = [&](std::uint32_t i) {
    // Guards against a placed item becoming available a second time when its last dependency is
    // counted down.
    if (placed[i]) return;
    if (!by_travel) {
      ready_by_key.emplace(key[i], i);
    } else if (!linear) {
      owned_point_tree_set_live(tree, i, true);
    }
  };
  auto take = [&](std::uint32_t i) {
    placed[i] = true;
    if (!by_travel) {
      ready_by_key.erase({key[i], i});
    } else if (!linear) {
      owned_point_tree_set_live(tree, i, false);
    }
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) make_ready(i);
  }

  GreedyRoute result;
  result.order.reserve(n);
  // An item owns one tree point per option, so a search can meet it repeatedly. Storing the number
  // of the query that last priced it avoids both repeated work and clearing the vector; queries
  // count from 1, so 0 means not yet seen.
  std::vector<std::uint32_t> seen(n, 0);
  std::uint32_t query = 0;
  Point2D current{0, 0};
  while (result.order.size() < n) {
    check_cancelled();
    std::optional<std::uint32_t> chosen;
    if (result.order.empty() && first) {
      chosen = first;
    } else if (!by_travel) {
      if (!ready_by_key.empty()) chosen = ready_by_key.begin()->second;
    } else if (linear) {
      for (std::uint32_t i = 0; i < n; ++i) {
        if (placed[i] || waiting[i] != 0) continue;
        if (!chosen || std::is_lt(compare_route_items(routing, items, current, i, *chosen))) chosen = i;
      }
    } else {
      ++query;
      double best = kInfinity;
      // Distance to an entry point never exceeds that option's cost, because internal rapids are
      // not negative. The nearest point need not win: an entry at distance 5 with 10 of internal
      // rapids costs 15, one at distance 8 with none costs 8. Hence the search goes on until the
      // remaining regions lie beyond the best cost.
      owned_point_tree_search(
          tree, current,
          [&](std::uint32_t i) {
            if (seen[i] == query) return;
            seen[i] = query;
            const double cost = best_option(current, items[i]).first;
            if (!chosen || total_order_less(cost, best) ||
                (total_order_key(cost) == total_order_key(best) && i < *chosen)) {
              chosen = i;
              best = cost;
            }
          },
          // A region is passed over only when even its nearest point is
          // clearly farther than the best cost: equal costs must still be
          // seen for the lower index to win.
          [&]() { return chosen ? best * (1 + 1e-12) + 1e-300 : kInfinity; });
    }
    // Items are left but all of them wait for one another.
    if (!chosen) return std::nullopt;
    const auto [cost, option] = best_option(current, items[*chosen]);
    current = items[*chosen].options[option].last;
    result.cost += cost;
    take(*chosen);
    result.order.push_back(*chosen);
    for (std::uint32_t d : dependents[*chosen]) {
      // Dependencies are counted per entry on both sides, so the count reaches zero exactly when
      // the last one is placed.
      if (--waiting[d] == 0) make_ready(d);
    }
  }
  return result;
}

// Checks the routing choices before looking at the contours, so a bad curve order fails even when
// there is nothing to cut. Afterwards it works with three numberings that must not be mixed:
// design indexes, positions in selected, and item numbers, which order maps to places in the
// route.
Result<RoutedToolpath> route_contours(std::vector<CutContour> contours, const SvgGeometry& design,
                                      const GeneratorSettings& settings, const PathRouting& routing) {
  auto placed = place_design_on_stock(design, settings);
  if (!placed) return placed.failure();
  const std::size_t path_count = placed->size();
  std::vector<SelectedPath> selected;
  for (std::size_t i = 0; i < path_count; ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    SvgPath& path = (*placed)[i];
    if (!is_path_selected(settings, index) || path.points.empty()) continue;
    // The index remains the path's place in the design, so with paths 0 and 2 selected, design
    // index 2 sits at position 1. The box starts inverted and the first point sets it.
    SelectedPath s{index, std::move(path), kInfinity, kInfinity, -kInfinity, -kInfinity};
    for (const Point2D& p : s.path.points) {
      s.min_x = std::min(s.min_x, p.x);
      s.min_y = std::min(s.min_y, p.y);
      s.max_x = std::max(s.max_x, p.x);
      s.max_y = std::max(s.max_y, p.y);
    }
    selected.push_back(std::move(s));
  }

  {
    std::vector<bool> seen(path_count, false);
    for (std::uint32_t index : routing.curveOrder) {
      // Checked against the whole design, so the list may name curves that are not selected for
      // this operation; they simply have no items.
      if (index >= path_count || seen[index]) return fail("Manual curve order contains an invalid or duplicate curve");
      seen[index] = true;
    }
  }
  if (routing.firstCurve) {
    const bool found = std::any_of(selected.begin(), selected.end(),
                                   [&](const SelectedPath& s) { return s.index == *routing.firstCurve; });
    if (!found) return fail("First curve is not selected for this operation");
  }

  const SelectedPathIndex path_index = build_selected_path_index(selected);
  std::vector<RouteItem> items;
  for (CutContour& contour : contours) {
    if (contour.points.size() < 2) continue;
    check_cancelled();
    RouteItem item;
    // Has to run before the contour is moved into the item, since it reads the contour's points.
    item.source_path = contour_source_path(contour, selected, path_index);
    item.contour = std::move(contour);
    items.push_back(std::move(item));
  }
  if (items.empty()) return RoutedToolpath{};
  const std::size_t n = items.size();

  // Through cuts: everything inside a closed path is cut before that path, so
  // the part never comes loose while its inner features are still uncut.
  const double thickness = settings.material.thickness;
  // The sign of the depth does not matter: -6 in stock 6 thick is a through cut. A thickness of
  // zero is not treated as one.
  const bool through = thickness > 1e-7 && std::fabs(settings.engraveDepth) >= thickness - 1e-7;
  Containment containment{selected, {}, {}, {}};
  for (std::size_t k = 0; k < selected.size(); ++k) containment.by_index.emplace(selected[k].index, k);
  // Contours of one path, and for through cuts the paths each path contains:
  // only these pairs can depend on each other.
  std::map<std::uint32_t, std::vector<std::uint32_t>> of_source;
  for (std::uint32_t i = 0; i < n; ++i) of_source[items[i].source_path].push_back(i);
  std::map<std::uint32_t, std::vector<std::uint32_t>> inner_sources;
  if (through) {
    std::vector<Bounds> boxes;
    boxes.reserve(selected.size());
    for (const SelectedPath& path : selected) boxes.push_back(Bounds{path.min_x, path.min_y, path.max_x, path.max_y});
    const BoxGrid grid = build_box_grid(boxes);
    for (const auto& [source, members] : of_source) {
      check_cancelled();
      auto pa = containment.by_index.find(source);
      // A contour may record a source that is not among the selected paths; nothing is then known
      // about what it encloses.
      if (pa == containment.by_index.end()) continue;
      const SelectedPath& outer = selected[pa->second];
      std::vector<std::uint32_t>& inner = inner_sources[source];
      // A contained path has its box within the outer one, so paths whose boxes lie apart from it
      // need no exact test.
      for (std::uint32_t b : box_grid_candidates(grid, Bounds{outer.min_x, outer.min_y, outer.max_x, outer.max_y})) {
        const std::uint32_t other = selected[b].index;
        if (other != source && of_source.contains(other) && containment.contains(pa->second, b)) {
          inner.push_back(other);
        }
      }
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    check_cancelled();
    const RouteItem& a = items[i];
    std::vector<std::uint32_t>& deps = items[i].dependencies;
    if (a.contour.finish_pass) {
      for (std::uint32_t j : of_source[a.source_path]) {
        // A finish pass waits for the roughing of its path wherever that stands in the list, but
        // just for earlier finish passes, so two of them cannot wait for each other. With items
        // rough, finish, rough, finish, item 1 waits for 0 and 2, and item 3 for 0, 1 and 2.
        if (j != i && (j < i || !items[j].contour.finish_pass)) deps.push_back(j);
      }
    }
    if (auto it = inner_sources.find(a.source_path); it != inner_sources.end()) {
      for (std::uint32_t other : it->second) {
        const std::vector<std::uint32_t>& members = of_source[other];
        deps.insert(deps.end(), members.begin(), members.end());
      }
    }
    std::sort(deps.begin(), deps.end());
  }

  // Entry options: each candidate start is tried by generating its moves.
  std::vector<Point2D> firsts;
  firsts.reserve(n);
  for (const RouteItem& item : items) firsts.push_back(item.contour.points.front());
  const PointGrid grid = build_point_grid(firsts);
  std::vector<std::size_t> indices(n);
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  // The tasks only read items and the grid, and each has its own query; the options are stored
  // once they have all finished.
  auto options = parallel_map(indices, [&](std::size_t i) {
    std::vector<Point2D> neighbours;
    if (items[i].contour.closed && !items[i].contour.tabs_allowed) {
      NearestQuery query = start_nearest_query(grid, firsts[i]);
      for (std::size_t k = 0; k < kNeighbourCandidates; ++k) {
        auto hit = point_grid_next_nearest(query);
        if (!hit) break;
        neighbours.push_back(firsts[hit->index]);
      }
    }
    return entry_options(items[i].contour, neighbours, settings);
  });
  for (std::size_t i = 0; i < n; ++i) items[i].options = std::move(options[i]);

  // Greedy order.
  std::optional<std::uint32_t> forced_first;
  if (routing.firstCurve) {
    for (std::size_t i = 0; i < n && !forced_first; ++i) {
      // A curve can have several contours, and the first without dependencies is taken. Forcing a
      // waiting one would cut it ahead of what it depends on.
      if (items[i].source_path == *routing.firstCurve && items[i].dependencies.empty()) {
        forced_first = static_cast<std::uint32_t>(i);
      }
    }
    if (!forced_first) return fail("The first curve must wait for its inner contours, or has no machinable path");
  }
  std::optional<GreedyRoute> greedy = greedy_route_order(routing, items, forced_first);
  if (!greedy) return fail(kConflictingDependencies);
  std::vector<std::uint32_t> order = std::move(greedy->order);
  const double greedy_cost = greedy->cost;

  // Runs for design and manual order as well: their sequence is fixed, but the starts can still be
  // better than the greedy choices.
  TravelCost travel = order_travel_cost(order, items);
  if (routing.mode == PathOrderMode::shortestTravel) {
    std::size_t widest = 1;
    for (const RouteItem& item : items) widest = std::max(widest, item.options.size());
    const std::uint64_t work = std::max<std::uint64_t>(1, std::uint64_t{n} * widest * widest);
    std::uint64_t budget = work <= kImprovementWork ? std::min(kImprovementBudget, kImprovementWork / work) : 0;
    std::vector<std::size_t> position(n);
    for (std::size_t k = 0; k < n; ++k) position[order[k]] = k;
    // A requested first curve stays at position 0, so reversals begin after it.
    const std::size_t from = routing.firstCurve ? 1 : 0;
    bool improved = true;
    while (improved && budget > 0) {
      improved = false;
      for (std::size_t i = from; i < n && budget > 0; ++i) {
        for (std::size_t j = i + 1; j < n && budget > 0; ++j) {
          // Counted before the dependency test, so rejected reversals use up the budget too and
          // the loop ends even when few are allowed.
          --budget;
          if (reversal_breaks_dependencies(order, position, items, i, j)) continue;
          std::vector<std::uint32_t> candidate = order;
          std::reverse(candidate.begin() + static_cast<std::ptrdiff_t>(i),
                       candidate.begin() + static_cast<std::ptrdiff_t>(j + 1));
          TravelCost cost = order_travel_cost(candidate, items);
          if (cost.total + kMinGain < travel.total) {
            order = std::move(candidate);
            travel = std::move(cost);
            // Only this run has changed places; the next dependency test needs the positions up to
            // date.
            for (std::size_t k = i; k <= j; ++k) position[order[k]] = k;
            improved = true;
          }
        }
      }
    }
  }

  RoutedToolpath result;
  std::vector<Move>& moves = result.toolpath.moves;
  // Reads order and travel as they stand when called, so it must be used after the improvement.
  // travel.options is indexed by place in the route, not by item number.
  auto rotated_item = [&](std::size_t k) {
    const RouteItem& item = items[order[k]];
    const EntryOption& option = item.options[travel.options[k]];
    return rotated(item.contour, option.vertex, option.candidate);
  };
  // The leads are those of the contours as cut, each from where it starts;
  // only contours that ask for one are kept for the notes.
  std::vector<CutContour> as_cut;
  const bool with_leads = settings.leadInLength > 0;
  if (settings.depthPassOrder == DepthPassOrder::regionFirst) {
    std::optional<CutContour> previous;
    for (std::size_t k = 0; k < n; ++k) {
      const RouteItem& item = items[order[k]];
      CutContour contour = rotated_item(k);
      if (with_leads && contour.lead_in_side != LeadInSide::none) as_cut.push_back(contour);
      std::vector<Move> next = ramp_closed_path({contour}, contour_settings(contour, settings));
      if (previous && is_on_path_finishing_join(moves, next, *previous, contour, items[order[k - 1]].source_path,
                                                item.source_path, settings)) {
        // Without the lift and the rapid, the next move is the finish pass's plunge, which starts
        // from the depth the roughing reached.
        moves.pop_back();
        next.erase(next.begin());
      }
      moves.insert(moves.end(), next.begin(), next.end());
      result.curveOrder.push_back(item.source_path);
      previous = std::move(contour);
    }
  } else {
    // Groups, offsets and dependencies are numbered by place in the route here, so item
    // dependencies are translated through position below.
    std::vector<std::vector<DepthPass>> groups(n);
    std::uint32_t roughing_levels = 0;
    for (std::size_t k = 0; k < n; ++k) {
      CutContour contour = rotated_item(k);
      groups[k] = contour_pass_moves(contour, contour_settings(contour, settings));
      if (!contour.finish_pass)
        roughing_levels = std::max(roughing_levels, static_cast<std::uint32_t>(groups[k].size()));
      if (with_leads && contour.lead_in_side != LeadInSide::none) as_cut.push_back(std::move(contour));
    }
    std::vector<std::size_t> position(n);
    for (std::size_t k = 0; k < n; ++k) position[order[k]] = k;
    std::vector<std::uint32_t> offsets(n, 0);
    std::vector<std::vector<std::uint32_t>> deps(n);
    for (std::size_t k = 0; k < n; ++k) {
      const RouteItem& item = items[order[k]];
      // Finish passes are numbered after the deepest roughing of the whole job: with contours of 3
      // and 5 roughing levels, each finish pass gets offset 5.
      if (item.contour.finish_pass) offsets[k] = roughing_levels;
      for (std::uint32_t d : item.dependencies) deps[k].push_back(static_cast<std::uint32_t>(position[d]));
    }
    auto passes =
        order_depth_passes(groups, offsets, deps, Point2D{0, 0}, routing.mode == PathOrderMode::shortestTravel);
    if (!passes) return passes.failure();
    std::vector<bool> started(n, false);
    for (const PassRef& ref : *passes) {
      const DepthPass& pass = groups[ref.group][ref.pass];
      // A contour's passes can be spread over the job, so its curve is recorded once, when its
      // first pass is cut.
      if (!started[ref.group]) {
        started[ref.group] = true;
        result.curveOrder.push_back(items[order[ref.group]].source_path);
      }
      moves.insert(moves.end(), pass.begin(), pass.end());
    }
  }
  result.rapidLength = rapid_travel_length(moves);
  // The greedy route's cost from before the starts and the order were improved, for comparison
  // with the length measured on the final moves.
  result.baselineRapidLength = greedy_cost;
  result.notes = lead_notes(as_cut, settings);
  return result;
}

}  // namespace carvolane
