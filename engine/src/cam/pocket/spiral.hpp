#pragma once

// Spiral and morph clearing: the concentric offset rings joined into long
// paths so that the tool stays down from one ring to the next.

#include <cstddef>
#include <vector>

#include "cam/pocket/concentric.hpp"
#include "common/result.hpp"
#include "geometry/segment_bvh.hpp"

namespace carvolane {

// Rings of consecutive levels, each after the first starting at its vertex
// nearest to where the ring before it ended; every ring ends on its first point.
struct RingChain {
  Rings rings;
  std::size_t level = 0;  // level of the last ring
};

// Joins each ring to the chain of the previous level whose end lies nearest,
// within `link_distance` and by a link that keeps `clearance` from the
// boundary; other rings start chains of their own. Chains in creation order.
std::vector<RingChain> chain_offset_rings(std::vector<RingLevel> levels, double link_distance, const BvhNode& boundary,
                                          double clearance);

// One path through the chain's rings in which each ring blends into the next
// over a lap where the blend stays within `width` of both and keeps the
// clearance; elsewhere the ring is completed and the path steps across.
Result<std::vector<Point2D>> morph_ring_chain(const Rings& rings, double width, double spacing, const BvhNode& boundary,
                                              double clearance);

}  // namespace carvolane
