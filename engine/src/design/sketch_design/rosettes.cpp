/*
 * Builds figures with rotational symmetry around the origin: separate curved petals, a single
 * straight-edged star, or a star core with optional four-sided petals around it. Radii are scaled
 * by `in.unit` and checked for order first; the count then fixes the angular step that the loops
 * multiply by their index.
 */
#include "design/sketch_design/generators.hpp"

#include <cmath>

#include "common/math_constants.hpp"

namespace carvolane::sketch {

Result<SketchPaths> generate_radial(const GeneratorInput& in) {
  const double ri = in["inner"] * in.unit, ro = in["outer"] * in.unit;
  const auto n = static_cast<unsigned>(in["count"]);
  if (ri >= ro) return fail("Inner radius must be smaller than outer radius.");
  // Half the petal's angular width, as a share of its slot: 12 petals at width 0.65 give 30° *
  // 0.65 * 0.5 = 9.75°.
  const double h = (2 * kPi / n) * in["width"] * 0.5;
  const double rm = ri + (ro - ri) * 0.45;
  SketchPaths out;
  for (unsigned k = 0; k < n; ++k) {
    const double a = (k * 2 * kPi) / n;
    PathBuilder b;
    b.move(polar(ri, a));
    b.cubic(polar(rm, a - h), polar(ro, a - h), polar(ro, a));
    b.cubic(polar(ro, a + h), polar(rm, a + h), polar(ri, a));
    b.close();
    out.push_back(b.take());
  }
  return out;
}

Result<SketchPaths> generate_star(const GeneratorInput& in) {
  const double ri = in["inner"] * in.unit, ro = in["outer"] * in.unit;
  const auto n = static_cast<unsigned>(in["points"]);
  if (ri >= ro) return fail("Inner radius must be smaller than outer radius.");
  // Tips and notches alternate, so even indices take the outer radius and the first vertex is a
  // tip.
  const unsigned m = 2 * n;
  const double step = 2 * kPi / m;
  PathBuilder b;
  for (unsigned i = 0; i < m; ++i) {
    const Point p = polar(i % 2 == 0 ? ro : ri, -kPi / 2 + i * step);
    if (i == 0) b.move(p);
    else b.line(p);
  }
  b.close();
  return SketchPaths{b.take()};
}

Result<SketchPaths> generate_girih(const GeneratorInput& in) {
  const double rc = in["inner"] * in.unit, re = in["outer"] * in.unit;
  const auto n = static_cast<unsigned>(in["symmetry"]);
  const double hs = in["strap"] * in.unit * 0.5;
  if (rc >= re) return fail("Star core must be smaller than rosette envelope.");
  const double step = 2 * kPi / n, half = step * 0.5;
  SketchPaths out;
  PathBuilder star;
  for (unsigned i = 0; i < 2 * n; ++i) {
    const Point p = polar(i % 2 == 0 ? rc : 0.55 * rc, -kPi / 2 + i * half);
    if (i == 0) star.move(p);
    else star.line(p);
  }
  star.close();
  out.push_back(star.take());
  // The strap width has an effect only here, as the gap between core tips and petals.
  if (in["ring"] == 1) {
    // g trims both side corners: with symmetry 8 they sit at ±(22.5° - 6.75°) = ±15.75°, leaving
    // 13.5° between neighbouring petals.
    const double rm = rc + (re - rc) * 0.45, rs = rc + hs, g = 0.15 * step;
    for (unsigned k = 0; k < n; ++k) {
      const double t = k * step - kPi / 2;
      PathBuilder b;
      b.move(polar(rs, t));
      b.line(polar(rm, t + half - g));
      b.line(polar(re, t));
      b.line(polar(rm, t - half + g));
      b.close();
      out.push_back(b.take());
    }
  }
  return out;
}

}  // namespace carvolane::sketch
