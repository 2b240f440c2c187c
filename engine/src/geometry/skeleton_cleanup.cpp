/*
 * Turns a raw skeleton graph into a usable centre line: corners are joined to it, edges close to
 * the boundary are trimmed, minor branches are pruned and the rest is renumbered. Pruning works
 * inward from the leaves in repeated passes, because removing one branch can turn a junction into
 * a plain point of a longer branch. Once the radius cache exists, only edges are replaced and
 * vertices keep their numbers and positions, since the cache is indexed by vertex. Compaction
 * therefore comes last.
 */
#include "geometry/skeleton_cleanup.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "common/cancellation.hpp"
#include "common/result.hpp"

namespace carvolane {
namespace {

constexpr double kWeakTipShare = 0.3;
constexpr double kMinTipRadius = 0.05;

using Edge = std::pair<std::uint64_t, std::uint64_t>;
using Adjacency = std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>>;  // (neighbour, edge)

// Each edge is entered at both ends together with its number, so the size of a vertex's list is
// its degree. Indices are used unchecked and must be below vertex_count.
Adjacency adjacency_of(std::size_t vertex_count, const std::vector<Edge>& edges) {
  Adjacency adjacency(vertex_count);
  for (std::uint64_t e = 0; e < edges.size(); ++e) {
    const auto [a, b] = edges[e];
    adjacency[a].emplace_back(b, e);
    adjacency[b].emplace_back(a, e);
  }
  return adjacency;
}

double distance(const SkeletonVertex& a, const SkeletonVertex& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Boundary distances, each asked of the tree at most once per clean-up.
class RadiusCache {
 public:
  // NaN marks a radius not asked for yet. The cache keeps references and a table of fixed size, so
  // the skeleton must outlive it and must not gain, lose or move vertices meanwhile.
  RadiusCache(const Skeleton& skeleton, const BvhNode& boundary)
      : skeleton_(skeleton),
        boundary_(boundary),
        radii_(skeleton.vertices.size(), std::numeric_limits<double>::quiet_NaN()) {}

  double operator()(std::uint64_t v) {
    if (std::isnan(radii_[v])) {
      const SkeletonVertex& p = skeleton_.vertices[v];
      radii_[v] =
          std::sqrt(boundary_distance_squared(boundary_, Point2D{p.x, p.y}, std::numeric_limits<double>::infinity()));
    }
    return radii_[v];
  }

 private:
  const Skeleton& skeleton_;
  const BvhNode& boundary_;
  std::vector<double> radii_;
};

// edges[i] joins path[i] to path[i + 1], so path is one longer than edges.
struct Walk {
  std::vector<std::uint64_t> path;
  std::vector<std::uint64_t> edges;
};

// Follows the graph from leaf k while there is exactly one way on, and stops at a corner, a
// junction or a dead end. With edges 0-1, 1-2, 2-3 and 2-4, the walk from 0 gives path 0, 1, 2. If
// 3 was removed earlier in the pass, 2 is no longer a junction and the walk goes on to 4.
Walk walk_branch(const Skeleton& skeleton, const Adjacency& adjacency, const std::vector<bool>& removed,
                 std::uint64_t k) {
  constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  Walk walk;
  walk.path.push_back(k);
  std::uint64_t previous = none;
  std::uint64_t current = k;
  while (!skeleton.vertices[current].corner) {
    std::uint64_t onward_count = 0;
    std::pair<std::uint64_t, std::uint64_t> onward{};
    for (const auto& entry : adjacency[current]) {
      if (entry.first == previous || removed[entry.first]) continue;
      ++onward_count;
      onward = entry;
    }
    if (onward_count != 1) break;
    // A walk follows each edge at most once unless it runs round a cycle of
    // single ways on, which a graph built from leaves cannot hold.
    CARVOLANE_INVARIANT(walk.edges.size() < skeleton.edges.size());
    walk.edges.push_back(onward.second);
    previous = current;
    current = onward.first;
    walk.path.push_back(current);
  }
  return walk;
}

// In place: the cache reads the vertices, which pruning never changes.
void prune_with_cache(Skeleton& skeleton, RadiusCache& radius, double min_branch_length) {
  const std::size_t n = skeleton.vertices.size();
  for (;;) {
    // Degrees are those at the start of the pass. A vertex that becomes a leaf through a removal
    // is taken up as a starting point in the next pass.
    const Adjacency adjacency = adjacency_of(n, skeleton.edges);
    std::vector<bool> vertex_removed(n, false);
    std::vector<bool> edge_removed(skeleton.edges.size(), false);
    bool changed = false;

    for (std::uint64_t k = 0; k < n; ++k) {
      check_cancelled();
      // Walks start at leaves only; corners and isolated vertices are passed over.
      if (skeleton.vertices[k].corner || vertex_removed[k] || adjacency[k].size() != 1) continue;
      const Walk walk = walk_branch(skeleton, adjacency, vertex_removed, k);
      const std::uint64_t end = walk.path.back();
      double length = 0;
      for (std::size_t i = 1; i < walk.path.size(); ++i) {
        length += distance(skeleton.vertices[walk.path[i - 1]], skeleton.vertices[walk.path[i]]);
      }

      bool prune = false;
      if (walk.path.size() >= 2 && !skeleton.vertices[end].corner) {
        const double r = radius(end);
        bool inside_end_circle = true;
        for (std::size_t i = 0; i + 1 < walk.path.size(); ++i) {
          // Tests whether the branch stays within the clearance circle of the vertex it ends at.
          // If so it is pruned whatever its length, even above min_branch_length.
          if (!(distance(skeleton.vertices[walk.path[i]], skeleton.vertices[end]) <= r)) {
            inside_end_circle = false;
            break;
          }
        }
        if (inside_end_circle) {
          prune = true;
        } else {
          // A branch is weak when it is no longer than the end circle's diameter and its tip is
          // tight. With r = 2, a length of 3 and a tip radius of 0.5, 3 <= 4 and 0.6 > 0.5, so it
          // goes; a tip of 0.7 would save it unless it is under min_branch_length. For small r the
          // 0.05 floor takes over.
          const bool weak = length <= 2 * r && std::max(kWeakTipShare * r, kMinTipRadius) > radius(k);
          prune = length < min_branch_length || weak;
        }
      } else {
        // A branch that ends at a corner is judged by length alone.
        prune = length < min_branch_length;
      }
      if (!prune) continue;
      // The end vertex is spared, as other branches may still meet there.
      for (std::size_t i = 0; i + 1 < walk.path.size(); ++i) vertex_removed[walk.path[i]] = true;
      for (std::uint64_t e : walk.edges) edge_removed[e] = true;
      // A leaf whose only neighbour went earlier in this pass yields a walk without edges, which
      // removes nothing and asks for no further pass.
      if (!walk.edges.empty()) changed = true;
    }
    if (!changed) return;

    std::vector<Edge> kept;
    kept.reserve(skeleton.edges.size());
    for (std::size_t e = 0; e < skeleton.edges.size(); ++e) {
      const auto [a, b] = skeleton.edges[e];
      if (!edge_removed[e] && !vertex_removed[a] && !vertex_removed[b]) kept.push_back(skeleton.edges[e]);
    }
    // A pass that would take everything is a small region's whole centre
    // line: keeping the last graph beats carving nothing.
    if (kept.empty()) return;
    // At least one edge has gone whenever this point is reached, so the passes come to an end.
    skeleton.edges = std::move(kept);
  }
}

}  // namespace

// The indices are checked first because the adjacency lists are filled without bounds tests.
// Vertices that lose all their edges stay in the result until compact_skeleton is run.
Skeleton prune_skeleton_branches(Skeleton skeleton, const BvhNode& boundary, double min_branch_length) {
  for (const auto& [a, b] : skeleton.edges) {
    CARVOLANE_INVARIANT(a < skeleton.vertices.size() && b < skeleton.vertices.size());
  }
  RadiusCache radius(skeleton, boundary);
  prune_with_cache(skeleton, radius, min_branch_length);
  return skeleton;
}

// Keeps vertices that have an edge and all corners, in their old order. With four vertices, the
// single edge 1-3 and vertex 2 a corner, vertices 1, 2 and 3 become 0, 1 and 2 and the edge
// becomes 0-2.
Skeleton compact_skeleton(Skeleton skeleton) {
  constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  const std::size_t n = skeleton.vertices.size();
  std::vector<bool> used(n, false);
  for (const auto& [a, b] : skeleton.edges) {
    if (a < n) used[a] = true;
    if (b < n) used[b] = true;
  }
  std::vector<std::uint64_t> renumbered(n, none);
  Skeleton out;
  for (std::size_t v = 0; v < n; ++v) {
    if (!used[v] && !skeleton.vertices[v].corner) continue;
    renumbered[v] = out.vertices.size();
    out.vertices.push_back(skeleton.vertices[v]);
  }
  for (const auto& [a, b] : skeleton.edges) {
    if (a >= n || b >= n || renumbered[a] == none || renumbered[b] == none) continue;
    out.edges.emplace_back(renumbered[a], renumbered[b]);
  }
  return out;
}

Skeleton clean_skeleton(Skeleton skeleton, const Ring& outer, const Rings& holes, const BvhNode& boundary,
                        double min_branch_length) {
  if (skeleton.vertices.empty()) return skeleton;

  std::vector<Point2D> positions;
  positions.reserve(skeleton.vertices.size());
  for (const SkeletonVertex& v : skeleton.vertices) positions.push_back(Point2D{v.x, v.y});
  PointGrid grid = build_point_grid(std::move(positions), std::make_pair(boundary.box_min, boundary.box_max));

  CornerContext context{boundary, grid, skeleton};
  connect_corners_to_skeleton(context, outer);
  for (const Ring& hole : holes) connect_corners_to_skeleton(context, hole);

  // The cache lives over the vertex numbering, which holds until compaction.
  RadiusCache radius(skeleton, boundary);
  {
    // The radius table takes its size from the vertex count when it is made, so corners must be
    // connected before that point.
    std::vector<bool> near_boundary(skeleton.vertices.size(), false);
    for (std::uint64_t v = 0; v < skeleton.vertices.size(); ++v) {
      check_cancelled();
      // Corners are exempt, because trimming them for their small radius would cut off the
      // branches that lead into them.
      near_boundary[v] = !skeleton.vertices[v].corner && radius(v) < kSkeletonTrimRadius;
    }
    std::vector<Edge> kept;
    kept.reserve(skeleton.edges.size());
    for (const Edge& e : skeleton.edges) {
      if (!near_boundary[e.first] && !near_boundary[e.second]) kept.push_back(e);
    }
    skeleton.edges = std::move(kept);
  }

  // Uses the same cache as the trimming, so radii measured there are not searched for again.
  prune_with_cache(skeleton, radius, min_branch_length);
  // Corner branches are kept one per corner. Merging the two branches at the
  // end of a bar into one to the end side's midpoint, or dropping short ones
  // that join the middle of the centre line, left the corners themselves to
  // the flanks, which never reach them.
  return compact_skeleton(std::move(skeleton));
}

}  // namespace carvolane
