/*
 * Turns a skeleton into an undirected graph and checks it by summing degrees. An edge index
 * outside the vertex list throws, while a wrong degree sum comes back as a failed result.
 */
#include "cam/vcarve/graph.hpp"

#include <string>

namespace carvolane {

CenterlineGraph CenterlineGraph::from_skeleton(Skeleton skeleton) {
  CenterlineGraph g;
  g.adjacency.resize(skeleton.vertices.size());
  for (const auto& [a, b] : skeleton.edges) {
    if (a >= g.adjacency.size() || b >= g.adjacency.size()) throw InvariantError("skeleton edge index in range");
    g.adjacency[a].push_back(b);
    g.adjacency[b].push_back(a);
  }
  g.vertices = std::move(skeleton.vertices);
  g.edges = std::move(skeleton.edges);
  return g;
}

Result<CenterlineGraph> build_centerline_graph(Skeleton skeleton) {
  CenterlineGraph g = CenterlineGraph::from_skeleton(std::move(skeleton));
  std::uint64_t sum = 0;
  for (std::uint64_t v = 0; v < g.vertices.size(); ++v) sum += g.degree(v);
  // Each edge adds one degree at both ends, so 3 edges need 6; a self-loop counts twice.
  if (sum != 2 * g.edges.size()) {
    return fail("Stage 6 Error: Graph degree invariants violated (degrees sum: " + std::to_string(sum) +
                ", edges count: " + std::to_string(g.edges.size()) + ")");
  }
  return g;
}

}  // namespace carvolane
