#pragma once

// Pocket regions prepared the way per-region clearing prepares them, for the
// adaptive tests: rings, tool-centre area, reachable area and the context.

#include <memory>
#include <optional>
#include <vector>

#include "cam/pocket/adaptive.hpp"
#include "cam/pocket/adaptive/adaptive_grid.hpp"
#include "geometry/polygon_ops.hpp"
#include "pocket_fixtures.hpp"

namespace carvolane::adaptive_testing {

struct PreparedRegion {
  std::shared_ptr<const PreparedGeometry> geometry;
  Rings rings;
  Rings centre;
  Rings reachable;
  AdaptiveContext context;
};

inline PreparedRegion prepare_region(const SvgGeometry& design, double tool, double stepover, bool climb,
                                     std::uint32_t k = 0) {
  PreparedRegion out;
  GeneratorSettings s = pocket_testing::pocket_settings(tool, stepover);
  out.geometry = pocket_testing::prepare(design, s);
  const Region& region = out.geometry->regions.at(k);
  out.rings.push_back(region.outer);
  out.rings.insert(out.rings.end(), region.holes.begin(), region.holes.end());
  const double r = tool / 2;
  out.centre = *offset_closed_paths(out.rings, -r);
  out.reachable = *offset_closed_paths(out.centre, r);
  out.context = AdaptiveContext{out.geometry->bvhs.at(k).get(), r, stepover, r, climb};
  return out;
}

// 60 x 40 mm, optionally with a 12 mm round island off centre.
inline SvgGeometry pocket_60x40(bool island) {
  SvgGeometry design{{pocket_testing::rectangle_path(20, 20, 60, 40)}, 300, 200};
  if (island) design.paths.push_back(pocket_testing::circle_path(45, 38, 6));
  return design;
}

inline double uncut_area(const AdaptiveGrid& grid) {
  std::size_t n = 0;
  for (const CellState c : grid.material) n += c == CellState::Uncut ? 1 : 0;
  return static_cast<double>(n) * grid.cell_size * grid.cell_size;
}

}  // namespace carvolane::adaptive_testing
