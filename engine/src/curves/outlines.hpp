#pragma once

// Standard outlines as path vectors with exact elliptical arcs, so that a
// flattened circle is as accurate as the flattening tolerance alone allows.
// Every closed outline runs clockwise on screen (y down), as SVG draws it.

#include <2geom/pathvector.h>

#include <cstddef>

#include <vector>

#include "curves/flatten.hpp"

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

// The same outline for at least two points, handed out a segment at a time
// from the points themselves: a polyline of millions of points costs their
// 16 bytes each, never a curve object per segment. Walks as the path vector
// of polyline_outline does, segments() counts as its closed size plus one.
class PolylineCurves final : public CurveSource {
 public:
  PolylineCurves(std::vector<Geom::Point> points, bool closed);
  bool walk(Visitor& visitor) const override;
  bool empty() const override { return false; }
  std::size_t segments() const;

 private:
  std::vector<Geom::Point> points_;
  bool closed_;
  std::size_t open_;  // segments before the closing one
};

}  // namespace carvolane::curves
