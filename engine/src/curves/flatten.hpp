#pragma once

// Flattening of path vectors (lines, Béziers of any order, elliptical arcs)
// into polylines. Guarantee: no point of the polyline lies farther than the
// tolerance from the curve, and every segment's end point is kept exactly.
// Hostile input cannot hang or exhaust memory: a shared budget bounds the
// points handed out, and non-finite or absurd coordinates are refused before
// anything is emitted.

#include <2geom/affine.h>
#include <2geom/pathvector.h>

#include <cstddef>
#include <string>

#include "common/result.hpp"
#include "types/design.hpp"

namespace carvolane::curves {

// Receives one flattened path vector as move, line and close elements in order.
class FlattenSink {
 public:
  virtual ~FlattenSink() = default;
  virtual void move_to(Point2D p) = 0;
  virtual void line_to(Point2D p) = 0;
  virtual void close() = 0;
  // Right after a move: the move and line elements of the path it starts,
  // so the sink can make room once instead of growing.
  virtual void expect(std::size_t /*elements*/) {}
};

// Limits shared by every flatten call of one job (such as one document).
struct FlattenBudget {
  std::size_t max_points = 10'000'000;  // move and line elements allowed in all
  std::size_t points_used = 0;          // move and line elements handed out so far
  double max_coordinate = 1e12;         // largest |x| or |y| accepted after mapping
};

// Maps every point of `paths`, control points included, through `map`
// (x' = a·x + c·y + e, y' = b·x + d·y + f), flattens at `tolerance` (> 0, in
// mapped units) and feeds the elements to `sink`. On failure nothing has been
// fed and the budget is unchanged; the message is a sentence fragment such as
// "the curves need more than 10000000 points".
Status flatten_paths(const Geom::PathVector& paths, const Geom::Affine& map, double tolerance,
                     FlattenBudget& budget, FlattenSink& sink);

// The refusal of curves that need more than `max_points` points.
std::string point_budget_refusal(std::size_t max_points);

// The refusal of a coordinate that is not finite or beyond `limit`.
std::string coordinate_refusal(double limit);

// Number of chords that keep a Bézier curve with the given largest second
// derivative (in parameter units) within `tolerance`; at least 1. The result
// is a double so that absurd curves can be refused before any loop.
double bezier_chord_count(double max_second_derivative, double tolerance);

}  // namespace carvolane::curves
