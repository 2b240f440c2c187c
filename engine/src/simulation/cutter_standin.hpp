/*
 * Describes a milling cutter as a height profile: how far its cutting surface sits above the tip
 * at a given distance from the axis. build_cutter turns a tool's settings into a kind number and a
 * parameter list, and the profile is computed from these on each call. Only the tapered ball is
 * validated on the way and can make the build fail. Lengths keep the tool's units, and angles stay
 * in degrees until a tangent, sine or cosine is taken.
 */
#pragma once

// Stand-in for the geometry kernel's cutter model (same names and meaning),
// used only while the kernel's header is not yet in this tree.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane {

class CutterShape {
 public:
  virtual ~CutterShape() = default;
  virtual double height_at_radius(double r) const = 0;
  virtual std::uint8_t kind() const = 0;
  virtual std::vector<double> params() const = 0;
  virtual double radius() const = 0;
};

inline constexpr double kDegreesToRadians = 0.017453292519943295;

namespace standin {

class Shape final : public CutterShape {
 public:
  Shape(std::uint8_t kind, std::vector<double> params) : kind_(kind), params_(std::move(params)) {}
  double height_at_radius(double r) const override {
    const double inf = std::numeric_limits<double>::infinity();
    const double d = params_[0];
    // The rim itself still has a height: with d = 6, r = 3 is on the cutter and anything beyond is
    // infinitely high, so it can't touch the stock. This also keeps the root in case 1 from going
    // negative.
    if (r > d / 2) return inf;
    switch (kind_) {
      case 0: return 0;
      case 1: { const double R = d / 2; return R - std::sqrt(R * R - r * r); }
      // The stored angle is the full tip angle, hence the halving: at 90 degrees, r = 2 gives a
      // height of 2.
      case 2: return r / std::tan(params_[1] / 2 * kDegreesToRadians);
      case 3: return r <= params_[2] / 2 ? 0 : (r - params_[2] / 2) / std::tan(params_[1] / 2 * kDegreesToRadians);
      case 4: {
        const double cr = params_[1], f = d / 2 - cr;
        // Flat out to f, then a quarter round: d = 10 and cr = 2 give f = 3, so r = 4 stands at 2
        // - sqrt(3), about 0.27.
        return r <= f ? 0 : cr - std::sqrt(cr * cr - (r - f) * (r - f));
      }
      default: {
        const double a = params_[1], th = params_[2] * kDegreesToRadians;
        // Ball and cone meet at r = a cos(th), where both give a (1 - sin(th)), so the profile has
        // no step. Here th is measured from the axis to one side and is not halved.
        if (r <= a * std::cos(th)) return a - std::sqrt(std::max(a * a - r * r, 0.0));
        return (r - a * std::cos(th)) / std::tan(th) + a * (1 - std::sin(th));
      }
    }
  }
  std::uint8_t kind() const override { return kind_; }
  std::vector<double> params() const override { return params_; }
  double radius() const override { return params_[0] / 2; }

 private:
  std::uint8_t kind_;
  // The cutting diameter comes first for every kind; the order of the rest must match between
  // build_cutter and height_at_radius.
  std::vector<double> params_;
};

}  // namespace standin

struct Cutter {
  std::optional<double> flute_length;
  std::optional<double> shank_diameter;
  std::optional<double> max_cut_diameter;
  std::shared_ptr<const CutterShape> shape;
  double radius = 0.0;
  double radius_squared = 0.0;
};

struct TaperedBallValues {
  double diameter = 0;
  double tip_radius = 0;
  double side_angle = 0;
};

inline Result<TaperedBallValues> validate_tapered_ball(const Tool& tool) {
  if (!tool.cornerRadius) return fail("Set the tapered ball tip radius");
  if (!tool.angle) return fail("Set the tapered ball side angle");
  const double a = *tool.cornerRadius, th = *tool.angle, d = tool.diameter;
  auto pos = [](double v) { return std::isfinite(v) && v > 0; };
  // Written as a negated conjunction so that a NaN, which fails every comparison, is refused too.
  if (!(pos(a) && 2 * a <= d && pos(th) && th < 45 && pos(d)))
    return fail("Tapered ball requires a positive tip radius within its cutting diameter and side angle between 0 and 45 degrees");
  return TaperedBallValues{d, a, th};
}

inline Result<Cutter> build_cutter(const Tool& tool) {
  const double d = tool.diameter;
  std::shared_ptr<const CutterShape> shape;
  switch (tool.toolType) {
    case ToolType::flat: shape = std::make_shared<standin::Shape>(0, std::vector<double>{d}); break;
    case ToolType::ballNose: shape = std::make_shared<standin::Shape>(1, std::vector<double>{d}); break;
    case ToolType::vBit: shape = std::make_shared<standin::Shape>(2, std::vector<double>{d, tool.angle.value_or(90)}); break;
    case ToolType::chamfer:
      shape = std::make_shared<standin::Shape>(3, std::vector<double>{d, tool.angle.value_or(90), tool.flatDiameter.value_or(0)});
      break;
    case ToolType::bullNose: shape = std::make_shared<standin::Shape>(4, std::vector<double>{d, tool.cornerRadius.value_or(d / 4)}); break;
    case ToolType::taperedBallNose: {
      auto v = validate_tapered_ball(tool);
      if (!v) return v.failure();
      shape = std::make_shared<standin::Shape>(5, std::vector<double>{v->diameter, v->tip_radius, v->side_angle});
      break;
    }
  }
  double radius = d / 2;
  if (tool.maxCutDiameter) {
    // The limit can only narrow the radius: d = 6 with a limit of 4 gives 2, with a limit of 10 it
    // stays 3. The shape keeps the full diameter, so its own radius() may be larger.
    const double m = std::min(d / 2, *tool.maxCutDiameter / 2);
    if (!std::isnan(m)) radius = m;
  }
  return Cutter{tool.fluteLength, tool.shaftDiameter, tool.maxCutDiameter, shape, radius, radius * radius};
}

}  // namespace carvolane
