#pragma once

// The geometric model of the tool in the spindle: the profile of its cutting
// surface through one interface per tool kind, its effective radius and its
// optional length and diameter limits. Immutable once built.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/math_constants.hpp"
#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane {

class CutterShape {
 public:
  virtual ~CutterShape() = default;
  // Height of the cutting surface above the tip at radial distance r; +inf beyond reach.
  virtual double height_at_radius(double r) const = 0;
  // The ToolType index of the shape.
  virtual std::uint8_t kind() const = 0;
  // The shape's defining values (diameter first).
  virtual std::vector<double> params() const = 0;
  // Half the diameter.
  virtual double radius() const = 0;
};

// One shape per tool kind; angles in degrees.
class FlatShape final : public CutterShape {
 public:
  explicit FlatShape(double diameter) : diameter_(diameter) {}
  double height_at_radius(double r) const override;
  std::uint8_t kind() const override { return 0; }
  std::vector<double> params() const override { return {diameter_}; }
  double radius() const override { return diameter_ / 2; }

 private:
  double diameter_;
};

class BallNoseShape final : public CutterShape {
 public:
  explicit BallNoseShape(double diameter) : diameter_(diameter) {}
  double height_at_radius(double r) const override;
  std::uint8_t kind() const override { return 1; }
  std::vector<double> params() const override { return {diameter_}; }
  double radius() const override { return diameter_ / 2; }

 private:
  double diameter_;
};

class VBitShape final : public CutterShape {
 public:
  VBitShape(double diameter, double included_angle) : diameter_(diameter), angle_(included_angle) {}
  double height_at_radius(double r) const override;
  std::uint8_t kind() const override { return 2; }
  std::vector<double> params() const override { return {diameter_, angle_}; }
  double radius() const override { return diameter_ / 2; }

 private:
  double diameter_;
  double angle_;
};

class ChamferShape final : public CutterShape {
 public:
  ChamferShape(double diameter, double included_angle, double tip_diameter)
      : diameter_(diameter), angle_(included_angle), tip_(tip_diameter) {}
  double height_at_radius(double r) const override;
  std::uint8_t kind() const override { return 3; }
  std::vector<double> params() const override { return {diameter_, angle_, tip_}; }
  double radius() const override { return diameter_ / 2; }

 private:
  double diameter_;
  double angle_;
  double tip_;
};

class BullNoseShape final : public CutterShape {
 public:
  BullNoseShape(double diameter, double corner_radius) : diameter_(diameter), corner_(corner_radius) {}
  double height_at_radius(double r) const override;
  std::uint8_t kind() const override { return 4; }
  std::vector<double> params() const override { return {diameter_, corner_}; }
  double radius() const override { return diameter_ / 2; }

 private:
  double diameter_;
  double corner_;
};

class TaperedBallShape final : public CutterShape {
 public:
  TaperedBallShape(double diameter, double tip_radius, double side_angle);
  double height_at_radius(double r) const override;
  std::uint8_t kind() const override { return 5; }
  std::vector<double> params() const override { return {diameter_, tip_, angle_}; }
  double radius() const override { return diameter_ / 2; }

 private:
  double diameter_;
  double tip_;
  double angle_;
  // The profile asks these for every texel a sweep reaches: worked out once.
  double ball_end_;  // radius where the ball meets the cone
  double tan_;
  double shoulder_;  // height of the cone's start above the tip
};

struct Cutter {
  std::optional<double> flute_length;
  std::optional<double> shank_diameter;
  std::optional<double> max_cut_diameter;
  std::shared_ptr<const CutterShape> shape;
  double radius = 0.0;  // D/2, limited to half the maximum cutting diameter
  double radius_squared = 0.0;
};

// The cutter of a tool; only a tapered ball nose with bad values is refused.
Result<Cutter> build_cutter(const Tool& tool);

}  // namespace carvolane
