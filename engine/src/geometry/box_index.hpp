#pragma once

// Which boxes contain a point: a static tree over bounding boxes, so the
// all-pairs nesting and hole-assignment tests only visit boxes around the
// point instead of every loop. Candidates come back in ascending index order,
// so callers see them in the same order as a scan over all boxes.

#include <cstdint>
#include <vector>

#include "geometry/topology.hpp"

namespace carvolane {

class BoxIndex {
 public:
  explicit BoxIndex(std::vector<Bounds> boxes);

  // Indices of the boxes that contain p (inclusive), ascending.
  void containing(const Point2D& p, std::vector<std::uint32_t>& out) const;

 private:
  struct Node {
    Bounds box;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::int32_t left = -1;
    std::int32_t right = -1;
  };
  std::int32_t build(std::uint32_t begin, std::uint32_t end);

  std::vector<Bounds> boxes_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
};

}  // namespace carvolane
