#pragma once

// Rings and the plain geometry of rings that region building and the polygon
// operations share: area, containment, bounds, the even-odd design union and
// the nesting of loops.

#include <cstdint>
#include <vector>

#include "common/result.hpp"
#include "types/design.hpp"

namespace carvolane {

using Ring = std::vector<Point2D>;
using Rings = std::vector<Ring>;

// min x, min y, max x, max y.
struct Bounds {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
};

// Points closer than this are one point, and a ring whose ends are closer is closed.
inline constexpr double kMergeDistance = 1e-6;

// Shoelace area including the closing pair; positive for counter-clockwise rings.
double signed_area(const Ring& ring);

// Even-odd crossing test; rings of fewer than 3 points contain nothing.
bool ring_contains_point(const Point2D& p, const Ring& ring);

// Box of the ring's points; the inverted box (+inf, -inf) for an empty ring.
Bounds ring_bounds(const Ring& ring);

// Inclusive box test.
bool bounds_contain(const Bounds& b, const Point2D& p);

// Even-odd union of the rings with more than 2 points at the given decimal
// precision, each result ring cleaned of near-duplicates, explicitly closed and
// dropped when its perimeter is 0.01 mm or less. Fails on coordinates that the
// clipping library cannot take.
Result<Rings> union_closed_paths(const Rings& rings, int precision);

// First problem of the cleaned loops: too few points or sequential duplicates.
Status validate_clean_loops(const Rings& loops);

// A point strictly inside the ring by the even-odd rule, clear of its
// boundary where the ring allows; the first point for rings of no area.
Point2D ring_interior_point(const Ring& ring);

// Number of other loops that contain each loop, judged at the loop's interior
// point against the loops of larger area (for loops that touch but never cross).
std::vector<std::uint64_t> loop_nesting_depths(const Rings& loops);

}  // namespace carvolane
