#include "design/sketch_design/sketch_path.hpp"

#include "common/number_text.hpp"

#include <2geom/bezier-curve.h>

#include <cmath>

namespace carvolane::sketch {
namespace {

int point_count(Element::Kind k) {
  switch (k) {
    case Element::Kind::move:
    case Element::Kind::line: return 1;
    case Element::Kind::quad: return 2;
    case Element::Kind::cubic: return 3;
    case Element::Kind::close: return 0;
  }
  return 0;
}

void append_point(std::string& out, Point p) {
  out += text::shortest(p[Geom::X]);
  out += ',';
  out += text::shortest(p[Geom::Y]);
}

}  // namespace

void transform(SketchPath& path, const Geom::Affine& m) {
  for (Element& e : path)
    for (int k = 0; k < point_count(e.kind); ++k) e.p[k] = e.p[k] * m;
}

void translate(SketchPath& path, Point by) {
  for (Element& e : path)
    for (int k = 0; k < point_count(e.kind); ++k) e.p[k] += by;
}

bool all_finite(const SketchPath& path) {
  for (const Element& e : path)
    for (int k = 0; k < point_count(e.kind); ++k)
      if (!std::isfinite(e.p[k][Geom::X]) || !std::isfinite(e.p[k][Geom::Y])) return false;
  return true;
}

bool has_segment(const SketchPath& path) {
  bool started = false;
  for (const Element& e : path) {
    if (e.kind == Element::Kind::move) started = true;
    else if (started && e.kind != Element::Kind::close) return true;
  }
  return false;
}

std::optional<Geom::Rect> segment_bounds(const SketchPath& path) {
  std::optional<Geom::Rect> box;
  const auto add = [&](const Geom::Rect& r) {
    if (box) box->unionWith(r);
    else box = r;
  };
  Point current, start;
  bool started = false;
  for (const Element& e : path) {
    switch (e.kind) {
      case Element::Kind::move:
        current = start = e.p[0];
        started = true;
        break;
      case Element::Kind::line:
        if (started) add(Geom::Rect(current, e.p[0]));
        current = e.p[0];
        break;
      case Element::Kind::quad:
        if (started) add(Geom::QuadraticBezier(current, e.p[0], e.p[1]).boundsExact());
        current = e.p[1];
        break;
      case Element::Kind::cubic:
        if (started) add(Geom::CubicBezier(current, e.p[0], e.p[1], e.p[2]).boundsExact());
        current = e.p[2];
        break;
      case Element::Kind::close:
        current = start;
        break;
    }
  }
  return box;
}

void append_path_data(std::string& out, const SketchPath& path) {
  bool first = true;
  for (const Element& e : path) {
    if (!first) out += ' ';
    first = false;
    switch (e.kind) {
      case Element::Kind::move:
        out += 'M';
        append_point(out, e.p[0]);
        break;
      case Element::Kind::line:
        out += 'L';
        append_point(out, e.p[0]);
        break;
      case Element::Kind::quad:
        out += 'Q';
        append_point(out, e.p[0]);
        out += ' ';
        append_point(out, e.p[1]);
        break;
      case Element::Kind::cubic:
        out += 'C';
        append_point(out, e.p[0]);
        out += ' ';
        append_point(out, e.p[1]);
        out += ' ';
        append_point(out, e.p[2]);
        break;
      case Element::Kind::close:
        out += 'Z';
        break;
    }
  }
}

}  // namespace carvolane::sketch
