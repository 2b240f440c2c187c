#pragma once

// Distances to an outline by brute force over its segments, for the checks
// that measure a V-carve by the cutter's own shape. They run for every
// cutting position and every cell of a fine grid, so they live in a file
// compiled with the build's optimisation rather than the test code's.

#include "geometry/topology.hpp"

namespace carvolane::outline_testing {

// Distance to the outline, negative outside (even-odd over all rings).
double signed_distance(const Rings& rings, const Point2D& p);

}  // namespace carvolane::outline_testing
