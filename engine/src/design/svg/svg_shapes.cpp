#include "design/svg/svg_shapes.hpp"

#include <cmath>

#include "curves/outlines.hpp"
#include "design/svg/svg_values.hpp"

namespace carvolane::svg {
namespace {

enum class Axis { x, y, diagonal };

double reference(const Viewport& v, Axis axis) {
  switch (axis) {
    case Axis::x:
      return v.width;
    case Axis::y:
      return v.height;
    case Axis::diagonal:
      return std::sqrt(v.width * v.width + v.height * v.height) / std::sqrt(2.0);
  }
  return 0;
}

std::optional<double> length_attr(pugi::xml_node e, const char* name, const Viewport& v,
                                  Axis axis) {
  const pugi::xml_attribute attr = e.attribute(name);
  if (!attr) return std::nullopt;
  const auto length = parse_length(attr.value());
  if (!length) return std::nullopt;
  return resolve(*length, reference(v, axis));
}

double length_or(pugi::xml_node e, const char* name, const Viewport& v, Axis axis,
                 double fallback) {
  return length_attr(e, name, v, axis).value_or(fallback);
}

// A corner or ellipse radius: negative or invalid counts as not given.
std::optional<double> radius_attr(pugi::xml_node e, const char* name, const Viewport& v,
                                  Axis axis) {
  const auto r = length_attr(e, name, v, axis);
  if (r && *r >= 0) return r;
  return std::nullopt;
}

}  // namespace

std::optional<Geom::PathVector> basic_shape_outline(pugi::xml_node e, std::string_view name,
                                                    const Viewport& v) {
  if (name == "rect") {
    const double w = length_or(e, "width", v, Axis::x, 0);
    const double h = length_or(e, "height", v, Axis::y, 0);
    auto rx = radius_attr(e, "rx", v, Axis::x);
    auto ry = radius_attr(e, "ry", v, Axis::y);
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    return curves::rounded_rect_outline(length_or(e, "x", v, Axis::x, 0),
                                        length_or(e, "y", v, Axis::y, 0), w, h, rx.value_or(0),
                                        ry.value_or(0));
  }
  if (name == "circle") {
    const Geom::Point c(length_or(e, "cx", v, Axis::x, 0), length_or(e, "cy", v, Axis::y, 0));
    return curves::circle_outline(c, length_or(e, "r", v, Axis::diagonal, 0));
  }
  if (name == "ellipse") {
    const Geom::Point c(length_or(e, "cx", v, Axis::x, 0), length_or(e, "cy", v, Axis::y, 0));
    auto rx = length_attr(e, "rx", v, Axis::x);
    auto ry = length_attr(e, "ry", v, Axis::y);
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    if (!rx || !ry) return Geom::PathVector();
    return curves::ellipse_outline(c, *rx, *ry);
  }
  if (name == "line") {
    return curves::polyline_outline(
        {{length_or(e, "x1", v, Axis::x, 0), length_or(e, "y1", v, Axis::y, 0)},
         {length_or(e, "x2", v, Axis::x, 0), length_or(e, "y2", v, Axis::y, 0)}},
        false);
  }
  if (name == "polyline" || name == "polygon") {
    const auto points = parse_points(e.attribute("points").value());
    if (points.size() < 2) return Geom::PathVector();
    return curves::polyline_outline(points, name == "polygon");
  }
  return std::nullopt;
}

}  // namespace carvolane::svg
