#pragma once

// Small ring builders and property checks shared by the geometry tests.

#include <cmath>
#include <vector>

#include "geometry/topology.hpp"

namespace carvolane::testing {

// Axis-aligned square centred on (cx, cy), counter-clockwise unless asked otherwise, not closed.
inline Ring square(double cx, double cy, double size, bool clockwise = false) {
  const double h = size / 2;
  Ring r{{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
  if (clockwise) r = Ring{r[0], r[3], r[2], r[1]};
  return r;
}

inline bool explicitly_closed(const Ring& r) {
  return r.size() >= 4 && r.front().x == r.back().x && r.front().y == r.back().y;
}

inline double total_area(const Rings& rings) {
  double a = 0;
  for (const Ring& r : rings) a += signed_area(r);
  return a;
}

inline double max_distance_from(const Rings& rings, const Point2D& c) {
  double d = 0;
  for (const Ring& r : rings)
    for (const Point2D& p : r) d = std::max(d, std::hypot(p.x - c.x, p.y - c.y));
  return d;
}

}  // namespace carvolane::testing
