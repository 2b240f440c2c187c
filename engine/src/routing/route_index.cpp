/*
 * Builds two spatial indexes and keeps the first one current. One is a binary tree over points
 * that each belong to an owner: it is built once, then owners are switched on and off, and live
 * counts kept in the nodes let a search pass over subtrees with nothing switched on. The other is
 * a uniform grid that lists box indices per cell, with a separate list for boxes that don't suit
 * cells. A grid lookup gathers the cells a region touches, adds that separate list, and returns
 * sorted indices without duplicates.
 */
#include "routing/route_index.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace carvolane {

namespace {

constexpr std::uint32_t kLeafSize = 8;
// A box covering more cells than this is checked for every region instead.
constexpr std::uint64_t kMaxCellsPerBox = 64;

// NaN and infinite coordinates must be kept out of the cell arithmetic: std::clamp passes NaN
// through, and converting it to an integer is undefined.
bool finite(const Bounds& b) {
  return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) && std::isfinite(b.max_y);
}

struct TreeBuilder {
  OwnedPointTree& tree;
  std::vector<std::uint32_t>& order;  // slot -> input point
  const std::vector<Point2D>& input;

  // Appends the node for slots [begin, end) and then its subtrees, returning the node's index. The
  // range must not be empty, since the box is seeded from its first point. Nodes are reached by
  // index throughout because the recursive calls grow the vector and would invalidate a reference.
  std::uint32_t build(std::uint32_t begin, std::uint32_t end, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    Bounds box{input[order[begin]].x, input[order[begin]].y, input[order[begin]].x, input[order[begin]].y};
    for (std::uint32_t s = begin; s < end; ++s) {
      const Point2D& p = input[order[s]];
      box.min_x = std::min(box.min_x, p.x);
      box.min_y = std::min(box.min_y, p.y);
      box.max_x = std::max(box.max_x, p.x);
      box.max_y = std::max(box.max_y, p.y);
    }
    tree.nodes[index].box = box;
    tree.nodes[index].begin = begin;
    tree.nodes[index].end = end;
    tree.nodes[index].parent = parent;
    if (end - begin <= kLeafSize) return index;
    const bool by_x = box.max_x - box.min_x >= box.max_y - box.min_y;
    // Halving by count keeps the depth logarithmic even when many points coincide: 9 slots split
    // into 4 and 5, both leaves.
    const std::uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                     [&](std::uint32_t a, std::uint32_t b) {
                       const double ka = by_x ? input[a].x : input[a].y;
                       const double kb = by_x ? input[b].x : input[b].y;
                       // Ties fall back to the input index, so which points go to each half is
                       // fixed even with equal coordinates.
                       return ka != kb ? ka < kb : a < b;
                     });
    const std::uint32_t left = build(begin, mid, index);
    const std::uint32_t right = build(mid, end, index);
    tree.nodes[index].left = left;
    tree.nodes[index].right = right;
    return index;
  }
};

}  // namespace

// A lower bound on the distance to anything inside the box, which is what lets the tree search
// skip whole nodes. For a box from (0, 0) to (10, 5) and p at (13, 9), dx is 3, dy is 4 and the
// result is 5.
double box_point_distance(const Bounds& box, Point2D p) {
  const double dx = std::max({box.min_x - p.x, 0.0, p.x - box.max_x});
  const double dy = std::max({box.min_y - p.y, 0.0, p.y - box.max_y});
  return std::hypot(dx, dy);
}

OwnedPointTree build_owned_point_tree(const std::vector<Point2D>& points, const std::vector<std::uint32_t>& owners,
                                      std::uint32_t owner_count) {
  OwnedPointTree tree;
  const auto n = static_cast<std::uint32_t>(points.size());
  // Sized before the empty return, so switching a valid owner works on a tree without points too.
  tree.slots_of.resize(owner_count);
  if (n == 0) return tree;
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  TreeBuilder{tree, order, points}.build(0, n, 0);
  tree.points.resize(n);
  tree.owners.resize(n);
  tree.leaf_of.resize(n);
  tree.live.assign(n, false);
  for (std::uint32_t s = 0; s < n; ++s) {
    tree.points[s] = points[order[s]];
    tree.owners[s] = owners[order[s]];
    tree.slots_of[owners[order[s]]].push_back(s);
  }
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const OwnedPointTree::Node& node = tree.nodes[i];
    // The root is node 0 and is never a child, so a left index of 0 marks a leaf.
    if (node.left != 0) continue;
    for (std::uint32_t s = node.begin; s < node.end; ++s) tree.leaf_of[s] = i;
  }
  return tree;
}

void owned_point_tree_set_live(OwnedPointTree& tree, std::uint32_t owner, bool live) {
  for (std::uint32_t s : tree.slots_of[owner]) {
    // Slots already in the wanted state are skipped; counting them again would put the node counts
    // out of step with the flags.
    if (tree.live[s] == live) continue;
    tree.live[s] = live;
    for (std::uint32_t node = tree.leaf_of[s];; node = tree.nodes[node].parent) {
      if (live) {
        ++tree.nodes[node].live;
      } else {
        --tree.nodes[node].live;
      }
      // The root is its own parent, so the walk has to stop here, after the root's count is
      // updated.
      if (node == 0) break;
    }
  }
}

BoxGrid build_box_grid(const std::vector<Bounds>& boxes) {
  BoxGrid grid;
  bool any = false;
  std::vector<double> sizes;
  for (const Bounds& b : boxes) {
    if (!finite(b)) continue;
    if (!any) grid.extent = b;
    any = true;
    grid.extent.min_x = std::min(grid.extent.min_x, b.min_x);
    grid.extent.min_y = std::min(grid.extent.min_y, b.min_y);
    grid.extent.max_x = std::max(grid.extent.max_x, b.max_x);
    grid.extent.max_y = std::max(grid.extent.max_y, b.max_y);
    sizes.push_back(std::max(b.max_x - b.min_x, b.max_y - b.min_y));
  }
  // With no finite box there is no extent to divide, so every index becomes a permanent candidate
  // and the cells stay empty.
  if (!any) {
    for (std::uint32_t i = 0; i < boxes.size(); ++i) grid.everywhere.push_back(i);
    return grid;
  }
  const double width = grid.extent.max_x - grid.extent.min_x;
  const double height = grid.extent.max_y - grid.extent.min_y;
  const double side = std::ceil(std::sqrt(static_cast<double>(sizes.size())));
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
  // The median size keeps typical boxes down to a few cells, and the tiny floor avoids dividing by
  // zero when all boxes are one point. For example, 100 boxes with median size 2 over a 50 by 20
  // extent give side 10, cell 5, 11 columns and 5 rows.
  grid.cell = std::max({std::max(width, height) / side, sizes[sizes.size() / 2], 1e-9});
  grid.columns = static_cast<std::uint32_t>(std::min(side, std::floor(width / grid.cell))) + 1;
  grid.rows = static_cast<std::uint32_t>(std::min(side, std::floor(height / grid.cell))) + 1;
  grid.cells.resize(std::size_t{grid.columns} * grid.rows);
  auto column = [&](double x) {
    return static_cast<std::uint32_t>(
        std::clamp(std::floor((x - grid.extent.min_x) / grid.cell), 0.0, static_cast<double>(grid.columns - 1)));
  };
  auto row = [&](double y) {
    return static_cast<std::uint32_t>(
        std::clamp(std::floor((y - grid.extent.min_y) / grid.cell), 0.0, static_cast<double>(grid.rows - 1)));
  };
  for (std::uint32_t i = 0; i < boxes.size(); ++i) {
    const Bounds& b = boxes[i];
    if (!finite(b)) {
      grid.everywhere.push_back(i);
      continue;
    }
    const std::uint32_t c0 = column(b.min_x), c1 = column(b.max_x), r0 = row(b.min_y), r1 = row(b.max_y);
    // The product is taken in 64 bits so it can't wrap. A box covering 8 by 8 cells is still
    // listed; 9 by 8 is not.
    if (std::uint64_t{c1 - c0 + 1} * (r1 - r0 + 1) > kMaxCellsPerBox) {
      grid.everywhere.push_back(i);
      continue;
    }
    for (std::uint32_t r = r0; r <= r1; ++r) {
      for (std::uint32_t c = c0; c <= c1; ++c) grid.cells[std::size_t{r} * grid.columns + c].push_back(i);
    }
  }
  return grid;
}

std::vector<std::uint32_t> box_grid_candidates(const BoxGrid& grid, const Bounds& region) {
  std::vector<std::uint32_t> found = grid.everywhere;
  if (!grid.cells.empty()) {
    if (!finite(region)) {
      for (const auto& cell : grid.cells) found.insert(found.end(), cell.begin(), cell.end());
    } else {
      auto index = [&](double v, double origin, std::uint32_t count) {
        // Same clamping as in the build, so a region beyond the extent reads the border cells, and
        // a box that overlaps it is still found.
        return static_cast<std::uint32_t>(
            std::clamp(std::floor((v - origin) / grid.cell), 0.0, static_cast<double>(count - 1)));
      };
      const std::uint32_t c0 = index(region.min_x, grid.extent.min_x, grid.columns);
      const std::uint32_t c1 = index(region.max_x, grid.extent.min_x, grid.columns);
      const std::uint32_t r0 = index(region.min_y, grid.extent.min_y, grid.rows);
      const std::uint32_t r1 = index(region.max_y, grid.extent.min_y, grid.rows);
      for (std::uint32_t r = r0; r <= r1; ++r) {
        for (std::uint32_t c = c0; c <= c1; ++c) {
          const auto& cell = grid.cells[std::size_t{r} * grid.columns + c];
          found.insert(found.end(), cell.begin(), cell.end());
        }
      }
    }
  }
  // A box is listed in each cell it covers and may turn up several times; sorting brings the
  // repeats together for unique and gives the ascending order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace carvolane
