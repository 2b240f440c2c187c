#pragma once

// The view state of one preview viewport: the world point at its centre, the
// rotation of the view and the scale in logical pixels per millimetre. Every
// change advances `revision`; changes the user should see also notify.

#include <array>
#include <cstdint>

#include "domain/render_engine/observable.hpp"

namespace carvolane::render {

struct Vec2 {
  double x = 0;
  double y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Quaternion {
  double x = 0;
  double y = 0;
  double z = 0;
  double w = 1;

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  // Rotation by `angle` radians about the axis; identity for a zero axis.
  static Quaternion axisAngle(double ax, double ay, double az, double angle);
  Quaternion normalized() const;
  // Row-major matrix; its columns are the camera's right, up and depth axes.
  void toRotationMatrix(std::array<double, 9>& out) const;
  // Hamilton product; the rotation of p * q applies q first.
  Quaternion operator*(const Quaternion& q) const;
  // Component-wise; a NaN component makes two quaternions unequal.
  bool operator==(const Quaternion&) const = default;
};

// Screen margins (logical px) that panels floating over the viewport take.
struct ScreenInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenInsets&) const = default;
};

class Camera : public Observable {
 public:
  static constexpr double kMinZoom = 0.01;
  static constexpr double kMaxZoom = 1000;

  double targetX() const { return targetX_; }
  double targetY() const { return targetY_; }
  double targetZ() const { return targetZ_; }
  const Quaternion& orientation() const { return orientation_; }
  double zoom() const { return zoom_; }
  double homeZoom() const { return homeZoom_; }
  double viewportWidth() const { return viewportWidth_; }
  double viewportHeight() const { return viewportHeight_; }
  std::int64_t revision() const { return revision_; }
  bool isFitted() const { return isFitted_; }

  void fitBounds(double minX, double minY, double maxX, double maxY, bool notify = true, double paddingPx = 24);
  // Fits the stock as the view shows it: the rectangle from the top, or in 3D
  // the whole block (top at z 0, `thickness` deep) from the default 3D angle.
  void fitStock(double minX, double minY, double maxX, double maxY, double thickness, bool threeD, bool notify = true,
                double paddingPx = 24);
  // Every later fit keeps these margins clear as well as its padding, so a
  // fitted drawing never lies under a panel.
  void setFitInsets(const ScreenInsets& insets) { fitInsets_ = insets; }
  const ScreenInsets& fitInsets() const { return fitInsets_; }
  void setZoom(double zoom);
  void zoomAt(Vec2 screenPoint, double factor);
  void pan(double dx, double dy);
  void orbit(double yaw, double pitch);
  void followPoint(double x, double y, double smoothing = 0.25);
  void focusOn(double x, double y);
  void set3DDefaultOrientation(bool notify = true);
  void resetOrientation(bool notify = true);
  // Top-view mappings; both give (0, 0) while the viewport has no area.
  Vec2 worldToScreen(Vec2 world) const;
  Vec2 screenToWorld(Vec2 screen) const;
  const std::array<double, 9>& rotationMatrix() const;
  // A new size advances the revision without notifying: it happens while painting.
  void setViewport(double width, double height);

 private:
  void bump(bool notify);
  // Zoom and target that put a shape of `halfX` x `halfY` screen-axis half
  // extents (mm) around `centre` into the viewport less padding and insets.
  void fitCentred(const std::array<double, 3>& centre, double halfX, double halfY, double paddingPx);
  void setOrientation(const Quaternion& q);

  double targetX_ = 0, targetY_ = 0, targetZ_ = 0;
  Quaternion orientation_ = Quaternion::identity();
  double zoom_ = 1;
  double homeZoom_ = 1;
  double viewportWidth_ = 0, viewportHeight_ = 0;
  std::int64_t revision_ = 0;
  bool isFitted_ = false;
  ScreenInsets fitInsets_;
  mutable std::array<double, 9> rotation_{};
  mutable bool rotationDirty_ = true;
};

}  // namespace carvolane::render
