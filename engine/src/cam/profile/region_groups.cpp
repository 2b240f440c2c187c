/*
 * Sorts regions into groups joined by gaps shorter than a reach. A tree over the bounding boxes
 * proposes pairs, the distance between two boxes drops those still too far apart, and only the
 * remaining pairs have their vertices measured against each other's boundary. Close pairs are
 * merged in a parent array (union-find), so nearness carries along a chain of neighbours. A last
 * scan in index order turns the roots of that array into the lists returned.
 */
#include "cam/profile/region_groups.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "geometry/regions.hpp"

namespace carvolane {
namespace {

// Boundaries of prepared regions never cross, so the nearest approach of two
// boundaries is always at a vertex of one of them.
bool vertex_within(const Region& from, const Region& to_region, const BvhNode& to, double reach) {
  // Distances are compared squared, which avoids a root per vertex, and strictly: a gap of exactly
  // reach does not count as within.
  const double reach_squared = reach * reach;
  const Bounds& b = to_region.bounds;
  const auto near = [&](const Ring& ring) {
    for (const Point2D& p : ring) {
      // A large part next to a small one: most of its vertices are far off.
      if (p.x < b.min_x - reach || p.x > b.max_x + reach || p.y < b.min_y - reach || p.y > b.max_y + reach) continue;
      if (boundary_distance_squared(to, p, reach_squared) < reach_squared) return true;
    }
    return false;
  };
  if (near(from.outer)) return true;
  for (const Ring& hole : from.holes) {
    if (near(hole)) return true;
  }
  return false;
}

// On each axis at most one difference is positive, and overlap gives 0. Boxes spanning x 0..2 and
// 5..7, y 0..1 and 5..6 have dx 3 and dy 4, so the gap is 5.
double box_gap(const Bounds& a, const Bounds& b) {
  const double dx = std::max({0.0, a.min_x - b.max_x, b.min_x - a.max_x});
  const double dy = std::max({0.0, a.min_y - b.max_y, b.min_y - a.max_y});
  return std::hypot(dx, dy);
}

// Each step also points i at its grandparent, which shortens the chain for later lookups without
// changing any root.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

Bounds grown(const Bounds& b, double by) { return {b.min_x - by, b.min_y - by, b.max_x + by, b.max_y + by}; }

bool boxes_overlap(const Bounds& a, const Bounds& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// Boxes split at the median of their centres along the longer side, down to
// small leaves; an overlap query visits only the branches it can meet.
class BoxTree {
 public:
  // The tree keeps a reference to boxes, so the vector must outlive it and stay unchanged.
  explicit BoxTree(const std::vector<Bounds>& boxes) : boxes_(boxes), order_(boxes.size()) {
    std::iota(order_.begin(), order_.end(), 0u);
    if (!order_.empty()) build(0, static_cast<std::uint32_t>(order_.size()));
  }

  void overlapping(const Bounds& query, std::vector<std::uint32_t>& out) const {
    if (!nodes_.empty()) visit(0, query, out);
  }

 private:
  struct Node {
    Bounds box;
    // The node covers order_[begin, end). A left of -1 marks a leaf.
    std::uint32_t begin = 0, end = 0;
    std::int32_t left = -1, right = -1;
  };
  static constexpr std::uint32_t kLeafSize = 8;

  std::int32_t build(std::uint32_t begin, std::uint32_t end) {
    Node node;
    node.begin = begin;
    node.end = end;
    // Reads the first box unconditionally, so the range must never be empty; the constructor skips
    // an empty input and splits happen only above kLeafSize.
    node.box = boxes_[order_[begin]];
    for (std::uint32_t k = begin + 1; k < end; ++k) {
      const Bounds& b = boxes_[order_[k]];
      node.box = {std::min(node.box.min_x, b.min_x), std::min(node.box.min_y, b.min_y),
                  std::max(node.box.max_x, b.max_x), std::max(node.box.max_y, b.max_y)};
    }
    const auto index = static_cast<std::int32_t>(nodes_.size());
    // Stored before the children are built, so the root is node 0, where queries start. The
    // recursion can reallocate nodes_, which is why the links are written afterwards through the
    // index, not a reference.
    nodes_.push_back(node);
    if (end - begin <= kLeafSize) return index;
    const bool along_x = node.box.max_x - node.box.min_x >= node.box.max_y - node.box.min_y;
    const auto centre = [&](std::uint32_t i) {
      const Bounds& b = boxes_[i];
      // Twice the centre orders the boxes just as the centre would.
      return along_x ? b.min_x + b.max_x : b.min_y + b.max_y;
    };
    // Splitting by count, not position, halves the range even when centres coincide: 9 boxes
    // become 4 and 5, so the recursion ends.
    const std::uint32_t middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                     [&](std::uint32_t a, std::uint32_t b) { return centre(a) < centre(b); });
    const std::int32_t left = build(begin, middle);
    const std::int32_t right = build(middle, end);
    nodes_[static_cast<std::size_t>(index)].left = left;
    nodes_[static_cast<std::size_t>(index)].right = right;
    return index;
  }

  void visit(std::int32_t at, const Bounds& query, std::vector<std::uint32_t>& out) const {
    const Node& node = nodes_[static_cast<std::size_t>(at)];
    if (!boxes_overlap(node.box, query)) return;
    if (node.left < 0) {
      for (std::uint32_t k = node.begin; k < node.end; ++k) {
        if (boxes_overlap(boxes_[order_[k]], query)) out.push_back(order_[k]);
      }
      return;
    }
    visit(node.left, query, out);
    visit(node.right, query, out);
  }

  const std::vector<Bounds>& boxes_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
};

}  // namespace

bool regions_within(const PreparedGeometry& prepared, std::uint32_t a, std::uint32_t b, double reach) {
  const Region& ra = prepared.regions[a];
  const Region& rb = prepared.regions[b];
  // Both directions are needed, since the nearest vertex may belong to either region: a small
  // part's corner can face the middle of a long edge.
  return vertex_within(ra, rb, *prepared.bvhs[b], reach) || vertex_within(rb, ra, *prepared.bvhs[a], reach);
}

std::vector<std::vector<std::uint32_t>> regions_closer_than(const PreparedGeometry& prepared, double reach) {
  const auto n = static_cast<std::uint32_t>(prepared.regions.size());
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  if (reach > 0) {
    // Only regions whose boxes come within reach are measured; the tree keeps
    // that to the neighbours of each region whatever the layout.
    const auto& regions = prepared.regions;
    std::vector<Bounds> boxes;
    boxes.reserve(n);
    for (const Region& region : regions) boxes.push_back(region.bounds);
    const BoxTree tree(boxes);
    std::vector<std::uint32_t> near;
    for (std::uint32_t i = 0; i < n; ++i) {
      near.clear();
      tree.overlapping(grown(boxes[i], reach), near);
      std::sort(near.begin(), near.end());
      for (const std::uint32_t j : near) {
        // Taking only j > i skips the region itself and pairs already seen. The box gap also drops
        // diagonal neighbours that the grown box lets in: with reach 5 and gaps of 4 on both axes,
        // the distance is about 5.66.
        if (j <= i || box_gap(boxes[i], boxes[j]) >= reach) continue;
        const std::uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
        // Regions already joined need no measuring, so the cheap root test comes first.
        if (ri == rj || !regions_within(prepared, i, j, reach)) continue;
        // The smaller root wins, so a root is the lowest index in its group.
        parent[std::max(ri, rj)] = std::min(ri, rj);
      }
    }
  }
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::int64_t> group_of(n, -1);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t root = find_root(parent, i);
    // Scanning upwards numbers a group when its first region turns up and fills it in ascending
    // order.
    if (group_of[root] < 0) {
      group_of[root] = static_cast<std::int64_t>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(group_of[root])].push_back(i);
  }
  return groups;
}

}  // namespace carvolane
