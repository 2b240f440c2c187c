#pragma once

// Adaptive clearing (which also serves the trochoidal strategy): the entry
// point that per-region clearing calls. Not available yet: every call answers
// with the sentence below, so that no pocket silently comes out uncut.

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
};

inline constexpr const char* kAdaptiveUnavailable =
    "Adaptive and trochoidal pocket clearing are not available yet; choose the concentric, spiral, raster or morph "
    "pocket strategy";

// Open tool-centre paths clearing `to_clear` outside `cleared`, centres kept in `centre`.
Result<Rings> adaptive_clear_region(const AdaptiveContext& context, const Rings& to_clear, const Rings& cleared,
                                    const Rings& centre);

}  // namespace carvolane
