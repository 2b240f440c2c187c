#pragma once

// The medial-axis graph of one region, as kept in a prepared geometry's lazy
// per-region slot.

#include <cstdint>
#include <utility>
#include <vector>

namespace carvolane {

struct SkeletonVertex {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;  // distance to the nearest boundary point, set last
  double depth = 0.0;   // always 0 in a skeleton; consumers use it in their copies
  bool corner = false;  // stands on a sharp convex corner; never moved or pruned
};

struct Skeleton {
  std::vector<SkeletonVertex> vertices;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;  // undirected
};

}  // namespace carvolane
