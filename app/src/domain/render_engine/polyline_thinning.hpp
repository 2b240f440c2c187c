#pragma once

// Fewer vertices for drawing a long polyline: a run of vertices is replaced by
// one chord when every vertex of the run lies within a tolerance of it. A
// design of millions of points shown at a screen's resolution would otherwise
// cost a mesh per point, far below what any pixel can show.

#include <cstddef>
#include <vector>

namespace carvolane::render {

class PolylineThinner {
 public:
  // `tolerance` is the largest distance a dropped vertex may have from the
  // chord that replaces it, in the units of the points.
  explicit PolylineThinner(double tolerance) : tolerance_(tolerance) {}

  // Starts a polyline at (x, y); the previous one is finished first.
  void start(double x, double y);
  void add(double x, double y);
  // Emits the pending chord; the kept vertices are in `points()` (x, y pairs).
  void finish();

  const std::vector<double>& points() const { return points_; }
  void clear() { points_.clear(); }
  // Forgets the kept vertices but the last, once the caller has taken them:
  // a path of millions of vertices is then never held whole. The thinning
  // goes on as if nothing was forgotten.
  void keepOnlyLast() {
    if (points_.size() > 2) points_.erase(points_.begin(), points_.end() - 2);
  }

 private:
  void keep(double x, double y);
  void open(double x, double y);

  double tolerance_;
  std::vector<double> points_;
  bool open_ = false;
  // The last kept vertex, the candidate end of the chord from it, and the
  // window of directions a chord may take, as its two bounding unit vectors.
  double anchorX_ = 0, anchorY_ = 0, endX_ = 0, endY_ = 0;
  bool haveEnd_ = false, haveWindow_ = false;
  double lowX_ = 0, lowY_ = 0, highX_ = 0, highY_ = 0, farthest_ = 0;
};

}  // namespace carvolane::render
