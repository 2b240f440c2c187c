#pragma once

// Builders and property checks shared by the profile, on-path and inlay tests.

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/regions.hpp"
#include "geometry/topology.hpp"
#include "ring_fixtures.hpp"

namespace carvolane::testing {

// Axis-aligned rectangle, counter-clockwise unless asked otherwise.
inline Ring rectangle(double x0, double y0, double x1, double y1, bool clockwise = false) {
  Ring r{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (clockwise) r = Ring{r[0], r[3], r[2], r[1]};
  return r;
}

inline PreparedGeometry prepare(const Rings& rings) {
  auto built = build_prepared_geometry(rings, 0, "test", std::chrono::steady_clock::now());
  if (!built) throw std::runtime_error(built.error());
  return std::move(*built);
}

// The fixture's glyph rings, one ring per line.
inline Rings load_glyph_rings() { return fixtures::glyph_rings(); }

inline double total_area(const Rings& rings) {
  double a = 0;
  for (const Ring& r : rings) a += signed_area(r);
  return a;
}

inline Bounds bounds_of(const Rings& rings) {
  Bounds b{1e300, 1e300, -1e300, -1e300};
  for (const Ring& r : rings) {
    const Bounds rb = ring_bounds(r);
    b = {std::min(b.min_x, rb.min_x), std::min(b.min_y, rb.min_y), std::max(b.max_x, rb.max_x),
         std::max(b.max_y, rb.max_y)};
  }
  return b;
}

}  // namespace carvolane::testing
