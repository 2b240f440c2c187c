#pragma once

// Profile operations: cutting along the outline of the design, on it, outside
// it or inside it, oriented for climb or conventional milling.

#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "geometry/prepared_geometry.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The contours of an onPath, outside or inside profile: on-path contours with
// open paths chained; else the regions offset by half the tool diameter, then
// the selected open design paths as they are. Refuses a negative or NaN cut
// depth for outside and inside profiles, which would otherwise cut nothing.
Result<std::vector<CutContour>> profile_contours(const PreparedGeometry& prepared, const SvgGeometry& design,
                                                 const GeneratorSettings& settings);

// Every region offset by `offset` (mm; > 0 outward, <= 0 inward): roughing
// rings (with the stock allowance, when finishing) then finishing rings and
// their spring passes, region by region, oriented by the cut direction.
Result<std::vector<CutContour>> offset_region_contours(const PreparedGeometry& prepared, double offset,
                                                       const GeneratorSettings& settings);

}  // namespace carvolane
