#include "curves/flatten.hpp"

#include <2geom/bezier-curve.h>
#include <2geom/elliptical-arc.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/number_text.hpp"

namespace carvolane::curves {
namespace {

// The error bound behind every chord count: on a parameter interval of
// length h, the chord between two curve points stays within max|p''|·h²/8 of
// the curve (it holds for every direction of the error, so for its length).

struct Piece {
  enum class Kind { bezier, arc } kind;
  std::size_t count = 0;   // Bézier: order + 1; arc: centre, two axes, end point
  double chords = 1;       // a whole number; a double until it is known to fit the budget
  double start_angle = 0;  // arcs only
  double sweep = 0;
  bool line = false;  // checked against the budget only at its path's end
};

Geom::Point map_point(Geom::Point p, const Geom::Affine& m) {
  return {m[0] * p[Geom::X] + m[2] * p[Geom::Y] + m[4], m[1] * p[Geom::X] + m[3] * p[Geom::Y] + m[5]};
}

bool acceptable(Geom::Point p, double limit) {
  return std::isfinite(p[Geom::X]) && std::isfinite(p[Geom::Y]) && std::fabs(p[Geom::X]) <= limit &&
         std::fabs(p[Geom::Y]) <= limit;
}

// Largest singular value of the 2 x 2 matrix with columns u and v: the largest
// second derivative of c + u·cos t + v·sin t.
double largest_stretch(Geom::Point u, Geom::Point v) {
  const double s = Geom::dot(u, u) + Geom::dot(v, v);
  const double det = Geom::cross(u, v);
  const double disc = std::max(0.0, s * s - 4 * det * det);
  return std::sqrt((s + std::sqrt(disc)) / 2);
}

Geom::Point bezier_at(const Geom::Point* p, std::size_t count, double t, std::vector<Geom::Point>& scratch) {
  const double s = 1 - t;
  switch (count) {
    case 2: return s * p[0] + t * p[1];
    case 3: return (s * s) * p[0] + (2 * s * t) * p[1] + (t * t) * p[2];
    case 4: return (s * s * s) * p[0] + (3 * s * s * t) * p[1] + (3 * s * t * t) * p[2] + (t * t * t) * p[3];
    default:
      scratch.assign(p, p + count);
      for (std::size_t level = count - 1; level > 0; --level) {
        for (std::size_t i = 0; i < level; ++i) scratch[i] = s * scratch[i] + t * scratch[i + 1];
      }
      return scratch[0];
  }
}

Point2D to_point(Geom::Point p) { return {p[Geom::X], p[Geom::Y]}; }

// What one curve becomes: its mapped control points (in `ctrl`, replaced) and
// its chord count. False when a point is not acceptable. Both passes call it,
// so nothing per curve is kept between them: a path of millions of segments
// costs no more than the points it hands out.
bool describe(const Geom::Curve& curve, const Geom::Affine& map, double tolerance, double limit,
              std::vector<Geom::Point>& ctrl, Piece& piece) {
  ctrl.clear();
  piece = Piece{};
  if (const auto* arc = dynamic_cast<const Geom::EllipticalArc*>(&curve); arc != nullptr && !arc->isChord()) {
    const Geom::Affine m = arc->unitCircleTransform() * map;
    const Geom::Point centre(m[4], m[5]), u(m[0], m[1]), v(m[2], m[3]);
    const Geom::Point end = map_point(arc->finalPoint(), map);
    for (Geom::Point p : {centre, u, v, end}) {
      if (!acceptable(p, limit)) return false;
      ctrl.push_back(p);
    }
    piece.kind = Piece::Kind::arc;
    piece.count = 4;
    piece.start_angle = arc->initialAngle().radians();
    piece.sweep = arc->sweepAngle();
    piece.chords =
        std::max(1.0, std::ceil(std::fabs(piece.sweep) * std::sqrt(largest_stretch(u, v) / (8 * tolerance))));
  } else if (const auto* bez = dynamic_cast<const Geom::BezierCurve*>(&curve)) {
    const std::size_t count = bez->order() + 1;
    for (std::size_t k = 0; k < count; ++k) {
      const Geom::Point p = map_point(bez->controlPoint(k), map);
      if (!acceptable(p, limit)) return false;
      ctrl.push_back(p);
    }
    piece.kind = Piece::Kind::bezier;
    piece.count = count;
    double second = 0;
    for (std::size_t k = 0; k + 2 < ctrl.size(); ++k) {
      second = std::max(second, Geom::L2(ctrl[k] - 2 * ctrl[k + 1] + ctrl[k + 2]));
    }
    const double order = static_cast<double>(count - 1);
    piece.chords = bezier_chord_count(order * (order - 1) * second, tolerance);
  } else {
    // A chord-like arc (a zero radius) is the straight line SVG asks for.
    const Geom::Point end = map_point(curve.finalPoint(), map);
    if (!acceptable(end, limit)) return false;
    ctrl.push_back(map_point(curve.initialPoint(), map));
    ctrl.push_back(end);
    piece.kind = Piece::Kind::bezier;
    piece.count = 2;
    piece.line = true;
  }
  return true;
}

}  // namespace

std::string point_budget_refusal(std::size_t max_points) {
  return "the curves need more than " + text::shortest(static_cast<double>(max_points)) +
         " points to stay within the flattening tolerance";
}

std::string coordinate_refusal(double limit) {
  return "a coordinate is not a finite number or lies beyond " + text::shortest(limit) + " units";
}

double bezier_chord_count(double max_second_derivative, double tolerance) {
  if (!(max_second_derivative > 0)) return 1;
  return std::max(1.0, std::ceil(std::sqrt(max_second_derivative / (8 * tolerance))));
}

bool CurveSource::Visitor::line(Geom::Point from, Geom::Point to) { return curve(Geom::LineSegment(from, to)); }

bool PathVectorCurves::walk(Visitor& visitor) const {
  for (const Geom::Path& path : *paths_) {
    if (!visitor.start(path.initialPoint())) return false;
    for (std::size_t i = 0; i < path.size_open(); ++i) {
      if (!visitor.curve(path[i])) return false;
    }
    if (!visitor.end(path.closed())) return false;
  }
  return true;
}

Status flatten_paths(const Geom::PathVector& paths, const Geom::Affine& map, double tolerance, FlattenBudget& budget,
                     FlattenSink& sink) {
  return flatten_curves(PathVectorCurves(paths), map, tolerance, budget, sink);
}

namespace {

// First walk: maps and checks every point and counts the elements, so that
// refused curves have fed nothing.
class CountingWalk final : public CurveSource::Visitor {
 public:
  CountingWalk(const Geom::Affine& map, double tolerance, const FlattenBudget& budget)
      : map_(map),
        tolerance_(tolerance),
        limit_(budget.max_coordinate),
        max_points_(budget.max_points),
        allowed_(static_cast<double>(budget.max_points - std::min(budget.points_used, budget.max_points))) {}

  bool start(Geom::Point initial) override {
    if (!acceptable(map_point(initial, map_), limit_)) return refuse(coordinate_refusal(limit_));
    before_ = needed_;
    needed_ += 1;
    return true;
  }
  bool curve(const Geom::Curve& curve) override {
    if (!describe(curve, map_, tolerance_, limit_, ctrl_, piece_)) return refuse(coordinate_refusal(limit_));
    if (!piece_.line && !(needed_ + piece_.chords <= allowed_)) return refuse(point_budget_refusal(max_points_));
    needed_ += piece_.chords;
    return true;
  }
  // As describe() reads a line: only its end is new, and it counts at its path's end.
  bool line(Geom::Point, Geom::Point to) override {
    if (!acceptable(map_point(to, map_), limit_)) return refuse(coordinate_refusal(limit_));
    needed_ += 1;
    return true;
  }
  bool end(bool) override {
    if (!(needed_ <= allowed_)) return refuse(point_budget_refusal(max_points_));
    path_points.push_back(static_cast<std::size_t>(needed_ - before_));
    return true;
  }

  std::optional<std::string> refusal;
  std::vector<std::size_t> path_points;  // elements of each path, for the sink to make room
  std::size_t needed() const { return static_cast<std::size_t>(needed_); }

 private:
  bool refuse(std::string why) {
    refusal = std::move(why);
    return false;
  }
  const Geom::Affine& map_;
  double tolerance_, limit_;
  std::size_t max_points_;
  double allowed_;
  double needed_ = 0, before_ = 0;
  std::vector<Geom::Point> ctrl_;
  Piece piece_;
};

// Second walk: emits, describing each curve again exactly as the first did.
class EmittingWalk final : public CurveSource::Visitor {
 public:
  EmittingWalk(const Geom::Affine& map, double tolerance, double limit, const std::vector<std::size_t>& path_points,
               FlattenSink& sink)
      : map_(map), tolerance_(tolerance), limit_(limit), path_points_(path_points), sink_(sink) {}

  bool start(Geom::Point initial) override {
    sink_.move_to(to_point(map_point(initial, map_)));
    CARVOLANE_INVARIANT(next_ < path_points_.size());
    sink_.expect(path_points_[next_++]);
    return true;
  }
  bool curve(const Geom::Curve& curve) override {
    const bool described = describe(curve, map_, tolerance_, limit_, ctrl_, piece_);
    CARVOLANE_INVARIANT(described);
    const Geom::Point* p = ctrl_.data();
    const std::size_t chords = static_cast<std::size_t>(piece_.chords);
    const double n = piece_.chords;
    for (std::size_t k = 1; k < chords; ++k) {
      const double t = static_cast<double>(k) / n;
      if (piece_.kind == Piece::Kind::arc) {
        const double a = piece_.start_angle + piece_.sweep * t;
        sink_.line_to(to_point(p[0] + std::cos(a) * p[1] + std::sin(a) * p[2]));
      } else {
        sink_.line_to(to_point(bezier_at(p, piece_.count, t, scratch_)));
      }
    }
    sink_.line_to(to_point(piece_.kind == Piece::Kind::arc ? p[3] : p[piece_.count - 1]));
    return true;
  }
  bool line(Geom::Point, Geom::Point to) override {
    const Geom::Point end = map_point(to, map_);
    CARVOLANE_INVARIANT(acceptable(end, limit_));
    sink_.line_to(to_point(end));
    return true;
  }
  bool end(bool closed) override {
    if (closed) sink_.close();
    return true;
  }

 private:
  const Geom::Affine& map_;
  double tolerance_, limit_;
  const std::vector<std::size_t>& path_points_;
  FlattenSink& sink_;
  std::size_t next_ = 0;
  std::vector<Geom::Point> ctrl_, scratch_;
  Piece piece_;
};

}  // namespace

Status flatten_curves(const CurveSource& curves, const Geom::Affine& map, double tolerance, FlattenBudget& budget,
                      FlattenSink& sink) {
  CARVOLANE_INVARIANT(std::isfinite(tolerance) && tolerance > 0);
  CountingWalk counting(map, tolerance, budget);
  if (!curves.walk(counting)) {
    CARVOLANE_INVARIANT(counting.refusal.has_value());
    return fail(*counting.refusal);
  }
  budget.points_used += counting.needed();
  EmittingWalk emitting(map, tolerance, budget.max_coordinate, counting.path_points, sink);
  const bool walked = curves.walk(emitting);
  CARVOLANE_INVARIANT(walked);
  return ok_status();
}

}  // namespace carvolane::curves
