#pragma once

// The texture-independent paths of relief machining: zig-zag raster lines
// over the panel, and the lift that puts any flat path onto the relief surface
// for one cutter. Panel coordinates: x from 0 to the width, y from 0 to the
// height, z the tool tip (0 the stock top, negative into the material).

#include <vector>

#include "common/result.hpp"

namespace carvolane {

struct ReliefPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const ReliefPoint&) const = default;
};

// Cut from the first point to the last; a list of paths is cut in its order.
using ReliefPath = std::vector<ReliefPoint>;

// Lines that cover a width × height panel at `angle_degrees` (0 along +X, 90
// along +Y), spread evenly from the lowest panel corner to the highest so that
// neighbours are never farther apart than `line_spacing`, and cut back and
// forth: even-numbered lines run along the angle, odd ones against it. Points
// along a line are at most `point_spacing` apart, z = 0. Lines that only touch
// a corner are left out but keep their number. Fails with the generation
// budget message, before any line is built, when lines × points per line
// (estimated from the panel diagonal) exceeds 2,000,000.
Result<std::vector<ReliefPath>> raster_lines(double width, double height, double angle_degrees,
                                             double line_spacing, double point_spacing);

}  // namespace carvolane
