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
#include <utility>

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

// A path vector handed out one curve at a time, so that a reader need not
// build one: a path of millions of segments would cost a curve object each.
// Every walk visits the same subpaths and curves in the same order.
class CurveSource {
 public:
  class Visitor {
   public:
    virtual ~Visitor() = default;
    // Each answers false to end the walk there.
    virtual bool start(Geom::Point initial) = 0;
    virtual bool curve(const Geom::Curve& curve) = 0;  // the open segments, in order
    // A straight open segment, handed out as its ends: a walk over millions
    // of them would otherwise build and free a curve object for each.
    virtual bool line(Geom::Point from, Geom::Point to);
    virtual bool end(bool closed) = 0;
  };
  virtual ~CurveSource() = default;
  // False when the visitor ended the walk.
  virtual bool walk(Visitor& visitor) const = 0;
  // Whether a walk visits no subpath at all.
  virtual bool empty() const = 0;
};

// The curves of a path vector, borrowed or owned.
class PathVectorCurves final : public CurveSource {
 public:
  explicit PathVectorCurves(const Geom::PathVector& paths) : paths_(&paths) {}
  explicit PathVectorCurves(Geom::PathVector&& paths) : owned_(std::move(paths)), paths_(&owned_) {}
  PathVectorCurves(const PathVectorCurves&) = delete;
  PathVectorCurves& operator=(const PathVectorCurves&) = delete;
  bool walk(Visitor& visitor) const override;
  bool empty() const override { return paths_->empty(); }

 private:
  Geom::PathVector owned_;
  const Geom::PathVector* paths_;
};

// Maps every point of `paths`, control points included, through `map`
// (x' = a·x + c·y + e, y' = b·x + d·y + f), flattens at `tolerance` (> 0, in
// mapped units) and feeds the elements to `sink`. On failure nothing has been
// fed and the budget is unchanged; the message is a sentence fragment such as
// "the curves need more than 10000000 points".
Status flatten_paths(const Geom::PathVector& paths, const Geom::Affine& map, double tolerance, FlattenBudget& budget,
                     FlattenSink& sink);

// The same for the curves a source hands out; it is walked twice.
Status flatten_curves(const CurveSource& curves, const Geom::Affine& map, double tolerance, FlattenBudget& budget,
                      FlattenSink& sink);

// The refusal of curves that need more than `max_points` points.
std::string point_budget_refusal(std::size_t max_points);

// The refusal of a coordinate that is not finite or beyond `limit`.
std::string coordinate_refusal(double limit);

// Number of chords that keep a Bézier curve with the given largest second
// derivative (in parameter units) within `tolerance`; at least 1. The result
// is a double so that absurd curves can be refused before any loop.
double bezier_chord_count(double max_second_derivative, double tolerance);

}  // namespace carvolane::curves
