#pragma once

// Where a region is wider than the V can follow, the groove has a flat floor
// at the capped depth; concentric loops clear it.

#include <vector>

#include "cam/vcarve/depth_model.hpp"
#include "common/result.hpp"
#include "geometry/region.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// Fails only when the loops would exceed the pocket clearing bounds.
Result<std::vector<Move>> clear_vcarve_flats(const Region& region, double includedAngle, double tipDiameter,
                                             double userDepthLimit, const GeneratorSettings& settings);

}  // namespace carvolane
