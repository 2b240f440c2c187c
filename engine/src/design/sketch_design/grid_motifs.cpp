/*
 * Repeats one figure over a grid centred on the origin, row by row, with every outline a closed
 * path of its own. Grid turns row and column numbers into cell centres, and each generator draws
 * its figure around them. Sizes and spacing are fractions of the smaller canvas side, and the two
 * are independent, so figures may overlap.
 */
#include "design/sketch_design/generators.hpp"

#include <algorithm>
#include <cmath>

#include "common/math_constants.hpp"

namespace carvolane::sketch {

namespace {

struct Grid {
  unsigned rows, columns;
  double pitch;
  double column_offset() const { return (columns - 1) * 0.5; }
  double row_offset() const { return (rows - 1) * 0.5; }
  // i counts rows downward and j columns to the right. Three columns at a pitch of 20 lie at x =
  // -20, 0 and 20.
  Point base(unsigned i, unsigned j) const { return {(j - column_offset()) * pitch, (i - row_offset()) * pitch}; }
};

Grid grid_of(const GeneratorInput& in) {
  return {static_cast<unsigned>(in["rows"]), static_cast<unsigned>(in["columns"]), in["spacing"] * in.unit};
}

}  // namespace

Result<SketchPaths> generate_repeat(const GeneratorInput& in) {
  const Grid g = grid_of(in);
  const double hs = in["size"] * in.unit * 0.5, q = hs * 0.5;
  // The offset is split between even and odd rows so the pattern stays centred. A stagger of 1 at
  // pitch 20 moves them by -5 and 5, half a pitch apart. A single row has nothing to be offset
  // against and stays put.
  const double stagger = g.rows >= 2 ? in["stagger"] * g.pitch * 0.5 : 0.0;
  SketchPaths out;
  for (unsigned i = 0; i < g.rows; ++i) {
    const double shift = i % 2 == 0 ? -0.5 * stagger : 0.5 * stagger;
    for (unsigned j = 0; j < g.columns; ++j) {
      const double x = g.base(i, j)[Geom::X] + shift, y = g.base(i, j)[Geom::Y];
      PathBuilder b;
      b.move({x, y - hs});
      // The handles reach hs sideways, but the curve itself only 0.75 hs, so the leaf is 2 hs tall
      // and 1.5 hs wide.
      b.cubic({x + hs, y - q}, {x + hs, y + q}, {x, y + hs});
      b.cubic({x - hs, y + q}, {x - hs, y - q}, {x, y - hs});
      b.close();
      out.push_back(b.take());
    }
  }
  return out;
}

Result<SketchPaths> generate_kumiko(const GeneratorInput& in) {
  const Grid g = grid_of(in);
  const double hs = in["size"] * in.unit * 0.5;
  const double style = in["style"];
  const auto corner = [](int k) { return (k * 2 * kPi) / 6; };
  SketchPaths out;
  for (unsigned i = 0; i < g.rows; ++i)
    for (unsigned j = 0; j < g.columns; ++j) {
      const Point c = g.base(i, j);
      const double x = c[Geom::X], y = c[Geom::Y];
      if (style == 0) {
        PathBuilder b;
        b.move({x, y - hs});
        b.line({x + 0.7 * hs, y});
        b.line({x, y + hs});
        b.line({x - 0.7 * hs, y});
        b.close();
        out.push_back(b.take());
      } else if (style == 1) {
        PathBuilder b;
        for (int k = 0; k < 6; ++k) {
          const Point p = c + hs * Point(std::cos(corner(k)), std::sin(corner(k)));
          if (k == 0) b.move(p);
          else b.line(p);
        }
        b.close();
        out.push_back(b.take());
      } else {
        // Any style other than 0 or 1 lands here. Each triangle runs from the centre to a corner
        // and back by a point at half the radius, 30 degrees further on, so the six form a
        // pinwheel. For k = 5, corner(6) is the full turn.
        for (int k = 0; k < 6; ++k) {
          const double beta = (corner(k) + corner(k + 1)) * 0.5;
          PathBuilder b;
          b.move(c);
          b.line(c + hs * Point(std::cos(corner(k)), std::sin(corner(k))));
          b.line(c + hs * 0.5 * Point(std::cos(beta), std::sin(beta)));
          b.close();
          out.push_back(b.take());
        }
      }
    }
  return out;
}

Result<SketchPaths> generate_seigaiha(const GeneratorInput& in) {
  const Grid g = grid_of(in);
  const auto rings = static_cast<unsigned>(in["rings"]);
  const double big_r = in["size"] * in.unit * 0.5;
  const double hp = g.pitch * 0.5, qp = g.pitch * 0.25;
  // A band is 0.4 of the distance between rings: an outer radius of 30 with three rings gives
  // radii 10, 20 and 30 and bands 4 mm wide.
  const double band = big_r / (rings * 2.5);
  // The handle factor of a quarter circle drawn as one cubic.
  constexpr double kappa = 0.552;
  SketchPaths out;
  for (unsigned i = 0; i < g.rows; ++i) {
    const double shift = i % 2 == 0 ? 0.0 : hp;
    for (unsigned j = 0; j < g.columns; ++j) {
      // Odd rows move half a pitch; taking a quarter off every row balances this, so at pitch 20
      // the rows sit at -5 and 5.
      const double x = (j - g.column_offset()) * g.pitch + shift - qp;
      const double y = (i - g.row_offset()) * g.pitch;
      for (unsigned k = 1; k <= rings; ++k) {
        const double r = (k * big_r) / rings;
        const double ri = std::max(r - band, 0.4 * r);
        PathBuilder b;
        // Goes over the outer arch from left to right, steps inward and returns along the inner
        // arch; close() draws the left foot.
        b.move({x - r, y});
        b.cubic({x - r, y - kappa * r}, {x - kappa * r, y - r}, {x, y - r});
        b.cubic({x + kappa * r, y - r}, {x + r, y - kappa * r}, {x + r, y});
        b.line({x + ri, y});
        b.cubic({x + ri, y - kappa * ri}, {x + kappa * ri, y - ri}, {x, y - ri});
        b.cubic({x - kappa * ri, y - ri}, {x - ri, y - kappa * ri}, {x - ri, y});
        b.close();
        out.push_back(b.take());
      }
    }
  }
  return out;
}

}  // namespace carvolane::sketch
