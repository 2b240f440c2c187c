#pragma once

// The measures of what a V-carve leaves, taken by the cutter's own shape: by
// brute force over the outline's segments and over fine grids of cells, for
// every cutting position. They are most of these checks' time, so they live
// in a file compiled with the build's optimisation rather than the test
// code's.

#include <algorithm>
#include <vector>

#include "geometry/topology.hpp"

namespace carvolane::outline_testing {

// A cutting position: the tool's centre and how far its tip is below the top.
struct Position {
  double x, y, depth;
};

struct Shape {
  double tan_half;
  double tip_radius;
  // Radius of the groove at the stock top.
  double groove(double depth) const { return tip_radius + depth * tan_half; }
  // How deep the tool at c cuts at distance r from its axis (negative: not there).
  double cut_depth(const Position& c, double r) const { return c.depth - std::max(0.0, r - tip_radius) / tan_half; }
};

// Distance to the outline, negative outside (even-odd over all rings).
double signed_distance(const Rings& rings, const Point2D& p);

// Area (mm²) of the cells of a square box, at 0.01 mm, that lie inside the
// outline and that no groove circle reaches at the stock top.
double uncut_at_top(const std::vector<Position>& positions, const Shape& shape, const Rings& outline, double x0,
                    double y0, double size);

// Area (mm²) of the cells of the box, at 0.05 mm, where the deepest groove
// stays more than kDepthSlack above the depth the width there asks for. The
// slack covers the chord of a cut across the bend where the depth reaches its
// cap, which runs up to a few hundredths of a millimetre above the bend.
inline constexpr double kDepthSlack = 0.05;
double shallow_area(const std::vector<Position>& positions, const Shape& shape, const Rings& outline, double saturation,
                    double x0, double y0, double size);

}  // namespace carvolane::outline_testing
