/*
 * Holds an orthographic view as a target point, a zoom in pixels per world unit and a unit
 * quaternion, and turns user gestures into changes of these. The columns of the rotation matrix
 * are the screen's right, up and towards-the-viewer axes in world space, and fitting, panning and
 * zooming move the target along the first two. setOrientation only marks the matrix stale, and
 * rotationMatrix rebuilds it on the next read. Changes are announced through bump, which raises
 * the revision and may notify listeners; setOrientation and fitCentred leave that call to their
 * callers.
 */
#include "domain/render_engine/camera.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::render {

namespace {

// std::clamp passes NaN through, which the zoom rules rely on.
double clampZoom(double z) { return std::clamp(z, Camera::kMinZoom, Camera::kMaxZoom); }

}  // namespace

// The axis may have any length, as dividing by n scales it to one. A zero axis has no direction
// and gives the identity.
Quaternion Quaternion::axisAngle(double ax, double ay, double az, double angle) {
  const double n = std::sqrt(ax * ax + ay * ay + az * az);
  if (n == 0) return identity();
  const double s = std::sin(angle / 2) / n;
  return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

Quaternion Quaternion::normalized() const {
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n == 0) return identity();
  return {x / n, y / n, z / n, w / n};
}

// The product applies q first and then this rotation, an order that orbit and
// set3DDefaultOrientation depend on.
Quaternion Quaternion::operator*(const Quaternion& q) const {
  const Quaternion& p = *this;
  return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// Fills the matrix row by row and expects a unit quaternion; any other length would distort the
// axes.
void Quaternion::toRotationMatrix(std::array<double, 9>& out) const {
  out[0] = 1 - 2 * (y * y + z * z);
  out[1] = 2 * (x * y - w * z);
  out[2] = 2 * (x * z + w * y);
  out[3] = 2 * (x * y + w * z);
  out[4] = 1 - 2 * (x * x + z * z);
  out[5] = 2 * (y * z - w * x);
  out[6] = 2 * (x * z - w * y);
  out[7] = 2 * (y * z + w * x);
  out[8] = 1 - 2 * (x * x + y * y);
}

void Camera::bump(bool notify) {
  ++revision_;
  if (notify) notifyListeners();
}

void Camera::setOrientation(const Quaternion& q) {
  orientation_ = q;
  rotationDirty_ = true;
}

// The result refers to the cached array, so its contents change at the first call after a new
// orientation.
const std::array<double, 9>& Camera::rotationMatrix() const {
  if (rotationDirty_) {
    orientation_.toRotationMatrix(rotation_);
    rotationDirty_ = false;
  }
  return rotation_;
}

// Does nothing until the viewport has a size. The orientation is reset before fitCentred because
// that reads the matrix, and the 1e-6 minimum keeps an empty box from causing a division by zero
// there.
void Camera::fitBounds(double minX, double minY, double maxX, double maxY, bool notify, double paddingPx) {
  if (viewportWidth_ <= 0 || viewportHeight_ <= 0) return;
  setOrientation(Quaternion::identity());
  fitCentred({(minX + maxX) / 2, (minY + maxY) / 2, 0}, std::max(maxX - minX, 1e-6) / 2,
             std::max(maxY - minY, 1e-6) / 2, paddingPx);
  bump(notify);
}

void Camera::fitStock(double minX, double minY, double maxX, double maxY, double thickness, bool threeD, bool notify,
                      double paddingPx) {
  if (!threeD) {
    fitBounds(minX, minY, maxX, maxY, notify, paddingPx);
    return;
  }
  if (viewportWidth_ <= 0 || viewportHeight_ <= 0) return;
  // Passes false so that listeners do not see the new orientation with the old zoom and target.
  // The revision still rises here and again at the end.
  set3DDefaultOrientation(false);
  // The stock reaches from z = 0 down to -depth, which puts its centre at -depth / 2. A negative,
  // infinite or NaN thickness counts as flat.
  const double depth = std::isfinite(thickness) ? std::max(thickness, 0.0) : 0.0;
  const std::array<double, 3> centre{(minX + maxX) / 2, (minY + maxY) / 2, -depth / 2};
  const std::array<double, 3> half{std::max(maxX - minX, 1e-6) / 2, std::max(maxY - minY, 1e-6) / 2, depth / 2};
  // A box's outline seen along any direction is symmetric about its centre,
  // so its half extents on the screen axes are sums over the three edges.
  const auto& r = rotationMatrix();
  double halfX = 0, halfY = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    halfX += std::abs(r[3 * i]) * half[i];
    halfY += std::abs(r[3 * i + 1]) * half[i];
  }
  fitCentred(centre, halfX, halfY, paddingPx);
  bump(notify);
}

void Camera::fitCentred(const std::array<double, 3>& centre, double halfX, double halfY, double paddingPx) {
  // Padding and inset do not add up; the larger one applies on each side.
  const double left = std::max(paddingPx, fitInsets_.left), right = std::max(paddingPx, fitInsets_.right);
  const double top = std::max(paddingPx, fitInsets_.top), bottom = std::max(paddingPx, fitInsets_.bottom);
  const double availableX = std::max(viewportWidth_ - left - right, 1.0);
  const double availableY = std::max(viewportHeight_ - top - bottom, 1.0);
  // The tighter direction decides. An 800 x 600 viewport with 50 px margins and half extents of
  // 100 and 50 gives 700 / 200 = 3.5 and 500 / 100 = 5, so 3.5 is taken, subject to the zoom
  // limits.
  const double z = clampZoom(std::min(availableX / (2 * halfX), availableY / (2 * halfY)));
  zoom_ = homeZoom_ = z;
  // The free area's centre lies off the viewport's by half the difference of
  // the margins; the target moves the other way along the screen axes.
  const double offsetX = (left - right) / 2 / z;
  const double offsetUp = (bottom - top) / 2 / z;
  const auto& r = rotationMatrix();
  // With margins of 200 left and 50 right at zoom 3, offsetX is 25, so the target moves 25 units
  // to the left and the content appears 75 px right of the viewport's centre.
  targetX_ = centre[0] - offsetX * r[0] - offsetUp * r[1];
  targetY_ = centre[1] - offsetX * r[3] - offsetUp * r[4];
  targetZ_ = centre[2] - offsetX * r[6] - offsetUp * r[7];
  isFitted_ = true;
}

void Camera::setZoom(double zoom) {
  const double clamped = clampZoom(zoom);
  if (clamped == zoom_ && !std::isnan(clamped)) return;
  zoom_ = clamped;
  bump(true);
}

void Camera::zoomAt(Vec2 p, double factor) {
  const double oldZoom = zoom_;
  const double newZoom = clampZoom(zoom_ * factor);
  if (newZoom == oldZoom) return;
  // Keeps the world point under p in place by shifting the target by the change in its distance
  // from the centre. A point 100 px right of the centre is 50 units away at zoom 2 and 25 at zoom
  // 4, so the target moves 25 to the right. Using the clamped zoom means nothing shifts at a
  // limit.
  const double sx = p.x - viewportWidth_ / 2;
  const double sy = -(p.y - viewportHeight_ / 2);
  const double dx = sx / oldZoom - sx / newZoom;
  const double dy = sy / oldZoom - sy / newZoom;
  const auto& r = rotationMatrix();
  targetX_ += dx * r[0] + dy * r[1];
  targetY_ += dx * r[3] + dy * r[4];
  targetZ_ += dx * r[6] + dy * r[7];
  zoom_ = newZoom;
  bump(true);
}

void Camera::pan(double dx, double dy) {
  // The target moves against the drag so that the content follows the pointer: 30 px to the right
  // at zoom 3 moves the target 10 units left. dy is negated because screen y points down.
  const double a = dx / zoom_;
  const double b = -dy / zoom_;
  const auto& r = rotationMatrix();
  targetX_ -= a * r[0] + b * r[1];
  targetY_ -= a * r[3] + b * r[4];
  targetZ_ -= a * r[6] + b * r[7];
  bump(true);
}

void Camera::orbit(double yaw, double pitch) {
  const auto& r = rotationMatrix();
  // Pitch turns about the screen's current right axis and yaw about the world's vertical axis,
  // with pitch applied first. Normalizing after each step stops rounding errors from building up
  // over many small drags.
  const Quaternion qPitch = Quaternion::axisAngle(r[0], r[3], r[6], pitch);
  const Quaternion qYaw = Quaternion::axisAngle(0, 0, 1, yaw);
  setOrientation(((qYaw * qPitch) * orientation_).normalized());
  bump(true);
}

void Camera::followPoint(double x, double y, double smoothing) {
  const double stepX = (x - targetX_) * smoothing;
  const double stepY = (y - targetY_) * smoothing;
  // Squared length of the step in pixels, so steps below half a pixel are dropped without a
  // redraw. At zoom 2 and smoothing 0.1, an offset of 2 units gives 0.4 px and is skipped, while 3
  // units gives 0.6 px and moves.
  const double screenSq = (stepX * stepX + stepY * stepY) * zoom_ * zoom_;
  if (screenSq < 0.25) return;  // NaN falls through and moves, as intended
  targetX_ += stepX;
  targetY_ += stepY;
  bump(true);
}

void Camera::focusOn(double x, double y) {
  if (viewportWidth_ <= 0 || viewportHeight_ <= 0) return;
  // Shows 60 world units along the shorter side of the viewport: 600 px gives zoom 10, if the
  // limits allow it.
  const double z = clampZoom(std::min(viewportWidth_, viewportHeight_) / 60);
  zoom_ = homeZoom_ = z;
  targetX_ = x;
  targetY_ = y;
  targetZ_ = 0;
  setOrientation(Quaternion::identity());
  isFitted_ = true;
  bump(true);
}

void Camera::set3DDefaultOrientation(bool notify) {
  // Tilts by 40 degrees about x first, then turns by -36 degrees about z. Target and zoom stay as
  // they are.
  setOrientation(
      (Quaternion::axisAngle(0, 0, 1, -0.6283185307179586) * Quaternion::axisAngle(1, 0, 0, 0.6981317007977318))
          .normalized());
  bump(notify);
}

void Camera::resetOrientation(bool notify) {
  setOrientation(Quaternion::identity());
  targetZ_ = 0;
  bump(notify);
}

// Uses the target and zoom but not the rotation, so the mapping holds for the unrotated top view.
// screenToWorld is its inverse under the same condition, and both return the origin while the
// viewport has no size.
Vec2 Camera::worldToScreen(Vec2 w) const {
  if (viewportWidth_ <= 0 || viewportHeight_ <= 0) return {0, 0};
  return {(w.x - targetX_) * zoom_ + viewportWidth_ / 2, -(w.y - targetY_) * zoom_ + viewportHeight_ / 2};
}

Vec2 Camera::screenToWorld(Vec2 s) const {
  if (viewportWidth_ <= 0 || viewportHeight_ <= 0) return {0, 0};
  return {(s.x - viewportWidth_ / 2) / zoom_ + targetX_, -(s.y - viewportHeight_ / 2) / zoom_ + targetY_};
}

void Camera::setViewport(double width, double height) {
  if (width == viewportWidth_ && height == viewportHeight_) return;
  viewportWidth_ = width;
  viewportHeight_ = height;
  // Raises the revision without notifying listeners. Zoom and target are kept, so a new fit has to
  // be requested separately.
  bump(false);
}

}  // namespace carvolane::render
