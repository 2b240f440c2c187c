#include "routing/depth_order.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace carvolane {

Result<std::vector<PassRef>> order_depth_passes(
    const std::vector<std::vector<DepthPass>>& groups,
    const std::vector<std::uint32_t>& level_offsets,
    const std::vector<std::vector<std::uint32_t>>& dependencies, Point2D start,
    bool distance_tie_break) {
  const std::size_t count = groups.size();
  CARVOLANE_INVARIANT(level_offsets.size() == count && dependencies.size() == count);
  std::size_t total = 0;
  for (const auto& group : groups) total += group.size();

  std::vector<std::size_t> cursor(count, 0);
  auto complete = [&](std::size_t g) { return cursor[g] == groups[g].size(); };
  std::vector<PassRef> order;
  order.reserve(total);
  Point2D current = start;

  while (order.size() < total) {
    std::size_t best = count;
    std::uint64_t best_key = 0;
    double best_distance = 0;
    for (std::size_t g = 0; g < count; ++g) {
      if (complete(g)) continue;
      bool ready = true;
      for (std::uint32_t h : dependencies[g]) {
        CARVOLANE_INVARIANT(h < count);
        if (!complete(h)) {
          ready = false;
          break;
        }
      }
      if (!ready) continue;
      const std::uint64_t key = cursor[g] + std::uint64_t{level_offsets[g]};
      double distance = 0;
      if (distance_tie_break) {
        const DepthPass& next = groups[g][cursor[g]];
        const Point2D p = next.empty() ? start : Point2D{next.front().x, next.front().y};
        distance = std::hypot(p.x - current.x, p.y - current.y);
      }
      const bool better = best == count || key < best_key ||
                          (distance_tie_break && key == best_key && distance < best_distance);
      if (better) {
        best = g;
        best_key = key;
        best_distance = distance;
      }
    }
    if (best == count) return fail(kConflictingDependencies);
    const DepthPass& pass = groups[best][cursor[best]];
    order.push_back(PassRef{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(cursor[best])});
    if (!pass.empty()) current = Point2D{pass.back().x, pass.back().y};
    ++cursor[best];
  }
  return order;
}

}  // namespace carvolane
