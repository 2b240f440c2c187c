#pragma once

// The contours one operation cuts, before they are ordered, split into depth
// passes and linked: chosen by operation kind, with the prism-carve levels
// computed here and the inlay outlines rebuilt into regions.

#include <vector>

#include "cam/inlay/inlay_geometry.hpp"
#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/topology.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The operation's validated contours, or the first problem met building them.
Result<std::vector<CutContour>> build_operation_contours(const SvgGeometry& design, const GeneratorSettings& settings);

// The same for an operation other than on-path, on the design's prepared
// geometry the caller already holds (looking it up hashes the whole design).
Result<std::vector<CutContour>> build_operation_contours_on(const PreparedGeometry& prepared, const SvgGeometry& design,
                                                            const GeneratorSettings& settings);

// Regions and boundary trees built from rings, owned by the caller (not cached).
Result<PreparedGeometry> rebuild_prepared_geometry(const Rings& rings);

// The inlay plug's profile contours: its rings as regions, offset by the plug offset.
Result<std::vector<CutContour>> prepare_inlay_regions(const InlayGeometry& inlay, const GeneratorSettings& settings);

// The V-bit's offset rings of a prism carve, level by level from the shallowest.
Result<std::vector<CutContour>> prism_levels(const PreparedGeometry& prepared, const GeneratorSettings& settings);

}  // namespace carvolane
