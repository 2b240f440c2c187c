#include "domain/render_engine/polyline_thinning.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace carvolane::render {

namespace {

double wrapped(double angle) {
  while (angle > std::numbers::pi) angle -= 2 * std::numbers::pi;
  while (angle <= -std::numbers::pi) angle += 2 * std::numbers::pi;
  return angle;
}

}  // namespace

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
  // (so each lies beside the chord, not beyond its end). Non-finite input
  // fails both tests and keeps its vertices.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const double dx = x - anchorX_, dy = y - anchorY_;
    const double distance = std::hypot(dx, dy);
    bool fits = false;
    if (distance <= tolerance_) {
      fits = distance >= farthest_ - tolerance_;
    } else if (std::isfinite(distance) && distance >= farthest_ - tolerance_) {
      const double half = std::asin(std::min(tolerance_ / distance, 1.0));
      if (!haveWindow_) {
        baseAngle_ = std::atan2(dy, dx);
        low_ = -half;
        high_ = half;
        haveWindow_ = true;
        fits = true;
      } else {
        const double angle = wrapped(std::atan2(dy, dx) - baseAngle_);
        if (angle >= low_ && angle <= high_) {
          low_ = std::max(low_, angle - half);
          high_ = std::min(high_, angle + half);
          fits = true;
        }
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
