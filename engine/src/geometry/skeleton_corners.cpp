#include "geometry/skeleton_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <utility>

#include "common/result.hpp"
#include "geometry/skeleton_sampling.hpp"

namespace carvolane {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTangentReach = 0.5;
constexpr double kMaxCornerAngle = 170.0;
constexpr double kMaxTangentAngle = 150.0;
constexpr double kMinReachRadius = 0.1;
constexpr double kSameTip = 0.05;
constexpr double kShortOfCorner = 0.02;
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

double length(const Point2D& v) { return std::hypot(v.x, v.y); }
Point2D minus(const Point2D& a, const Point2D& b) { return Point2D{a.x - b.x, a.y - b.y}; }
Point2D position(const SkeletonVertex& v) { return Point2D{v.x, v.y}; }
double distance(const SkeletonVertex& a, const SkeletonVertex& b) { return std::hypot(b.x - a.x, b.y - a.y); }

double angle_degrees(double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegreesPerRadian; }

double radius_of(const BvhNode& boundary, const SkeletonVertex& v) {
  return std::sqrt(boundary_distance_squared(boundary, position(v), std::numeric_limits<double>::infinity()));
}

// A segment from a corner may leave the region without properly crossing a
// boundary segment: to a corner across a narrow gap it only touches the
// boundary at its two ends. Its midpoint then lies outside.
bool sees(const CornerContext& context, const Point2D& corner, const Point2D& target) {
  if (segment_crosses_boundary(context.boundary, corner, target)) return false;
  return region_contains(context.boundary, Point2D{(corner.x + target.x) / 2, (corner.y + target.y) / 2});
}

std::optional<std::uint64_t> visible_target(const CornerContext& context, const Point2D& corner) {
  NearestQuery query = start_nearest_query(context.grid, corner);
  std::optional<std::uint64_t> nearest;
  while (const std::optional<GridCandidate> candidate = point_grid_next_nearest(query)) {
    if (!nearest) nearest = candidate->index;
    if (sees(context, corner, context.grid.points[candidate->index])) return candidate->index;
  }
  // Nothing in sight: the edge to the nearest vertex leaves the region and is
  // dropped at the end of the build, but the corner keeps its vertex.
  return nearest;
}

struct Reached {
  double distance;
  std::uint64_t vertex;
};
struct ReachedAfter {
  bool operator()(const Reached& a, const Reached& b) const {
    if (a.distance != b.distance) return a.distance > b.distance;
    return a.vertex > b.vertex;
  }
};

using WeightedAdjacency = std::vector<std::vector<std::pair<std::uint64_t, double>>>;

// Nearest vertex within `reach` of `start` that is a tip of the reduced graph
// (fewer than two neighbours, not a corner).
std::optional<std::uint64_t> find_tip(const Skeleton& skeleton, const WeightedAdjacency& reduced,
                                      std::uint64_t start, double reach) {
  std::map<std::uint64_t, double> best;
  const auto best_of = [&best](std::uint64_t v) {
    const auto it = best.find(v);
    return it == best.end() ? std::numeric_limits<double>::max() : it->second;
  };
  std::priority_queue<Reached, std::vector<Reached>, ReachedAfter> queue;
  queue.push(Reached{0.0, start});
  best[start] = 0.0;
  std::optional<std::uint64_t> tip;
  double tip_distance = 0;
  while (!queue.empty()) {
    const Reached here = queue.top();
    queue.pop();
    if (here.distance > best_of(here.vertex)) continue;
    if (reduced[here.vertex].size() < 2 && !skeleton.vertices[here.vertex].corner) {
      if (!tip || here.distance < tip_distance) {
        tip = here.vertex;
        tip_distance = here.distance;
      }
    }
    for (const auto& [w, l] : reduced[here.vertex]) {
      const double d = here.distance + l;
      if (d <= reach && d < best_of(w)) {
        best[w] = d;
        queue.push(Reached{d, w});
      }
    }
  }
  return tip;
}

}  // namespace

std::optional<Point2D> boundary_tangent(const Ring& ring, std::size_t distinct_points, std::size_t i,
                                        int direction) {
  const std::size_t m = distinct_points;
  CARVOLANE_INVARIANT(m > 0 && i < m && m <= ring.size());
  const std::size_t step_limit = m / 2;
  std::size_t c = i;
  double walked = 0;
  std::size_t steps = 0;
  do {
    const std::size_t j = direction < 0 ? (c + m - 1) % m : (c + 1) % m;
    walked += length(minus(ring[j], ring[c]));
    c = j;
    ++steps;
  } while (!(walked >= kTangentReach) && steps < step_limit);
  const Point2D t = minus(ring[c], ring[i]);
  const double l = length(t);
  if (l < kMergeDistance) return std::nullopt;
  return Point2D{t.x / l, t.y / l};
}

void connect_corners_to_skeleton(CornerContext& context, const Ring& ring) {
  const std::size_t n = ring.size();
  if (n < 3) return;
  const std::size_t m = length(minus(ring.front(), ring.back())) < kMergeDistance ? n - 1 : n;
  for (std::size_t i = 0; i < m; ++i) {
    const Point2D& p = ring[i];
    const Point2D& prev = ring[(i + m - 1) % m];
    const Point2D& next = ring[(i + 1) % m];
    const Point2D a = minus(prev, p);
    const Point2D b = minus(next, p);
    const double la = length(a);
    const double lb = length(b);
    if (la < kMergeDistance || lb < kMergeDistance) continue;
    if (!(angle_degrees((a.x * b.x + a.y * b.y) / (la * lb)) < kMaxCornerAngle)) continue;

    const auto t1 = boundary_tangent(ring, m, i, -1);
    const auto t2 = boundary_tangent(ring, m, i, +1);
    if (!t1 || !t2) continue;
    // Both tangents reach about 0.5 mm, so a sharp turn made of a few short
    // segments counts as one corner while a gentle curve does not.
    if (angle_degrees(t1->x * t2->x + t1->y * t2->y) >= kMaxTangentAngle) continue;
    // At a reflex corner, and at every corner of a hole, the chord runs outside.
    if (!region_contains(context.boundary, Point2D{(prev.x + next.x) / 2, (prev.y + next.y) / 2})) continue;

    const std::optional<std::uint64_t> target = visible_target(context, p);
    if (!target) continue;
    const std::uint64_t added = point_grid_insert(context.grid, p.x, p.y);
    CARVOLANE_INVARIANT(added == context.skeleton.vertices.size());
    context.skeleton.vertices.push_back(SkeletonVertex{p.x, p.y, 0.0, 0.0, true});
    context.skeleton.edges.emplace_back(added, *target);
  }
}

Skeleton consolidate_corner_branches(Skeleton skeleton, const BvhNode& boundary) {
  const std::size_t n = skeleton.vertices.size();
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> adjacency(n);
  for (std::uint64_t e = 0; e < skeleton.edges.size(); ++e) {
    const auto [a, b] = skeleton.edges[e];
    CARVOLANE_INVARIANT(a < n && b < n);
    adjacency[a].emplace_back(b, e);
    adjacency[b].emplace_back(a, e);
  }

  std::vector<CornerBranch> branches;
  for (std::uint64_t x = 0; x < n; ++x) {
    if (!skeleton.vertices[x].corner || adjacency[x].size() != 1) continue;
    CornerBranch branch;
    branch.corner = x;
    branch.path_vertices.push_back(x);
    std::uint64_t previous = kNone;
    std::uint64_t current = x;
    for (;;) {
      std::uint64_t onward_count = 0;
      std::pair<std::uint64_t, std::uint64_t> onward{};
      for (const auto& entry : adjacency[current]) {
        if (entry.first == previous) continue;
        ++onward_count;
        onward = entry;
      }
      if (onward_count != 1) {
        branch.end = current;
        break;
      }
      CARVOLANE_INVARIANT(branch.path_edges.size() < skeleton.edges.size());
      const auto [g, e] = onward;
      branch.path_edges.push_back(e);
      previous = current;
      if (adjacency[g].size() == 2 && !skeleton.vertices[g].corner) {
        branch.path_vertices.push_back(g);
        current = g;
        continue;
      }
      branch.end = g;
      break;
    }
    if (branch.end != x && !skeleton.vertices[branch.end].corner) branches.push_back(std::move(branch));
  }
  if (branches.empty()) return skeleton;

  std::vector<bool> branch_vertex(n, false);
  std::vector<bool> branch_edge(skeleton.edges.size(), false);
  for (const CornerBranch& b : branches) {
    for (std::uint64_t v : b.path_vertices) branch_vertex[v] = true;
    for (std::uint64_t e : b.path_edges) branch_edge[e] = true;
  }
  WeightedAdjacency reduced(n);
  for (std::uint64_t e = 0; e < skeleton.edges.size(); ++e) {
    const auto [a, b] = skeleton.edges[e];
    if (branch_edge[e] || branch_vertex[a] || branch_vertex[b]) continue;
    const double l = distance(skeleton.vertices[a], skeleton.vertices[b]);
    reduced[a].emplace_back(b, l);
    reduced[b].emplace_back(a, l);
  }

  struct Reach {
    double branch_length = 0;
    double reach = 0;
    std::optional<std::uint64_t> tip;
  };
  std::vector<Reach> reaches(branches.size());
  for (std::size_t i = 0; i < branches.size(); ++i) {
    const CornerBranch& b = branches[i];
    Reach& r = reaches[i];
    r.reach = 2 * std::max(radius_of(boundary, skeleton.vertices[b.end]), kMinReachRadius);
    std::uint64_t from = b.end;
    for (auto it = b.path_vertices.rbegin(); it != b.path_vertices.rend(); ++it) {
      r.branch_length += distance(skeleton.vertices[from], skeleton.vertices[*it]);
      from = *it;
    }
    if (reduced[b.end].empty() || r.branch_length > r.reach) continue;
    r.tip = find_tip(skeleton, reduced, b.end, r.reach);
  }

  struct Group {
    std::uint64_t tip;
    std::vector<std::size_t> branches;
  };
  std::vector<Group> groups;
  std::map<std::uint64_t, std::size_t> group_of_tip;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (!reaches[i].tip) continue;
    const std::uint64_t tip = *reaches[i].tip;
    auto found = group_of_tip.find(tip);
    if (found == group_of_tip.end()) {
      std::size_t chosen = groups.size();
      for (std::size_t g = 0; g < groups.size(); ++g) {
        if (distance(skeleton.vertices[groups[g].tip], skeleton.vertices[tip]) < kSameTip) {
          chosen = g;
          break;
        }
      }
      if (chosen == groups.size()) groups.push_back(Group{tip, {}});
      found = group_of_tip.emplace(tip, chosen).first;
    }
    groups[found->second].branches.push_back(i);
  }

  std::vector<bool> vertex_deleted(n, false);
  std::vector<bool> edge_deleted(skeleton.edges.size(), false);
  bool deleted = false;
  const auto delete_branch = [&](const CornerBranch& b) {
    for (std::uint64_t v : b.path_vertices) vertex_deleted[v] = true;
    for (std::uint64_t e : b.path_edges) edge_deleted[e] = true;
    deleted = true;
  };
  for (std::size_t i = 0; i < branches.size(); ++i) {
    const Reach& r = reaches[i];
    if (!r.tip && !reduced[branches[i].end].empty() && r.branch_length <= r.reach) delete_branch(branches[i]);
  }

  for (const Group& group : groups) {
    if (group.branches.size() < 2) continue;
    std::vector<std::uint64_t> seen;
    for (std::size_t b : group.branches) {
      seen.insert(seen.end(), branches[b].path_vertices.begin(), branches[b].path_vertices.end());
    }
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) continue;

    Point2D c{0, 0};
    for (std::size_t b : group.branches) {
      c.x += skeleton.vertices[branches[b].corner].x;
      c.y += skeleton.vertices[branches[b].corner].y;
    }
    c.x /= static_cast<double>(group.branches.size());
    c.y /= static_cast<double>(group.branches.size());
    const SkeletonVertex& tip = skeleton.vertices[group.tip];
    const Point2D v = minus(position(tip), c);
    const double l = length(v);
    if (l < 0.5 * radius_of(boundary, tip)) continue;
    // Stopping just short of the corners keeps the merged end off the boundary.
    if (l > kShortOfCorner) c = Point2D{c.x + kShortOfCorner * v.x / l, c.y + kShortOfCorner * v.y / l};

    for (std::size_t b : group.branches) delete_branch(branches[b]);
    const std::uint64_t added = skeleton.vertices.size();
    skeleton.vertices.push_back(SkeletonVertex{c.x, c.y, 0.0, 0.0, true});
    vertex_deleted.push_back(false);
    skeleton.edges.emplace_back(group.tip, added);
    edge_deleted.push_back(false);
  }
  if (!deleted) return skeleton;

  Skeleton out;
  std::vector<std::uint64_t> renumbered(skeleton.vertices.size(), kNone);
  for (std::size_t v = 0; v < skeleton.vertices.size(); ++v) {
    if (vertex_deleted[v]) continue;
    renumbered[v] = out.vertices.size();
    out.vertices.push_back(skeleton.vertices[v]);
  }
  for (std::size_t e = 0; e < skeleton.edges.size(); ++e) {
    if (edge_deleted[e]) continue;
    const auto [a, b] = skeleton.edges[e];
    if (renumbered[a] == kNone || renumbered[b] == kNone) continue;
    out.edges.emplace_back(renumbered[a], renumbered[b]);
  }
  return out;
}

}  // namespace carvolane
