#pragma once

// The passes that remove what the adaptive cycles leave: inward offset rings
// of the tool-centre area, cut only where the grid still shows uncut material
// and joined to the previous path through cleared material where possible.

#include <vector>

#include "cam/pocket/adaptive/adaptive_grid.hpp"
#include "common/result.hpp"

namespace carvolane {

// Per segment of the closed resampled ring: uncut material under either end.
std::vector<bool> cleanup_segment_flags(const AdaptiveGrid& grid, const std::vector<Point2D>& ring);

// The ring resampled at the grid's step length, closing edge included, in the
// milling direction; a repeated closing point is dropped first.
std::vector<Point2D> resample_leftover_ring(const AdaptiveGrid& grid, const Ring& ring);

// Appends the runs to grid.paths; fails only when the offsets cannot be made.
Status leftover_passes(AdaptiveGrid& grid, const Rings& centre_rings);

}  // namespace carvolane
