#pragma once

// Engraving along the design's own paths: closed paths as loops, open paths as
// lines, optionally joined where their ends meet.

#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The selected design paths of two or more points, placed on the stock: closed
// paths first, then the open ones (as chains when `chain_open` is set), each a
// main pass followed by its finishing and spring passes when finishing is on.
// Fails when the design cannot be placed or the spring passes exceed their bound.
Result<std::vector<CutContour>> on_path_contours(const SvgGeometry& design, const GeneratorSettings& settings,
                                                 bool chain_open);

}  // namespace carvolane
