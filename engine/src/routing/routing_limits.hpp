#pragma once

// Bounds on the counts that job settings drive: depth levels and holding tabs.
// Any count beyond them is refused with a sentence for the user before a
// generator loops or allocates.

#include <cstdint>
#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "types/settings.hpp"

namespace carvolane {

// No contour is cut in more depth levels than this.
inline constexpr std::uint64_t kMaxDepthLevels = 10000;

// Positive depths step, 2 step, 3 step ... (repeated addition) while below
// `depth`, then `depth` itself; the single level `depth` when step is at most
// `min_step` or at least `depth`. Fails when more than kMaxDepthLevels levels
// would be needed (a step so small that depth + step == depth included).
Result<std::vector<double>> depth_levels(double depth, double step, double min_step);

// The depth levels and tab count every contour of the operation would need.
Status check_routing_limits(const std::vector<CutContour>& contours, const GeneratorSettings& settings);

}  // namespace carvolane
