/*
 * Builds the settings, point loops and contours that the routing tests feed in, and takes readings
 * from finished move lists. The square and circle loops go into closed_contour, which adds the
 * depth and the closed flag; lowest_z and count_retracts look only at moves that are not rapids.
 */
#pragma once

// Small shapes and settings shared by the routing tests.

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/cut_contour.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane::testing {

inline GeneratorSettings flat_settings(double depth, double pass) {
  GeneratorSettings s = generator_settings_default();
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.stepover = 2.4;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material.width = 200;
  s.material.height = 200;
  s.material.thickness = 20;
  s.material.safeZ = 5;
  s.engraveDepth = depth;
  s.maxDepthPerPass = pass;
  return s;
}

// Counter-clockwise square, first point repeated at the end.
inline std::vector<Point2D> square(double x, double y, double size) {
  return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

// Counter-clockwise circle of `segments` edges, first point repeated.
inline std::vector<Point2D> circle(double cx, double cy, double r, int segments = 48) {
  std::vector<Point2D> points;
  for (int k = 0; k <= segments; ++k) {
    // The modulo brings the last k back to angle 0, so the closing point equals the first bit for
    // bit; the sine of a rounded full turn would miss zero slightly.
    const double a = 2 * std::numbers::pi * (k % segments) / segments;
    points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return points;
}

inline CutContour closed_contour(std::vector<Point2D> points, double depth) {
  CutContour c;
  c.points = std::move(points);
  c.depth = depth;
  c.closed = true;
  return c;
}

inline CutContour open_contour(std::vector<Point2D> points, double depth) {
  CutContour c;
  c.points = std::move(points);
  c.depth = depth;
  return c;
}

inline double lowest_z(const std::vector<Move>& moves) {
  // A list that is empty or holds only rapids returns this start value.
  double z = 1e300;
  for (const Move& m : moves) {
    if (!m.is_rapid()) z = std::min(z, m.z);
  }
  return z;
}

inline int count_retracts(const std::vector<Move>& moves, double safe_z) {
  int n = 0;
  for (const Move& m : moves) {
    // The comparison is exact, so safe_z must be the very value the moves carry.
    if (!m.is_rapid() && m.z == safe_z) ++n;
  }
  return n;
}

}  // namespace carvolane::testing
