#pragma once

// Links between adaptive paths: a best-first search through cleared cells,
// shortened to straight moves, and the choice of how the current path reaches
// the start of its next section. No link means the cutter lifts.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "cam/pocket/adaptive/adaptive_grid.hpp"

namespace carvolane {

// Nodes popped before a search gives up.
inline constexpr unsigned kMaxLinkPops = 80000;

using Link = std::vector<Point2D>;

// Points from a (not included) to b (the last point) through cleared material;
// empty when a and b coincide; none when no such way was found.
std::optional<Link> link_search(AdaptiveGrid& grid, const Point2D& a, const Point2D& b);

// Tells a measurement made ahead on another thread that the cycle it was for
// has ended: `job` no longer holds `cycle`. An empty one never says so. Each
// question also counts a `beat`, by which a thread waiting for the
// measurement sees that it goes on.
struct Abandon {
  const std::atomic<std::uint32_t>* job = nullptr;
  std::uint32_t cycle = 0;
  std::atomic<std::uint32_t>* beat = nullptr;
  bool now() const {
    if (beat != nullptr) beat->fetch_add(1, std::memory_order_relaxed);
    return job != nullptr && job->load(std::memory_order_relaxed) != cycle;
  }
};

// The same search on a grid it only reads, in scratch of the caller's own,
// so that another thread may search while the grid stands still. Once
// `abandon` says so it stops, with `abandoned` set and no link.
std::optional<Link> link_search_in(const AdaptiveGrid& grid, LinkSearchScratch& maps, const Point2D& a,
                                   const Point2D& b, const Abandon& abandon, bool& abandoned);

// A point from which the cutter may cut straight into the start c.
bool approach_point_ok(const AdaptiveGrid& grid, const Point2D& p, const Point2D& c);

// The way from the end of `current_path` to c, or none for a lift.
std::optional<Link> link_to_start(AdaptiveGrid& grid, const std::vector<Point2D>& current_path, const Point2D& c);

}  // namespace carvolane
