/*
 * Generates borders, meander bands and free accents, and maps each kind name to its generator. The
 * shapes are laid out around the origin in millimetres, because the compiler scales, rotates and
 * moves them afterwards. Border corners and large beads share one construction: equal arc pieces,
 * each a cubic with tangent handles, their number growing with the sixth root of the radius.
 */
#include "design/sketch_design/accent_path.hpp"
#include "design/sketch_design/generators.hpp"

#include <algorithm>
#include <cmath>

#include "common/math_constants.hpp"

namespace carvolane::sketch {

namespace {

constexpr double kTolerance = 0.01;  // mm, for circles and corners
constexpr double kMaxBeadsPerSide = 128;

// A circular arc from angle `from` turning by `sweep` in the direction of
// increasing angle, in as many equal cubic pieces as keep it within the
// tolerance.
void append_corner(PathBuilder& b, Point centre, double r, double from, double sweep) {
  // The first term is the piece count for a full circle, scaled to the share swept. The floor sits
  // just under 4 so that rounding cannot push a small quarter turn from one piece to two. At r =
  // 10 a quarter takes one piece; at r = 100 the count is about 4.73 per circle, so a quarter
  // takes two.
  const double pieces = std::ceil(std::max(std::pow(1.1163 * r / kTolerance, 1.0 / 6.0), 3.999999) * sweep / (2 * kPi));
  const int n = std::max(1, static_cast<int>(pieces));
  const double phi = sweep / n;
  const double arm = 4.0 / 3.0 * std::tan(phi / 4) * r;
  for (int k = 0; k < n; ++k) {
    const double a0 = from + k * phi, a1 = a0 + phi;
    // p0 is never emitted, so the path must already stand at the arc's start when this is called.
    const Point p0 = centre + polar(r, a0), p1 = centre + polar(r, a1);
    b.cubic(p0 + arm * Point(-std::sin(a0), std::cos(a0)), p1 - arm * Point(-std::sin(a1), std::cos(a1)), p1);
  }
}

SketchPath bead(Point c, double r) {
  PathBuilder b;
  const double x = c[Geom::X], y = c[Geom::Y];
  b.move({x + r, y});
  // Four cubics with this fixed handle stay within the tolerance up to a radius of about 51 mm.
  // Beyond that the count is computed: r = 60 gives five pieces.
  if (r / kTolerance < 5099.959200326397) {
    const double a = 0.551915024494 * r;
    b.cubic({x + r, y + a}, {x + a, y + r}, {x, y + r});
    b.cubic({x - a, y + r}, {x - r, y + a}, {x - r, y});
    b.cubic({x - r, y - a}, {x - a, y - r}, {x, y - r});
    b.cubic({x + a, y - r}, {x + r, y - a}, {x + r, y});
  } else {
    const int n = static_cast<int>(std::ceil(std::pow(1.1163 * r / kTolerance, 1.0 / 6.0)));
    const double phi = 2 * kPi / n;
    const double arm = 4.0 / 3.0 * std::tan(kPi / (2 * n)) * r;
    for (int k = 0; k < n; ++k) {
      const double a0 = k * phi, a1 = (k + 1) * phi;
      const Point p0 = c + polar(r, a0), p1 = c + polar(r, a1);
      b.cubic(p0 + arm * Point(-std::sin(a0), std::cos(a0)), p1 - arm * Point(-std::sin(a1), std::cos(a1)), p1);
    }
  }
  b.close();
  return b.take();
}

}  // namespace

Result<SketchPaths> generate_border(const GeneratorInput& in) {
  const double w = in.width, h = in.height;
  const double m = in["inset"] * in.unit, rr = in["radius"] * in.unit;
  const double br = in["size"] * in.unit * 0.5, bp = in["spacing"] * in.unit;
  const double x0 = m - w / 2, x1 = w / 2 - m, y0 = m - h / 2, y1 = h / 2 - m;
  // The radius stops at half the shorter inner side, where two corners meet. On a 200 by 100
  // canvas with a 10 mm inset the limit is 40 mm.
  const double r = std::min(rr, std::min(w - 2 * m, h - 2 * m) * 0.5);
  SketchPaths out;
  PathBuilder frame;
  // Runs clockwise on the drawing from the left edge; each line ends exactly where the next
  // corner's start angle begins.
  frame.move({x0, y0 + r});
  append_corner(frame, {x0 + r, y0 + r}, r, kPi, kPi / 2);
  frame.line({x1 - r, y0});
  append_corner(frame, {x1 - r, y0 + r}, r, 3 * kPi / 2, kPi / 2);
  frame.line({x1, y1 - r});
  append_corner(frame, {x1 - r, y1 - r}, r, 0, kPi / 2);
  frame.line({x0 + r, y1});
  append_corner(frame, {x0 + r, y1 - r}, r, kPi / 2, kPi / 2);
  frame.close();
  out.push_back(frame.take());
  if (in["ornaments"] != 1) return out;

  // Bead centres lie two bead radii inside the frame, leaving a gap of one radius between bead and
  // line.
  const double dx = (w / 2 - m) - 2 * br, dy = (h / 2 - m) - 2 * br;
  for (const bool horizontal : {true, false}) {
    const double usable = (horizontal ? w - 2 * m : h - 2 * m) - 2 * r;
    const double count = std::max(std::floor(usable / bp), 0.0);
    // Tested while still a double, so a huge or infinite quotient from a tiny spacing is refused
    // before the conversion to unsigned.
    if (count > kMaxBeadsPerSide) return fail("Border is too dense.");
    const auto c = static_cast<unsigned>(count);
    for (unsigned j = 0; j < c; ++j) {
      // Centres the row: 100 mm usable at 12 mm spacing gives 8 beads, from -42 to 42.
      const double t = bp * (j - (c - 1.0) / 2);
      if (horizontal) {
        out.push_back(bead({t, -dy}, br));
        out.push_back(bead({t, dy}, br));
      } else {
        out.push_back(bead({-dx, t}, br));
        out.push_back(bead({dx, t}, br));
      }
    }
  }
  return out;
}

Result<SketchPaths> generate_meander(const GeneratorInput& in) {
  const auto n = static_cast<unsigned>(in["cycles"]);
  const auto folds = static_cast<unsigned>(in["turns"]);
  const double length = in["length"] * in.unit, band = in["height"] * in.unit;
  // The ribbon stays cuttable however small the canvas.
  const double th = std::max(in["thickness"] * in.unit, 0.5);
  const double cw = length / n, hc = cw * 0.5, hl = length * 0.5, hh = band * 0.5, t2 = 2 * th;
  SketchPaths out;
  for (unsigned i = 0; i < n; ++i) {
    const double cx = (i + 0.5) * cw - hl;
    for (unsigned k = 0; k < folds; ++k) {
      const double a = k * th * 1.5;
      // Each fold shrinks by 1.5 thicknesses, but never below two, so the inner edge one thickness
      // further in stays clear of the centre. With a half width of 15 and a thickness of 2, the
      // folds go 15, 12, 9, 6, then stay at 4.
      const double hx = std::max(hc - a, t2), hy = std::max(hh - a, t2);
      PathBuilder b;
      b.move({cx - hx, -hy});
      b.line({cx + hx, -hy});
      b.line({cx + hx, hy});
      b.line({cx - hx + th, hy});
      b.line({cx - hx + th, th - hy});
      b.line({cx + hx - th, th - hy});
      b.line({cx + hx - th, hy - th});
      b.line({cx - hx, hy - th});
      b.close();
      out.push_back(b.take());
    }
  }
  return out;
}

Result<SketchPaths> generate_accent(const GeneratorInput& in) {
  if (in.paths.empty() || in.paths.size() > 32) return fail("Use 1\u201332 accent paths.");
  SketchPaths out;
  for (const std::string& data : in.paths) {
    Result<SketchPath> path = read_accent_path(data);
    if (!path) return path.failure();
    // Accent text is in canvas coordinates from the top-left corner, while placement expects the
    // origin at the centre. On a 200 by 100 canvas the point (100, 50) becomes (0, 0).
    translate(*path, {-in.width / 2, -in.height / 2});
    out.push_back(std::move(*path));
  }
  return out;
}

// A new kind must be listed here; the compiler reports a null result as an unsupported pattern
// family.
Generator find_generator(std::string_view kind) {
  struct Entry {
    std::string_view kind;
    Generator generator;
  };
  static constexpr Entry kGenerators[] = {
      {"radial", generate_radial},     {"border", generate_border},   {"repeat", generate_repeat},
      {"accent", generate_accent},     {"star", generate_star},       {"tracery", generate_tracery},
      {"spiral", generate_spiral},     {"kumiko", generate_kumiko},   {"celticknot", generate_celtic_knot},
      {"palmette", generate_palmette}, {"meander", generate_meander}, {"seigaiha", generate_seigaiha},
      {"girih", generate_girih},
  };
  for (const Entry& e : kGenerators)
    if (e.kind == kind) return e.generator;
  return nullptr;
}

}  // namespace carvolane::sketch
