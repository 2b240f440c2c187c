#pragma once

// Small polyline helpers shared by path ordering, contour routing, lead-ins
// and pocket clearing: where a path comes nearest to a point, re-starting a
// loop there, and walking a loop by arc length.

#include <cstdint>
#include <vector>

#include "types/design.hpp"

namespace carvolane {

// Where a path comes nearest to a query point. For a closed path `index` is
// the first vertex of the segment holding `point` (n - 1 for the closing
// segment); for an open path it is 0 or n - 1.
struct NearestPathPoint {
  double distance = 0;
  std::uint64_t index = 0;
  Point2D point;
};

// Cumulative lengths of a closed loop that repeats its first point at its end.
struct ArcLengthTable {
  std::vector<Point2D> points;
  std::vector<double> cumulative;  // one per point, 0 at the first
  double total = 0;                // the last cumulative length
};

// Nearest point on a closed path's segments (closing one included), or the
// nearer end of an open path. `points` must not be empty.
NearestPathPoint nearest_path_point(const std::vector<Point2D>& points, bool closed, const Point2D& query);

// Re-starts a closed loop at `point` (it then begins and ends there, same
// direction), or turns an open path around when `index` is its last end.
void rotate_loop_start(std::vector<Point2D>& points, bool closed, std::uint64_t index, const Point2D& point);

// The table of `points` as given (no closing segment is added).
ArcLengthTable build_arc_length_table(std::vector<Point2D> points);

// The point at length `s` along the loop, wrapping either way; a positive
// whole number of turns lands on the last point. Needs at least 2 points.
Point2D point_at_arc_length(const ArcLengthTable& table, double s);

}  // namespace carvolane
