/*
 * Subtracts the previous tool's reach from the current tool's and turns what is left back into
 * centre positions; the first polygon operation that fails ends the work.
 */
#include "cam/pocket/rest_area.hpp"

#include "geometry/polygon_ops.hpp"

namespace carvolane {

Result<Rings> rest_machining_area(const Rings& rings, const Rings& centre_area, double r, double a, double p) {
  // With a = 0 and p = 3, a slot 5 wide vanishes here, so all that the current tool reaches in it
  // counts as left.
  auto previous_centre = offset_closed_paths(rings, -(a + p));
  if (!previous_centre) return previous_centre.failure();
  auto previous_reach = offset_closed_paths(*previous_centre, p);
  if (!previous_reach) return previous_reach.failure();
  auto current_reach = offset_closed_paths(centre_area, r);
  if (!current_reach) return current_reach.failure();
  auto left = difference_paths(*current_reach, *previous_reach);
  if (!left) return left.failure();
  auto grown = offset_closed_paths(*left, r);
  if (!grown) return grown.failure();
  return intersect_paths(*grown, centre_area);
}

}  // namespace carvolane
