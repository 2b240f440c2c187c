#pragma once

// Inlay pocket and plug outlines cut with one flat end mill, shaped so the plug
// as the tool cuts it seats in the pocket as the tool cuts it, with the
// clearance between them.

#include "common/result.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/topology.hpp"
#include "types/settings.hpp"

namespace carvolane {

struct InlayGeometry {
  Rings pocket_rings;  // the pocket outline as the tool cuts it
  Rings plug_rings;    // the pocket outline shrunk by the clearance
  double tool_radius = 0;
};

// Both outlines from every region's rings, or why they cannot be made: bad
// tool or clearance, a design too small for them, or a plug that would not
// seat (with its overlap's size, width and place).
Result<InlayGeometry> inlay_regions(const PreparedGeometry& prepared, const GeneratorSettings& settings);

// The plug's outlines for the design as the pocket is placed, found by the
// same computation and the same fit check as the pocket's own, then mirrored
// about the vertical line x = `axis` onto the plug's stock. The pocket and the
// plug of one design are so judged alike, whichever way the design faces, and
// the plug cut is the mirror image of the plug that was checked against the
// pocket. A refusal names the place on the plug's stock.
Result<InlayGeometry> inlay_plug_regions(const PreparedGeometry& pocket_placed, const GeneratorSettings& settings,
                                         double axis);

// Offsets by `first`, then the result by `second`; a distance of exactly 0
// passes the rings on. (+d, -d) closes gaps narrower than 2d and rounds
// concave corners; (-d, +d) opens: removes parts narrower than 2d and rounds
// convex corners.
Result<Rings> offset_twice(const Rings& rings, double first, double second);

}  // namespace carvolane
