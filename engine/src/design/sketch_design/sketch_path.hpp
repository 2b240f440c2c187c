#pragma once

// The paths the sketch generators emit: the elements of SVG path data kept as
// written (move, line, quadratic, cubic, close), so the compiler can count,
// bound and write them exactly as they were built.

#include <2geom/affine.h>
#include <2geom/point.h>
#include <2geom/rect.h>

#include <optional>
#include <string>
#include <vector>

namespace carvolane::sketch {

using Geom::Point;

struct Element {
  enum class Kind : unsigned char { move, line, quad, cubic, close };
  Kind kind = Kind::move;
  // move and line: p[0]; quad: control p[0], end p[1]; cubic: controls p[0]
  // and p[1], end p[2].
  Point p[3];
};

using SketchPath = std::vector<Element>;
using SketchPaths = std::vector<SketchPath>;

// Appends elements to one path.
class PathBuilder {
 public:
  void move(Point p) { path_.push_back({Element::Kind::move, {p, {}, {}}}); }
  void line(Point p) { path_.push_back({Element::Kind::line, {p, {}, {}}}); }
  void quad(Point c, Point p) { path_.push_back({Element::Kind::quad, {c, p, {}}}); }
  void cubic(Point c1, Point c2, Point p) { path_.push_back({Element::Kind::cubic, {c1, c2, p}}); }
  void close() { path_.push_back({Element::Kind::close, {}}); }
  SketchPath take() { return std::move(path_); }

 private:
  SketchPath path_;
};

// P(r, θ) = (r cos θ, r sin θ).
inline Point polar(double r, double theta) { return {r * std::cos(theta), r * std::sin(theta)}; }

void transform(SketchPath& path, const Geom::Affine& m);
void translate(SketchPath& path, Point by);

bool all_finite(const SketchPath& path);

// Whether a line or curve follows a start point.
bool has_segment(const SketchPath& path);

// The tight box of the path's segments (curve extrema included); none when
// it has no segment.
std::optional<Geom::Rect> segment_bounds(const SketchPath& path);

// "M{},{} L{},{} Q{},{} {},{} C{},{} {},{} {},{} Z", elements separated by
// one space, numbers in their shortest round-trip form.
void append_path_data(std::string& out, const SketchPath& path);

}  // namespace carvolane::sketch
