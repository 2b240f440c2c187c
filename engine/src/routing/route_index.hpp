#pragma once

// Spatial indexes for ordering many contours: a point tree whose points can be
// switched on and off as their contours become ready or are placed, and a
// grid of boxes that finds the boxes near a region.

#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/topology.hpp"
#include "types/design.hpp"

namespace carvolane {

// ---- Points owned by items, searched nearest first -------------------------

struct OwnedPointTree {
  struct Node {
    Bounds box;
    std::uint32_t begin = 0, end = 0;   // slots of a leaf
    std::uint32_t left = 0, right = 0;  // children; 0 for a leaf
    std::uint32_t parent = 0;
    std::uint32_t live = 0;  // live slots below
  };
  std::vector<Node> nodes;  // node 0 is the root
  std::vector<Point2D> points;
  std::vector<std::uint32_t> owners;
  std::vector<std::uint32_t> leaf_of;
  std::vector<bool> live;
  std::vector<std::vector<std::uint32_t>> slots_of;  // per owner
};

// Every point starts switched off. Coordinates must be finite.
OwnedPointTree build_owned_point_tree(const std::vector<Point2D>& points, const std::vector<std::uint32_t>& owners,
                                      std::uint32_t owner_count);

void owned_point_tree_set_live(OwnedPointTree& tree, std::uint32_t owner, bool live);

// Distance from p to the box (0 inside).
double box_point_distance(const Bounds& box, Point2D p);

// Calls visit(owner) for the owners of the live points nearer to p than
// limit() may still allow (an owner may be visited more than once), nearest
// regions first; limit() is asked again before every region.
template <typename Visit, typename Limit>
void owned_point_tree_search(const OwnedPointTree& tree, Point2D p, Visit&& visit, Limit&& limit);

// ---- Boxes found by region -------------------------------------------------

struct BoxGrid {
  Bounds extent;
  double cell = 1;
  std::uint32_t columns = 0, rows = 0;
  std::vector<std::vector<std::uint32_t>> cells;
  std::vector<std::uint32_t> everywhere;  // boxes too large or not finite: always candidates
};

BoxGrid build_box_grid(const std::vector<Bounds>& boxes);

// Ascending indices of every box that may overlap the region; a superset.
std::vector<std::uint32_t> box_grid_candidates(const BoxGrid& grid, const Bounds& region);

// ---- Template definition ---------------------------------------------------

template <typename Visit, typename Limit>
void owned_point_tree_search(const OwnedPointTree& tree, Point2D p, Visit&& visit, Limit&& limit) {
  if (tree.nodes.empty() || tree.nodes[0].live == 0) return;
  std::vector<std::pair<double, std::uint32_t>> stack{{box_point_distance(tree.nodes[0].box, p), 0}};
  while (!stack.empty()) {
    const auto [near, index] = stack.back();
    stack.pop_back();
    const OwnedPointTree::Node& node = tree.nodes[index];
    if (node.live == 0 || near > limit()) continue;
    if (node.left == 0) {
      for (std::uint32_t s = node.begin; s < node.end; ++s) {
        if (tree.live[s]) visit(tree.owners[s]);
      }
      continue;
    }
    const double dl = box_point_distance(tree.nodes[node.left].box, p);
    const double dr = box_point_distance(tree.nodes[node.right].box, p);
    if (dl <= dr) {
      stack.emplace_back(dr, node.right);
      stack.emplace_back(dl, node.left);
    } else {
      stack.emplace_back(dl, node.left);
      stack.emplace_back(dr, node.right);
    }
  }
}

}  // namespace carvolane
