#pragma once

// Where the centre of a smaller tool must go after a larger one has cleared
// the pocket: the centre positions from which it touches what the larger tool
// left in corners and narrow places.

#include "common/result.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

// Centre positions within r of material that the current tool (flat radius r)
// reaches and the previous tool (radius p) did not, both leaving the stock
// allowance a on the walls. `centre_area` is `rings` offset by -(r + a).
Result<Rings> rest_machining_area(const Rings& rings, const Rings& centre_area, double r, double a, double p);

}  // namespace carvolane
