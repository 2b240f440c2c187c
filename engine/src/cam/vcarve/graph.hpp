#pragma once

// The centre line of one region as an undirected graph with adjacency lists.
// Vertex `depth` holds the carve height (0 at the stock top, negative below).

#include <cstdint>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "geometry/skeleton_types.hpp"

namespace carvolane {

struct CenterlineGraph {
  std::vector<SkeletonVertex> vertices;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
  std::vector<std::vector<std::uint64_t>> adjacency;

  static CenterlineGraph from_skeleton(Skeleton skeleton);
  std::uint64_t degree(std::uint64_t v) const { return adjacency.at(v).size(); }
};

Result<CenterlineGraph> build_centerline_graph(Skeleton skeleton);

}  // namespace carvolane
