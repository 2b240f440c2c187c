#include "domain/render_engine/polyline_thinning.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::render {

void PolylineThinner::start(double x, double y) {
  finish();
  open_ = true;
  keep(x, y);
  open(x, y);
}

void PolylineThinner::keep(double x, double y) {
  points_.push_back(x);
  points_.push_back(y);
}

void PolylineThinner::open(double x, double y) {
  anchorX_ = x;
  anchorY_ = y;
  haveEnd_ = false;
  haveWindow_ = false;
  farthest_ = 0;
}

void PolylineThinner::add(double x, double y) {
  if (!open_) {
    start(x, y);
    return;
  }
  // A chord from the anchor may end at this vertex when its direction lies
  // inside every earlier vertex's sector (so each is within the tolerance of
  // the chord's line) and the path has not turned back past the tolerance
  // (so each lies beside the chord, not beyond its end). The sectors are kept
  // as their bounding unit directions, which costs a square root per vertex
  // where angles would cost three transcendental calls. Non-finite input
  // fails both tests and keeps its vertices.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const double dx = x - anchorX_, dy = y - anchorY_;
    const double distance = std::sqrt(dx * dx + dy * dy);
    bool fits = false;
    if (distance <= tolerance_) {
      fits = distance >= farthest_ - tolerance_;
    } else if (std::isfinite(distance) && distance >= farthest_ - tolerance_) {
      const double ux = dx / distance, uy = dy / distance;
      const double sine = tolerance_ / distance;
      const double cosine = std::sqrt(1 - sine * sine);
      // The sector's clockwise and counter-clockwise edges.
      const double cwX = ux * cosine + uy * sine, cwY = uy * cosine - ux * sine;
      const double ccwX = ux * cosine - uy * sine, ccwY = uy * cosine + ux * sine;
      if (!haveWindow_) {
        lowX_ = cwX;
        lowY_ = cwY;
        highX_ = ccwX;
        highY_ = ccwY;
        haveWindow_ = true;
        fits = true;
      } else if (lowX_ * uy - lowY_ * ux >= 0 && ux * highY_ - uy * highX_ >= 0 &&
                 ux * (lowX_ + highX_) + uy * (lowY_ + highY_) > 0) {
        if (lowX_ * cwY - lowY_ * cwX > 0) {
          lowX_ = cwX;
          lowY_ = cwY;
        }
        if (ccwX * highY_ - ccwY * highX_ > 0) {
          highX_ = ccwX;
          highY_ = ccwY;
        }
        fits = true;
      }
    }
    if (fits) {
      endX_ = x;
      endY_ = y;
      haveEnd_ = true;
      farthest_ = std::max(farthest_, distance);
      return;
    }
    if (!haveEnd_) break;
    // The chord ends at the previous vertex, which anchors the next one.
    keep(endX_, endY_);
    open(endX_, endY_);
  }
  // Even a chord straight to this vertex does not fit (it is not finite).
  keep(x, y);
  open(x, y);
}

void PolylineThinner::finish() {
  if (open_ && haveEnd_) keep(endX_, endY_);
  open_ = false;
  haveEnd_ = false;
}

}  // namespace carvolane::render
