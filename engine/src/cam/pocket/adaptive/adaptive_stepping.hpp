#pragma once

// The clearing cycles of adaptive clearing: paths that advance step by step at
// near-constant engagement with the material on the milling side, and the
// choice of where each next path starts (beside the opened area, or spiralling
// out from a fresh point deep in the uncut material).

#include <optional>
#include <vector>

#include "cam/pocket/adaptive/adaptive_grid.hpp"

namespace carvolane {

// Frontier cells the near start search looks at per cycle.
inline constexpr std::size_t kNearStartCells = 256;
// Failed link tests per cycle before the first start whose link failed is taken.
inline constexpr unsigned kMaxFailedLinkTests = 32;

// The next position after p travelling along unit heading u, if any.
std::optional<Point2D> next_adaptive_step(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u);

// Whether next_adaptive_step(grid, p, u) has a value, found sooner when not.
bool has_adaptive_step(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u);

// Cuts steps from p along u onto `path` until no step remains.
void follow_adaptive_steps(AdaptiveGrid& grid, std::vector<Point2D>& path, Point2D p, Point2D u);

// The cells of grid.frontier (sorted, each once) nearest to `position`, up
// to `count` of them, nearest first and then in cell order, as ordering the
// whole frontier gives them; found from the cells about the position.
std::vector<CellIndex> nearest_frontier_cells(const AdaptiveGrid& grid, const Point2D& position, std::size_t count);

// Runs cycles until no start remains; the paths end up in grid.paths.
void clear_cycles(AdaptiveGrid& grid);

}  // namespace carvolane
