#pragma once

// Concentric clearing: the region's rings offset inward one stepover at a
// time, and the rings of all levels put into a cutting order in which a ring
// is cut before the deeper rings next to it.

#include <vector>

#include "common/result.hpp"
#include "geometry/topology.hpp"
#include "types/settings.hpp"

namespace carvolane {

// One offset distance's rings, as the polygon operations return them.
using RingLevel = Rings;

// Levels at start, start + stepover, ... until an offset is empty (or, after a
// larger tool, until its reach is passed); deepest first for inside-out.
// Refuses more than kMaxOffsetLevels levels. `first_offset`, when given, is
// offset_closed_paths(rings, -start), which the caller already made.
Result<std::vector<RingLevel>> inward_offset_rings(const Rings& rings, double start, double stepover,
                                                   const GeneratorSettings& settings,
                                                   const Rings* first_offset = nullptr);

// Every non-empty ring once, unchanged, in cutting order: a ring waits for the
// rings of the level before it that lie within 1.5 stepovers, and of the rings
// that may go next the one nearest to the tool is taken.
Rings link_offset_rings(std::vector<RingLevel> levels, double stepover);

// Distance from p to the ring's closed chain of segments (last point back to first included).
double point_ring_distance(const Point2D& p, const Ring& ring);

}  // namespace carvolane
