#pragma once

// Inputs shared by the geometry benchmarks: the sign's glyph rings and a
// synthetic design of many small closed paths.

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "geometry/topology.hpp"
#include "ring_fixtures.hpp"
#include "types/design.hpp"

namespace carvolane::bench {

inline Rings load_sign_rings() { return fixtures::sign_rings(); }

// `paths` closed polygons of `points_per_path` points on a square lattice,
// alternating circles and stars so the union has real work to do.
inline SvgGeometry synthetic_design(int paths, int points_per_path) {
  SvgGeometry design;
  const int columns = static_cast<int>(std::ceil(std::sqrt(double(paths))));
  const double pitch = 2.0;
  for (int i = 0; i < paths; ++i) {
    const double cx = (i % columns) * pitch;
    const double cy = (i / columns) * pitch;
    SvgPath path;
    path.closed = true;
    for (int k = 0; k < points_per_path; ++k) {
      const double a = 2 * 3.141592653589793 * k / points_per_path;
      const double r = (i % 2 == 0) ? 0.8 : (k % 2 == 0 ? 0.9 : 0.45);
      path.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    design.paths.push_back(std::move(path));
  }
  design.width = columns * pitch;
  design.height = columns * pitch;
  return design;
}

}  // namespace carvolane::bench
