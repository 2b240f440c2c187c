#include "routing/pocket_linking.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "geometry/topology.hpp"
#include "parallel/parallel_map.hpp"
#include "routing/entry_moves.hpp"
#include "routing/loop_geometry.hpp"
#include "routing/routing_limits.hpp"
#include "wire/reader.hpp"

namespace carvolane {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool same_key(const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

double distance(Point2D a, Point2D b) { return std::hypot(b.x - a.x, b.y - a.y); }

Point2D last_position(const std::vector<Move>& moves) {
  return moves.empty() ? Point2D{} : Point2D{moves.back().x, moves.back().y};
}

void append_retract(std::vector<Move>& moves, const GeneratorSettings& settings) {
  const double safe_z = settings.material.safeZ;
  if (moves.empty() || moves.back().is_rapid() || !(moves.back().z < safe_z - 1e-9)) return;
  moves.push_back(Move::linear(moves.back().x, moves.back().y, safe_z, settings.tool.plungeRate));
}

const BvhNode* region_of(const std::optional<std::uint32_t>& source, const LinkRegions& regions) {
  if (!source || *source >= regions.size()) return nullptr;
  return regions[*source];
}

// Distance from p to a box (0 inside).
double box_distance(Point2D p, const Bounds& b) {
  const double dx = std::max({b.min_x - p.x, 0.0, p.x - b.max_x});
  const double dy = std::max({b.min_y - p.y, 0.0, p.y - b.max_y});
  return std::hypot(dx, dy);
}

double entry_distance(const std::vector<Point2D>& points, bool closed, Point2D from) {
  return closed ? nearest_path_point(points, true, from).distance : distance(from, points.front());
}

// The contours of one region (or of no region), in their given order, and the
// first of them with at least two points.
struct RegionGroup {
  std::vector<std::size_t> members;
  std::optional<std::size_t> lead;
};

// Groups in the order of their first contour.
std::vector<RegionGroup> group_by_region(const std::vector<CutContour>& contours) {
  std::vector<RegionGroup> groups;
  std::unordered_map<std::uint32_t, std::size_t> by_source;
  std::optional<std::size_t> unsourced;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    const std::optional<std::uint32_t>& source = contours[i].source;
    std::size_t g = groups.size();
    if (source) {
      g = by_source.try_emplace(*source, groups.size()).first->second;
    } else if (unsourced) {
      g = *unsourced;
    } else {
      unsourced = g;
    }
    if (g == groups.size()) groups.emplace_back();
    RegionGroup& group = groups[g];
    group.members.push_back(i);
    if (!group.lead && contours[i].points.size() >= 2) group.lead = i;
  }
  return groups;
}

struct EntryCandidate {
  const std::vector<Point2D>* points = nullptr;
  bool closed = false;
  std::size_t group = 0;
};

// The candidates' entry points under a bounding-box tree, each taken once: the
// nearest by entry_distance, the earlier candidate on a tie, exactly as a scan
// of every candidate in order would choose. Boxes only prune; every distance
// compared is the exact one.
class NearestEntryIndex {
 public:
  explicit NearestEntryIndex(std::vector<EntryCandidate> items) : items_(std::move(items)) {
    const std::size_t n = items_.size();
    boxes_.resize(n);
    alive_.assign(n, true);
    leaf_of_.resize(n);
    remaining_ = n;
    for (std::size_t i = 0; i < n; ++i) {
      const EntryCandidate& c = items_[i];
      const Point2D front = c.points->front();
      boxes_[i] = c.closed ? ring_bounds(*c.points) : Bounds{front.x, front.y, front.x, front.y};
      const Bounds& b = boxes_[i];
      for (double v : {b.min_x, b.min_y, b.max_x, b.max_y}) {
        // Far beyond any stock: the distance arithmetic could overflow, so
        // such input is scanned as given.
        if (!std::isfinite(v) || std::fabs(v) > 1e100) scan_only_ = true;
        if (std::isfinite(v)) scale_ = std::max(scale_, std::fabs(v));
      }
    }
    if (scan_only_ || n == 0) return;
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = i;
    nodes_.reserve(2 * (n / kLeafSize + 1));
    build(0, n, kNoNode);
  }

  // The group of the nearest candidate still untaken from `from`, now taken.
  std::optional<std::size_t> take_nearest(Point2D from) {
    if (remaining_ == 0) return std::nullopt;
    const std::size_t best = scan_only_ || !std::isfinite(from.x) || !std::isfinite(from.y) ||
                                     std::fabs(from.x) > 1e100 || std::fabs(from.y) > 1e100
                                 ? scan(from)
                                 : search(from);
    take(best);
    return items_[best].group;
  }

 private:
  static constexpr std::size_t kLeafSize = 8;
  static constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();

  struct Node {
    Bounds box;
    std::size_t alive = 0;
    std::size_t parent = kNoNode;
    std::size_t left = kNoNode;  // kNoNode: a leaf over order_[begin, end)
    std::size_t right = kNoNode;
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  double exact(std::size_t i, Point2D from) const { return entry_distance(*items_[i].points, items_[i].closed, from); }

  std::size_t build(std::size_t begin, std::size_t end, std::size_t parent) {
    const std::size_t id = nodes_.size();
    nodes_.push_back(Node{});
    constexpr double inf = kInfinity;
    Bounds box{inf, inf, -inf, -inf};
    Bounds centres{inf, inf, -inf, -inf};
    for (std::size_t k = begin; k < end; ++k) {
      const Bounds& b = boxes_[order_[k]];
      box = {std::min(box.min_x, b.min_x), std::min(box.min_y, b.min_y), std::max(box.max_x, b.max_x),
             std::max(box.max_y, b.max_y)};
      const double cx = 0.5 * (b.min_x + b.max_x), cy = 0.5 * (b.min_y + b.max_y);
      centres = {std::min(centres.min_x, cx), std::min(centres.min_y, cy), std::max(centres.max_x, cx),
                 std::max(centres.max_y, cy)};
    }
    Node node;
    node.box = box;
    node.alive = end - begin;
    node.parent = parent;
    node.begin = begin;
    node.end = end;
    if (end - begin <= kLeafSize) {
      for (std::size_t k = begin; k < end; ++k) leaf_of_[order_[k]] = id;
      nodes_[id] = node;
      return id;
    }
    const bool along_x = centres.max_x - centres.min_x >= centres.max_y - centres.min_y;
    auto key = [&](std::size_t i) {
      const Bounds& b = boxes_[i];
      return along_x ? b.min_x + b.max_x : b.min_y + b.max_y;
    };
    const std::size_t middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                     order_.begin() + static_cast<std::ptrdiff_t>(middle),
                     order_.begin() + static_cast<std::ptrdiff_t>(end), [&](std::size_t a, std::size_t b) {
                       const double ka = key(a), kb = key(b);
                       return ka < kb || (ka == kb && a < b);
                     });
    nodes_[id] = node;
    const std::size_t left = build(begin, middle, id);
    const std::size_t right = build(middle, end, id);
    nodes_[id].left = left;
    nodes_[id].right = right;
    return id;
  }

  // Every candidate in order, as the plain scan chooses.
  std::size_t scan(Point2D from) const {
    std::size_t best = kNoNode;
    double best_distance = kInfinity;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!alive_[i]) continue;
      const double d = exact(i, from);
      if (best == kNoNode || d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    return best;
  }

  std::size_t search(Point2D from) const {
    // A box's distance less this margin is below the exact distance to any
    // point a candidate's distance can come out at after rounding.
    const double margin = 1e-9 + 1e-12 * (scale_ + std::fabs(from.x) + std::fabs(from.y));
    auto lower_bound = [&](const Bounds& b) { return box_distance(from, b) - margin; };
    std::size_t best = kNoNode;
    double best_distance = kInfinity;
    std::vector<std::pair<std::size_t, double>> stack{{0, lower_bound(nodes_[0].box)}};
    while (!stack.empty()) {
      const auto [id, bound] = stack.back();
      stack.pop_back();
      const Node& node = nodes_[id];
      if (node.alive == 0 || (best != kNoNode && bound > best_distance)) continue;
      if (node.left == kNoNode) {
        for (std::size_t k = node.begin; k < node.end; ++k) {
          const std::size_t i = order_[k];
          if (!alive_[i] || (best != kNoNode && lower_bound(boxes_[i]) > best_distance)) continue;
          const double d = exact(i, from);
          if (best == kNoNode || d < best_distance || (d == best_distance && i < best)) {
            best = i;
            best_distance = d;
          }
        }
        continue;
      }
      const double left = lower_bound(nodes_[node.left].box);
      const double right = lower_bound(nodes_[node.right].box);
      // The nearer child is searched first, so the farther one is often pruned.
      if (left <= right) {
        stack.emplace_back(node.right, right);
        stack.emplace_back(node.left, left);
      } else {
        stack.emplace_back(node.left, left);
        stack.emplace_back(node.right, right);
      }
    }
    CARVOLANE_INVARIANT(best != kNoNode);
    return best;
  }

  void take(std::size_t i) {
    CARVOLANE_INVARIANT(alive_[i]);
    alive_[i] = false;
    --remaining_;
    if (scan_only_) return;
    for (std::size_t id = leaf_of_[i]; id != kNoNode; id = nodes_[id].parent) --nodes_[id].alive;
  }

  std::vector<EntryCandidate> items_;
  std::vector<Bounds> boxes_;
  std::vector<bool> alive_;
  std::vector<std::size_t> leaf_of_;
  std::vector<std::size_t> order_;
  std::vector<Node> nodes_;
  std::size_t remaining_ = 0;
  double scale_ = 0;
  bool scan_only_ = false;
};

}  // namespace

namespace {

// A path to order, seen through its points.
struct PathView {
  const std::vector<Point2D>* points = nullptr;
  std::optional<std::uint32_t> source;
  bool closed = false;
};

// One path in cut order: its index among the paths ordered, and for a closed
// path of two points or more where it is restarted.
struct PathVisit {
  std::size_t index = 0;
  std::optional<NearestPathPoint> start;
};

// Where a closed path restarted at `start` ends: its start point, or the
// vertex it coincides with (rotate_loop_start keeps that vertex).
Point2D restarted_end(const std::vector<Point2D>& points, const NearestPathPoint& start) {
  const Point2D& corner = points[start.index];
  return corner == start.point ? corner : start.point;
}

// The order of order_and_connect_paths, without touching the paths; `at`
// is moved to where the tool stands after them.
std::vector<PathVisit> connect_order(const std::vector<PathView>& paths, Point2D& at) {
  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<std::size_t> lead;  // first path with at least 2 points
    Bounds box;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool joins = !groups.empty() && paths[i].source && paths[groups.back().begin].source &&
                       *paths[i].source == *paths[groups.back().begin].source;
    if (joins) {
      groups.back().end = i + 1;
    } else {
      groups.push_back(Group{i, i + 1, std::nullopt, {}});
    }
  }
  for (Group& g : groups) {
    for (std::size_t i = g.begin; i < g.end && !g.lead; ++i) {
      if (paths[i].points->size() >= 2) g.lead = i;
    }
    if (g.lead) g.box = ring_bounds(*paths[*g.lead].points);
  }

  std::vector<PathVisit> out;
  out.reserve(paths.size());
  std::vector<std::size_t> remaining(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) remaining[i] = i;
  Point2D p = at;
  while (!remaining.empty()) {
    std::vector<double> bound(remaining.size());
    std::size_t first = 0;
    for (std::size_t r = 0; r < remaining.size(); ++r) {
      const Group& g = groups[remaining[r]];
      bound[r] = g.lead ? std::max(0.0, box_distance(p, g.box) - 1e-9) : kInfinity;
      if (bound[r] < bound[first]) first = r;
    }
    auto exact = [&](std::size_t r) {
      const Group& g = groups[remaining[r]];
      if (!g.lead) return kInfinity;
      const PathView& path = paths[*g.lead];
      return entry_distance(*path.points, path.closed, p);
    };
    std::size_t best = first;
    double best_distance = exact(first);
    for (std::size_t r = 0; r < remaining.size(); ++r) {
      if (r == first || bound[r] > best_distance) continue;
      const double d = exact(r);
      if (d < best_distance || (d == best_distance && r < best)) {
        best = r;
        best_distance = d;
      }
    }
    const Group chosen = groups[remaining[best]];
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    for (std::size_t i = chosen.begin; i < chosen.end; ++i) {
      const std::vector<Point2D>& points = *paths[i].points;
      PathVisit visit{i, std::nullopt};
      if (points.size() >= 2) {
        if (paths[i].closed) {
          visit.start = nearest_path_point(points, true, p);
          p = restarted_end(points, *visit.start);
        } else {
          p = points.back();
        }
      }
      out.push_back(visit);
    }
  }
  at = p;
  return out;
}

void restart_at(std::vector<Point2D>& points, const std::optional<NearestPathPoint>& start) {
  if (start) rotate_loop_start(points, true, start->index, start->point);
}

}  // namespace

std::vector<LevelPath> order_and_connect_paths(std::vector<LevelPath> paths, Point2D from) {
  std::vector<PathView> views;
  views.reserve(paths.size());
  for (const LevelPath& path : paths) views.push_back(PathView{&path.points, path.source, path.closed});
  const std::vector<PathVisit> order = connect_order(views, from);
  std::vector<LevelPath> out;
  out.reserve(paths.size());
  for (const PathVisit& visit : order) {
    LevelPath& path = paths[visit.index];
    restart_at(path.points, visit.start);
    out.push_back(std::move(path));
  }
  return out;
}

namespace {

// A contour cut at one level, and where a closed one is restarted.
struct PlannedPath {
  const CutContour* contour = nullptr;
  double depth = 0;
  std::optional<NearestPathPoint> start;
};

// One region's (or one whole level-first operation's) paths, level by level
// in the order they are cut, closed paths already restarted where the tool
// arrives. Made in travel order, since each level starts where the previous
// one ended; the moves then follow from the plan alone.
struct LinkPlan {
  struct Level {
    double level = 0;
    double cleared = 0;  // depth already cleared above this level
    std::vector<PlannedPath> paths;
    std::vector<PlannedPath> finishing;  // at full depth only
  };
  std::vector<Level> levels;
  std::vector<const CutContour*> contours;
  Point2D end;  // where the tool stands after the plan's moves
};

// The paths in the variant's order from `at`, which is moved to where the
// tool stands after them; paths of fewer than two points add no moves.
std::vector<PlannedPath> plan_paths(const std::vector<PlannedPath>& given, LinkVariant variant, Point2D& at) {
  if (variant == LinkVariant::givenOrder) {
    // NOLINTNEXTLINE(modernize-loop-convert): a range loop needs std::views::reverse, which clang 14 cannot build
    for (auto it = given.rbegin(); it != given.rend(); ++it) {
      if (it->contour->points.size() >= 2) {
        at = it->contour->points.back();
        break;
      }
    }
    return given;
  }
  std::vector<PathView> views;
  views.reserve(given.size());
  for (const PlannedPath& path : given) {
    views.push_back(PathView{&path.contour->points, path.contour->source, path.contour->closed});
  }
  std::vector<PlannedPath> out;
  out.reserve(given.size());
  for (const PathVisit& visit : connect_order(views, at)) {
    out.push_back(given[visit.index]);
    out.back().start = visit.start;
  }
  return out;
}

// The planned path as it is cut.
LevelPath level_path(const PlannedPath& planned) {
  const CutContour& c = *planned.contour;
  LevelPath path{c.points, c.source, c.closed, planned.depth};
  restart_at(path.points, planned.start);
  return path;
}

LinkPlan plan_region_paths(std::vector<const CutContour*> contours, const GeneratorSettings& settings,
                           LinkVariant variant, Point2D from) {
  LinkPlan plan;
  plan.contours = std::move(contours);
  plan.end = from;
  const double full = std::fabs(settings.engraveDepth);
  if (!(full > 1e-9)) return plan;
  auto levels_result = depth_levels(full, std::fabs(settings.maxDepthPerPass), 1e-9);
  CARVOLANE_INVARIANT(levels_result.ok());
  const std::vector<double>& levels = *levels_result;

  Point2D at = from;
  double cleared = 0;
  plan.levels.reserve(levels.size());
  for (double level : levels) {
    LinkPlan::Level& step = plan.levels.emplace_back();
    step.level = level;
    step.cleared = cleared;
    std::vector<PlannedPath> given;
    for (const CutContour* c : plan.contours) {
      const double d = std::fabs(c->depth);
      if (c->finish_pass || !(d - 1e-9 > cleared)) continue;
      given.push_back(PlannedPath{c, d < level ? d : level, std::nullopt});
    }
    step.paths = plan_paths(given, variant, at);

    if (std::fabs(level - full) < 1e-9) {
      given.clear();
      for (const CutContour* c : plan.contours) {
        if (c->finish_pass) given.push_back(PlannedPath{c, level, std::nullopt});
      }
      step.finishing = plan_paths(given, variant, at);
    }
    cleared = level;
  }
  plan.end = at;
  return plan;
}

// The plan's moves after `moves`, which end retracted (or hold none), as
// every plan's moves do.
void emit_planned_paths(const LinkPlan& plan, const GeneratorSettings& settings, const LinkRegions& regions,
                        std::vector<Move>& moves) {
  if (plan.levels.empty()) return;
  const Tool& tool = settings.tool;
  const double link_limit = std::fabs(tool.diameter) + 1e-9;
  const double allowance =
      std::fabs(settings.finishStockAllowance) > 1e-9 ? settings.finishStockAllowance : settings.pocketStockAllowance;
  const double r0 = tool_flat_tip_radius(tool);
  const double clearance = std::max(0.0, allowance) + r0;
  std::optional<GeneratorSettings> finish_settings;  // for the first finishing path; most regions have none

  for (const LinkPlan::Level& step : plan.levels) {
    std::optional<LevelPath> previous;
    for (const PlannedPath& planned : step.paths) {
      if (planned.contour->points.empty()) continue;
      LevelPath path = level_path(planned);
      const BvhNode* boundary = region_of(path.source, regions);
      bool continuing = false;
      if (previous && path.source && previous->source && *path.source == *previous->source &&
          std::fabs(path.depth - previous->depth) < 1e-9 && boundary != nullptr) {
        const Point2D a = previous->points.back();
        const Point2D b = path.points.front();
        continuing = distance(a, b) <= link_limit && segment_keeps_clearance(*boundary, a, b, clearance);
      }
      if (!continuing) append_retract(moves, settings);
      plan_entry_moves(EntryPath{&path.points, path.depth}, step.cleared, boundary, clearance, continuing, settings,
                       moves);
      previous = std::move(path);
    }
    for (const PlannedPath& planned : step.finishing) {
      const LevelPath path = level_path(planned);
      double finish_cleared = 0;
      for (const CutContour* c : plan.contours) {
        if (c->finish_pass || !same_key(c->source, path.source)) continue;
        const double d = std::fabs(c->depth);
        finish_cleared = std::max(finish_cleared, d < step.level ? d : step.level);
      }
      if (!finish_settings) {
        finish_settings = settings;
        if (settings.finishFeedRate > 1e-9) finish_settings->tool.feedRate = settings.finishFeedRate;
      }
      append_retract(moves, settings);
      plan_entry_moves(EntryPath{&path.points, path.depth}, finish_cleared, region_of(path.source, regions), r0, false,
                       *finish_settings, moves);
    }
  }
  append_retract(moves, settings);
}

}  // namespace

std::vector<Move> link_region_paths(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                    const LinkRegions& regions, LinkVariant variant, std::vector<Move> moves) {
  std::vector<const CutContour*> members;
  members.reserve(contours.size());
  for (const CutContour& c : contours) members.push_back(&c);
  const LinkPlan plan = plan_region_paths(std::move(members), settings, variant, last_position(moves));
  emit_planned_paths(plan, settings, regions, moves);
  return moves;
}

namespace {

// A run of consecutive regions whose moves are made into one list.
struct RegionRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t estimate = 0;  // moves
};

// Runs a linking is cut into at most, so that the workers share them out;
// runs are never shorter than kMinRunMoves, a few huge pages of moves.
constexpr std::size_t kRunsPerLinking = 64;
constexpr std::size_t kMinRunMoves = std::size_t{1} << 17;

// About the moves a plan gives: one per path point, and a few for each
// path's entry and retract (a helix gives more, a list grows past its
// reservation when it must).
std::size_t estimated_moves(const LinkPlan& plan) {
  std::size_t count = 0;
  for (const LinkPlan::Level& level : plan.levels) {
    for (const PlannedPath& path : level.paths) count += path.contour->points.size() + 4;
    for (const PlannedPath& path : level.finishing) count += path.contour->points.size() + 4;
  }
  return count + 1;
}

}  // namespace

std::vector<Move> link_pocket_toolpath(const std::vector<CutContour>& contours, const GeneratorSettings& settings,
                                       const LinkRegions& regions, LinkVariant variant, std::size_t worker_cap) {
  return joined_moves(link_pocket_toolpath_pieces(contours, settings, regions, variant, worker_cap));
}

std::vector<Move> joined_moves(const std::vector<std::vector<Move>>& pieces) {
  std::size_t total = 0;
  for (const std::vector<Move>& piece : pieces) total += piece.size();
  std::vector<Move> moves;
  moves.reserve(total);
  // Written whole at once: a program of a million moves is tens of MB of
  // fresh pages, each a fault of its own on the thread that waits for them.
  if (moves.capacity() >= wire::kHugePageBlockBytes / sizeof(Move)) {
    wire::prefer_huge_pages(moves.data(), moves.capacity() * sizeof(Move));
  }
  for (const std::vector<Move>& piece : pieces) moves.insert(moves.end(), piece.begin(), piece.end());
  return moves;
}

double pieces_rapid_travel_length(const std::vector<std::vector<Move>>& pieces) {
  // The same sums in the same order as over the joined list.
  double px = 0, py = 0, sum = 0;
  for (const std::vector<Move>& piece : pieces) {
    for (const Move& m : piece) {
      if (m.is_rapid()) sum += std::hypot(m.x - px, m.y - py);
      px = m.x;
      py = m.y;
    }
  }
  return sum;
}

std::vector<std::vector<Move>> link_pocket_toolpath_pieces(const std::vector<CutContour>& contours,
                                                           const GeneratorSettings& settings,
                                                           const LinkRegions& regions, LinkVariant variant,
                                                           std::size_t worker_cap) {
  if (settings.depthPassOrder == DepthPassOrder::levelFirst) {
    std::vector<std::vector<Move>> whole;
    whole.push_back(link_region_paths(contours, settings, regions, variant, {}));
    return whole;
  }
  // Regions are cut whole, one after another: the first one not yet cut, or
  // with nearest-next the one whose first path of at least two points starts
  // nearest the tool (the earlier such path on a tie).
  const std::vector<RegionGroup> groups = group_by_region(contours);
  std::vector<EntryCandidate> entries;
  if (variant == LinkVariant::nearestNext) {
    std::vector<std::size_t> led;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].lead) led.push_back(g);
    }
    // Candidates in the order of their lead paths, the order ties go by.
    std::sort(led.begin(), led.end(), [&](std::size_t a, std::size_t b) { return *groups[a].lead < *groups[b].lead; });
    entries.reserve(led.size());
    for (std::size_t g : led) {
      const CutContour& lead = contours[*groups[g].lead];
      entries.push_back(EntryCandidate{&lead.points, lead.closed, g});
    }
  }
  NearestEntryIndex index(std::move(entries));

  // Where each region is entered depends on where the one before it ended,
  // so the regions are planned in travel order; a region's moves depend on
  // its plan alone and are made on the workers.
  std::vector<bool> cut(groups.size(), false);
  std::size_t next_in_order = 0;
  std::vector<LinkPlan> plans;
  plans.reserve(groups.size());
  Point2D at{};
  for (std::size_t done = 0; done < groups.size(); ++done) {
    while (cut[next_in_order]) ++next_in_order;
    std::size_t chosen = next_in_order;
    if (variant == LinkVariant::nearestNext) {
      if (const auto nearest = index.take_nearest(at)) chosen = *nearest;
    }
    cut[chosen] = true;
    std::vector<const CutContour*> members;
    members.reserve(groups[chosen].members.size());
    for (std::size_t i : groups[chosen].members) members.push_back(&contours[i]);
    plans.push_back(plan_region_paths(std::move(members), settings, variant, at));
    at = plans.back().end;
  }

  // The regions' moves are made in runs of consecutive regions, each run
  // into one list reserved for about what its paths will give: a list per
  // region was tens of thousands of small blocks, all alive until joined and
  // each on fresh pages. A region's moves do not depend on the moves before
  // it (every plan's moves end retracted), so a run's list is its regions'
  // lists end to end.
  std::vector<std::size_t> estimates(plans.size());
  std::size_t estimated_total = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    estimates[i] = estimated_moves(plans[i]);
    estimated_total += estimates[i];
  }
  const std::size_t run_target = std::max(estimated_total / kRunsPerLinking, kMinRunMoves);
  std::vector<RegionRun> runs;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (runs.empty() || runs.back().estimate >= run_target) runs.push_back(RegionRun{i, i, 0});
    runs.back().end = i + 1;
    runs.back().estimate += estimates[i];
  }
  return parallel_map_capped(
      runs,
      [&](const RegionRun& run) {
        constexpr std::size_t kHugePageMoves = wire::kHugePageBlockBytes / sizeof(Move);
        std::size_t wanted = run.estimate + run.estimate / 4;
        // A huge page more, never touched, so that the moves end inside
        // whole huge pages rather than on ordinary ones past the last.
        if (wanted >= kHugePageMoves) wanted += kHugePageMoves;
        std::vector<Move> moves;
        moves.reserve(wanted);
        if (moves.capacity() >= kHugePageMoves) {
          wire::prefer_huge_pages(moves.data(), moves.capacity() * sizeof(Move));
        }
        for (std::size_t i = run.begin; i < run.end; ++i) {
          check_cancelled();
          emit_planned_paths(plans[i], settings, regions, moves);
        }
        return moves;
      },
      worker_cap);
}

}  // namespace carvolane
