#pragma once

// Adaptive clearing (which also serves the trochoidal strategy): the entry
// point that per-region clearing calls. Paths keep the cutter's engagement in
// uncut material near the stepover's, never slot at full width, and keep the
// uncut material on the milling side.

#include <cstddef>
#include <vector>

#include "common/result.hpp"
#include "geometry/segment_bvh.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

struct AdaptiveContext {
  const BvhNode* boundary_index = nullptr;
  double radius = 0.0;
  double stepover = 0.0;
  double clearance = 0.0;
  bool climb = true;
  // Threads the clearing may use; the paths are the same on any number.
  std::size_t workers = 1;
};

// Open tool-centre paths at cutting depth clearing `to_clear` outside
// `cleared`, centres kept in `centre` and `clearance` from the boundary, each
// one continuous cut already oriented for the milling direction. Empty for
// degenerate input; fails only for a region whose grid would be too large.
Result<Rings> adaptive_clear_region(const AdaptiveContext& context, const Rings& to_clear, const Rings& cleared,
                                    const Rings& centre);

// The paths, and what they and `walls` (further open tool-centre paths at the
// same depth) leave uncut of `to_clear` outside `cleared`, read off the
// engagement grid: whole cells whose centres no cutter position reached, as
// counter-clockwise rectangles that together (non-zero) cover that material.
// `gridded` is false when the region had no grid (degenerate input); then
// nothing was measured and `uncut` is empty.
struct AdaptiveClearing {
  Rings paths;
  Rings uncut;
  bool gridded = false;
};
Result<AdaptiveClearing> adaptive_clear_region_and_leftover(const AdaptiveContext& context, const Rings& to_clear,
                                                            const Rings& cleared, const Rings& centre,
                                                            const Rings& walls);

}  // namespace carvolane
