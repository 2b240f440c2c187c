/*
 * Computes how high each kind of tool's cutting surface lies above its tip at a given distance
 * from the axis, and builds the cutter that carries this profile. The shapes keep the full
 * diameter, while the cutter's own radius can be smaller, so the two may differ. Only the tapered
 * ball nose has its values validated here; the other shapes use what they are given.
 */
#include "geometry/cutter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/tool_checks.hpp"

namespace carvolane {
namespace {

constexpr double kUnreached = std::numeric_limits<double>::infinity();

}  // namespace

double FlatShape::height_at_radius(double r) const { return r <= diameter_ / 2 ? 0.0 : kUnreached; }

double BallNoseShape::height_at_radius(double r) const {
  const double big_r = diameter_ / 2;
  // Written as a negation so that a NaN distance also counts as unreached.
  if (!(r <= big_r)) return kUnreached;
  // For a 6 mm ball at r = 1.8 this is 3 - 2.4 = 0.6.
  return big_r - std::sqrt(big_r * big_r - r * r);
}

double VBitShape::height_at_radius(double r) const {
  if (!(r <= diameter_ / 2)) return kUnreached;
  return r / std::tan(angle_ * kDegreesToRadians / 2);
}

double ChamferShape::height_at_radius(double r) const {
  if (r <= tip_ / 2) return 0.0;
  if (!(r <= diameter_ / 2)) return kUnreached;
  // The cone starts at the tip's edge: a 2 mm tip at 90 degrees gives a height of 2 at r = 3.
  return (r - tip_ / 2) / std::tan(angle_ * kDegreesToRadians / 2);
}

double BullNoseShape::height_at_radius(double r) const {
  // A 12 mm tool with a 2 mm corner is flat out to 4; at r = 5.2 the height is 2 - 1.6 = 0.4.
  const double flat = diameter_ / 2 - corner_;
  if (r <= flat) return 0.0;
  if (!(r <= diameter_ / 2)) return kUnreached;
  const double u = r - flat;
  return corner_ - std::sqrt(corner_ * corner_ - u * u);
}

// The ball gives way to the cone where their slopes agree, so the profile has no kink. A 1 mm tip
// radius with a 30 degree side angle meets the cone at radius 0.866 and height 0.5.
TaperedBallShape::TaperedBallShape(double diameter, double tip_radius, double side_angle)
    : diameter_(diameter),
      tip_(tip_radius),
      angle_(side_angle),
      ball_end_(tip_radius * std::cos(side_angle * kDegreesToRadians)),
      tan_(std::tan(side_angle * kDegreesToRadians)),
      shoulder_(tip_radius * (1 - std::sin(side_angle * kDegreesToRadians))) {}

double TaperedBallShape::height_at_radius(double r) const {
  if (r > diameter_ / 2) return kUnreached;
  // The max keeps rounding near the edge of the ball from passing a negative number to sqrt.
  if (r <= ball_end_) return tip_ - std::sqrt(std::max(tip_ * tip_ - r * r, 0.0));
  return (r - ball_end_) / tan_ + shoulder_;
}

Result<Cutter> build_cutter(const Tool& tool) {
  const double d = tool.diameter;
  std::shared_ptr<const CutterShape> shape;
  switch (tool.toolType) {
    case ToolType::flat: shape = std::make_shared<FlatShape>(d); break;
    case ToolType::ballNose: shape = std::make_shared<BallNoseShape>(d); break;
    case ToolType::vBit: shape = std::make_shared<VBitShape>(d, tool.angle.value_or(90.0)); break;
    case ToolType::chamfer:
      shape = std::make_shared<ChamferShape>(d, tool.angle.value_or(90.0), tool.flatDiameter.value_or(0.0));
      break;
    case ToolType::bullNose: shape = std::make_shared<BullNoseShape>(d, tool.cornerRadius.value_or(d / 4)); break;
    case ToolType::taperedBallNose: {
      auto values = validate_tapered_ball(tool);
      if (!values) return values.failure();
      shape = std::make_shared<TaperedBallShape>(values->diameter, values->tip_radius, values->side_angle);
      break;
    }
  }
  // Fails for a tool type outside the cases above, which would leave no shape.
  CARVOLANE_INVARIANT(shape != nullptr);
  Cutter cutter;
  cutter.radius = shape->radius();
  if (tool.maxCutDiameter) {
    // A 6 mm tool limited to a 4 mm cutting diameter gets radius 2; a limit above the diameter
    // changes nothing.
    const double capped = std::fmin(d / 2, *tool.maxCutDiameter / 2);
    // fmin ignores one NaN; only both being NaN leaves NaN, and then D/2 stays.
    if (!std::isnan(capped)) cutter.radius = capped;
  }
  // Must follow the cap, so that the square matches the final radius.
  cutter.radius_squared = cutter.radius * cutter.radius;
  cutter.flute_length = tool.fluteLength;
  cutter.shank_diameter = tool.shaftDiameter;
  cutter.max_cut_diameter = tool.maxCutDiameter;
  cutter.shape = std::move(shape);
  return cutter;
}

}  // namespace carvolane
