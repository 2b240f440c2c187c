#pragma once

// Order and direction of mutually independent contours for short rapid
// travel: nearest-next from the start, closed loops entered anywhere on their
// outline and open paths at either end, then 2-opt reversals of runs.

#include <vector>

#include "geometry/cut_contour.hpp"
#include "types/design.hpp"

namespace carvolane {

// The contours (less the empty ones) in cutting order; closed contours begin
// and end at their entry point, open ones may be reversed.
std::vector<CutContour> order_paths(std::vector<CutContour> contours, Point2D start);

}  // namespace carvolane
