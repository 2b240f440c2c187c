#pragma once

// One cutting order for the depth passes of several contours: always the
// lowest pending level first, a contour waiting until the contours it depends
// on are completely cut.

#include <cstdint>
#include <vector>

#include "common/result.hpp"
#include "types/design.hpp"

namespace carvolane {

// One self-contained pass: starts with a rapid, ends at the safe height.
using DepthPass = std::vector<Move>;

struct PassRef {
  std::uint32_t group = 0;
  std::uint32_t pass = 0;
  bool operator==(const PassRef&) const = default;
};

// The message of a dependency cycle (shared with contour routing).
inline constexpr const char* kConflictingDependencies = "Conflicting contour dependencies prevent a safe cutting order";

// Pass p of group g sits at level p + level_offsets[g]; a group may only go on
// once every group in its dependency list is complete. With the tie-break,
// equal levels go to the group whose next pass starts nearest the tool.
Result<std::vector<PassRef>> order_depth_passes(const std::vector<std::vector<DepthPass>>& groups,
                                                const std::vector<std::uint32_t>& level_offsets,
                                                const std::vector<std::vector<std::uint32_t>>& dependencies,
                                                Point2D start, bool distance_tie_break);

}  // namespace carvolane
