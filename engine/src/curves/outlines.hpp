#pragma once

// Standard outlines as path vectors with exact elliptical arcs, so that a
// flattened circle is as accurate as the flattening tolerance alone allows.
// Every closed outline runs clockwise on screen (y down), as SVG draws it.

#include <2geom/pathvector.h>

#include <vector>

namespace carvolane::curves {

// Circle of radius r about c, starting at its rightmost point. Empty for r <= 0.
Geom::PathVector circle_outline(Geom::Point c, double r);

// Axis-aligned ellipse with radii rx, ry about c. Empty unless both are > 0.
Geom::PathVector ellipse_outline(Geom::Point c, double rx, double ry);

// Rectangle at (x, y) of width w and height h with corner radii rx, ry
// (clamped to half the width and height; 0 gives sharp corners).
// Empty unless w and h are > 0.
Geom::PathVector rounded_rect_outline(double x, double y, double w, double h, double rx, double ry);

// Straight segments through the points, closed or open. Empty for no points.
Geom::PathVector polyline_outline(const std::vector<Geom::Point>& points, bool closed);

}  // namespace carvolane::curves
