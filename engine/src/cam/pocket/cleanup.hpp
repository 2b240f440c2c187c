#pragma once

// Clean-up rings over material the cutter could reach but the clearing
// contours left standing, in up to four rounds.

#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

inline constexpr int kCleanupRounds = 4;

// Closed contours over what the flat face (radius r, leaving `stock` on the
// walls) reaches minus `swept`, and minus the previous tool's reach after a
// larger tool of radius `previous_radius`.
Result<std::vector<CutContour>> leftover_cleanup_rings(const Rings& rings, double r, double stock, double stepover,
                                                       bool rest_machining, double previous_radius, const Rings& swept);

// Whether cutting `paths` (open polylines) with a flat face of radius r
// certainly leaves nothing, of what that face reaches from `centre` (the
// tool-centre area), that the first clean-up round would keep. False when it
// cannot tell; then only sweeping the paths into an area can.
bool sweep_leaves_nothing_to_clean(const Rings& centre, double r, const Rings& paths);

// The same for clearing paths not yet swept into an area, with the centre
// area offset_closed_paths(rings, -(r + stock)) already at hand: equal to
// leftover_cleanup_rings(rings, ..., buffer_open_paths(paths, r)), without
// sweeping the paths where they certainly leave nothing to clean up.
Result<std::vector<CutContour>> leftover_cleanup_rings_after(const Rings& rings, const Rings& centre, double r,
                                                             double stock, double stepover, bool rest_machining,
                                                             double previous_radius, const Rings& paths);

// The same over `uncut`, material known to be left standing (any rings,
// non-zero), clipped to what the flat face reaches: for callers that measured
// the leftover themselves rather than sweeping their contours into an area.
// `centre` is offset_closed_paths(rings, -(r + stock)), which they hold.
Result<std::vector<CutContour>> leftover_cleanup_rings_over(const Rings& rings, const Rings& centre, double r,
                                                            double stock, double stepover, bool rest_machining,
                                                            double previous_radius, const Rings& uncut);

}  // namespace carvolane
