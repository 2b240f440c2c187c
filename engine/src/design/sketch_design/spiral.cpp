/*
 * Draws spiral ribbons, one closed path per arm, with the arms spread evenly around the origin.
 * For each arm, two Edge values describe the ribbon's sides over t from 0 to 1: the path follows
 * the outer one outwards, crosses the end, and returns along the inner one.
 */
#include "design/sketch_design/generators.hpp"

#include <algorithm>
#include <cmath>

#include "common/math_constants.hpp"

namespace carvolane::sketch {

namespace {

// One edge of a ribbon arm: an Archimedean spiral whose radius grows with
// `slope` over the sweep, held at `floor`; the tangent keeps the unclamped
// slope so the Bézier handles stay smooth where the floor takes over.
struct Edge {
  double phase, sweep, start, slope, floor;
  double radius(double t) const { return std::max(start + t * slope, floor); }
  Point at(double t) const { return polar(radius(t), phase + t * sweep); }
  // Derivative by t, not by angle, so the callers scale it by dt / 3 to get cubic handles.
  Point tangent(double t) const {
    const double a = phase + t * sweep, r = radius(t);
    return {slope * std::cos(a) - r * sweep * std::sin(a), slope * std::sin(a) + r * sweep * std::cos(a)};
  }
};

}  // namespace

Result<SketchPaths> generate_spiral(const GeneratorInput& in) {
  const double ri = in["inner"] * in.unit, ro = in["outer"] * in.unit;
  const auto turns = static_cast<unsigned>(in["turns"]);
  const auto arms = static_cast<unsigned>(in["arms"]);
  const double hw = in["width"] * in.unit * 0.5;
  if (ri >= ro) return fail("Inner radius must be smaller than outer radius.");
  const double sweep = turns * 2 * kPi;
  // The max keeps the division defined for tiny figures. A radius of 144 gives ceil(6.28) = 7,
  // which the clamp below raises to 16.
  const double steps = std::ceil(2 * kPi / std::pow(144 / std::max(ro + hw, 1.0), 0.25));
  const auto seg = static_cast<unsigned>(std::clamp(steps, 16.0, 64.0));
  const unsigned n = seg * turns;
  const double dt = 1.0 / n;
  SketchPaths out;
  for (unsigned arm = 0; arm < arms; ++arm) {
    const double phase = (arm * 2 * kPi) / arms;
    // Both edges start at ri and end at ro ± hw, so the ribbon widens from a point.
    const Edge outer{phase, sweep, ri, ro - ri + hw, 0.5 * ri};
    const Edge inner{phase, sweep, ri, ro - ri - hw, 0.2 * ri};
    PathBuilder b;
    b.move(outer.at(0));
    for (unsigned s = 0; s < n; ++s) {
      const double t0 = s * dt, t1 = (s + 1) * dt;
      b.cubic(outer.at(t0) + outer.tangent(t0) * dt / 3, outer.at(t1) - outer.tangent(t1) * dt / 3, outer.at(t1));
    }
    b.line(polar(std::max(ro - hw, 0.2 * ri), phase + sweep));
    // Counting down to 1 rather than 0 keeps the unsigned index from wrapping.
    for (unsigned s = n; s >= 1; --s) {
      const double t1 = s * dt, t0 = (s - 1) * dt;
      b.cubic(inner.at(t1) - inner.tangent(t1) * dt / 3, inner.at(t0) + inner.tangent(t0) * dt / 3, inner.at(t0));
    }
    b.close();
    out.push_back(b.take());
  }
  return out;
}

}  // namespace carvolane::sketch
