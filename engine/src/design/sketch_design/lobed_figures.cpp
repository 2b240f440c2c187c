/*
 * Builds closed outlines around the origin from named numeric inputs: one continuous lobed figure,
 * a fan of leaves, or a ring of curved bands. Each function scales its radii by `in.unit`, refuses
 * a radius pair in the wrong order before drawing, then places points with polar() and collects
 * them through a PathBuilder.
 */
#include "design/sketch_design/generators.hpp"

#include <algorithm>
#include <cmath>

#include "common/math_constants.hpp"

namespace carvolane::sketch {

Result<SketchPaths> generate_tracery(const GeneratorInput& in) {
  const double rc = in["inner"] * in.unit, rl = in["outer"] * in.unit;
  const auto n = static_cast<unsigned>(in["lobes"]);
  const double c = in["cusp"];
  if (rc >= rl) return fail("Cusp radius must be smaller than lobe radius.");
  const double step = 2 * kPi / n, half = step * 0.5;
  // Angle from the lobe's axis to its side handles; a larger cusp value pulls them towards the
  // axis. With 4 lobes and a cusp of 0.5, d = 0.75 * 45° = 33.75°.
  const double d = (1 - c * 0.5) * step * 0.5;
  const double rm = rc + (rl - rc) * 0.55;
  PathBuilder b;
  for (unsigned i = 0; i < n; ++i) {
    const double t = i * step - kPi / 2;
    // Each lobe ends at t + half, where the next begins, so a single move and close make one
    // outline.
    if (i == 0) b.move(polar(rc, t - half));
    b.cubic(polar(rm, t - d), polar(rl, t), polar(rl, t));
    b.cubic(polar(rm, t + d), polar(rc, t + half), polar(rc, t + half));
  }
  b.close();
  return SketchPaths{b.take()};
}

Result<SketchPaths> generate_palmette(const GeneratorInput& in) {
  const double rb = in["inner"] * in.unit, ra = in["outer"] * in.unit;
  const auto n = static_cast<unsigned>(in["leaves"]);
  const double spread = in["spread"] * kPi / 180;
  if (rb >= ra) return fail("Base radius must be smaller than apex radius.");
  const double half_spread = spread * 0.5;
  // Leaves stand on both ends of the fan: 7 over 140° are 140 / 6 = 23.3° apart. One leaf would
  // divide by zero.
  const double pitch = n >= 2 ? spread / (n - 1) : 0.0;
  const double w = spread / (2.0 * n) * in["width"] * 0.5, w2 = w * 0.5;
  const double start = -kPi / 2 - half_spread;
  SketchPaths out;
  for (unsigned i = 0; i < n; ++i) {
    const double t = i * pitch + start;
    // Leaves shorten linearly from the middle; the outermost reach 0.65 * ra.
    const double length = std::max(1 - 0.35 * std::min(std::abs(t + kPi / 2) / half_spread, 1.0), 0.4) * ra;
    const double rm = rb + (length - rb) * 0.5;
    PathBuilder b;
    b.move(polar(rb, t));
    b.cubic(polar(rm, t - w), polar(length, t - w2), polar(length, t));
    b.cubic(polar(length, t + w2), polar(rm, t + w), polar(rb, t));
    b.close();
    out.push_back(b.take());
  }
  return out;
}

Result<SketchPaths> generate_celtic_knot(const GeneratorInput& in) {
  const double r_outer = in["radius"] * in.unit, ri = in["inner"] * in.unit;
  const auto n = static_cast<unsigned>(in["lobes"]);
  const double hw = in["width"] * in.unit * 0.5;
  if (ri >= r_outer) return fail("Inner radius must be smaller than outer radius.");
  // A band spans 0.45 step each side of its axis, leaving 0.1 step to its neighbour, 9° for 4
  // lobes.
  const double step = 2 * kPi / n, a = 0.45 * step, b_ = 0.7 * a, c = 0.6 * a;
  // 0.1 mm keeps the inner corners off the centre whatever the canvas size.
  const double r1 = std::max(ri - hw, 0.1), r2 = ri + hw, r3 = r_outer - hw, r4 = r_outer + hw;
  SketchPaths out;
  for (unsigned k = 0; k < n; ++k) {
    const double t = k * step - kPi / 2;
    PathBuilder b;
    b.move(polar(r1, t - a));
    b.cubic(polar(r4, t - b_), polar(r4, t + b_), polar(r1, t + a));
    b.line(polar(r2, t + a));
    b.cubic(polar(r3, t + c), polar(r3, t - c), polar(r2, t - a));
    b.close();
    out.push_back(b.take());
  }
  return out;
}

}  // namespace carvolane::sketch
