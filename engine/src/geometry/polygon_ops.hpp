#pragma once

// The engine's area arithmetic: thin wrappers around the clipping library with
// the settings fixed once for every caller (three decimals, round joins, miter
// limit 2, non-zero fill). Every result ring is explicitly closed, has at least
// 3 points, and runs counter-clockwise for outer rings and clockwise for holes.
//
// The library-backed operations refuse coordinates and distances that are not
// finite or lie beyond 1,000,000 mm, so such values never reach the library.

#include <vector>

#include "common/result.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

// Decimal places of a millimetre kept by every operation here.
inline constexpr int kClipPrecision = 3;
// Round joins and ends are flattened to this fraction of the offset distance.
inline constexpr double kChordToleranceFraction = 0.002;

// Signed offset of closed rings: positive grows outer rings and shrinks holes.
// A distance of exactly 0 returns the input, closed.
Result<Rings> offset_closed_paths(const Rings& rings, double delta);

// Rings with every vertex dropped that lies within `tolerance` mm of the
// segment replacing it, so no point of a ring moves farther than that; rings
// left with fewer than 3 points are dropped. Offsets taken one from another
// pile up arc vertices; simplifying between them keeps each ring near the
// size its shape needs. Choose a tolerance well below the offsets' chord
// tolerance so the rings stay where the offset put them.
Result<Rings> simplify_closed_paths(const Rings& rings, double tolerance);

// Open polylines grown into areas with round ends; nothing for distance <= 0.
Result<Rings> buffer_open_paths(const Rings& polylines, double distance);

// Subject minus clip.
Result<Rings> difference_paths(const Rings& subject, const Rings& clip);

// Subject and clip in common.
Result<Rings> intersect_paths(const Rings& subject, const Rings& clip);

// Drops paths of fewer than 3 points and repeats the first point at the end.
Rings close_clipped_rings(Rings paths);

// For each point: inside an odd number of the rings (even-odd over the set).
std::vector<bool> points_in_rings(const std::vector<Point2D>& points, const Rings& rings);

}  // namespace carvolane
