#pragma once

// How far a straight lead may run before its tool centre comes too close to a
// part of the design, so that leads of tightly packed parts do not cut into
// the neighbours.

#include "geometry/cut_contour.hpp"
#include "types/design.hpp"

namespace carvolane {

// Leads that would end up shorter than this are left out altogether.
inline constexpr double kShortestUsefulLead = 0.1;

// Smallest distance from the segment a-b to the boundary segments of the tree,
// or any value of at least `best` when it is no smaller than that.
double segment_boundary_distance(const BvhNode& root, Point2D a, Point2D b, double best);

// The longest length, at most `length`, of the lead from `from` along the unit
// `direction` that keeps the keep-out's clearance (less the kernel's 0.01 mm
// slack) from every part, or never comes nearer to them than `from` itself
// where that already lies closer. 0 when less than kShortestUsefulLead remains.
double clear_lead_length(const LeadKeepOut& keep_out, Point2D from, Point2D direction, double length);

}  // namespace carvolane
