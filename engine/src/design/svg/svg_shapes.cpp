/*
 * Turns one basic shape element into an outline and its segment count. Lengths are resolved
 * against the viewport and tested for finiteness, and only then does the curve library see them.
 * Polylines and polygons take a separate way out at the end, which keeps their points instead of
 * building paths. An absent result means another kind of element, an empty outline means nothing
 * to draw, and `finite` or `over_budget` marks a refusal.
 */
#include "design/svg/svg_shapes.hpp"

#include <cmath>

#include "curves/outlines.hpp"
#include "design/svg/svg_values.hpp"

namespace carvolane::svg {
namespace {

enum class Axis { x, y, diagonal };

double reference(const Viewport& v, Axis axis) {
  switch (axis) {
    case Axis::x: return v.width;
    case Axis::y: return v.height;
    // The diagonal is scaled so that a square viewport yields its own side. A 300 by 400 viewport
    // gives 500 / 1.414, about 353.6, so a radius of 10% is about 35.4.
    case Axis::diagonal: return std::sqrt(v.width * v.width + v.height * v.height) / std::sqrt(2.0);
  }
  return 0;
}

std::optional<double> length_attr(pugi::xml_node e, const char* name, const Viewport& v, Axis axis) {
  const pugi::xml_attribute attr = e.attribute(name);
  if (!attr) return std::nullopt;
  const auto length = parse_length(attr.value());
  if (!length) return std::nullopt;
  return resolve(*length, reference(v, axis));
}

double length_or(pugi::xml_node e, const char* name, const Viewport& v, Axis axis, double fallback) {
  return length_attr(e, name, v, axis).value_or(fallback);
}

// A corner or ellipse radius: negative or invalid counts as not given.
std::optional<double> radius_attr(pugi::xml_node e, const char* name, const Viewport& v, Axis axis) {
  const auto r = length_attr(e, name, v, axis);
  // NaN fails this comparison too and counts as not given, while infinity passes and is left for
  // `checked` to catch.
  if (r && *r >= 0) return r;
  return std::nullopt;
}

}  // namespace

std::optional<ShapeOutline> basic_shape_outline(pugi::xml_node e, std::string_view name, const Viewport& v,
                                                std::size_t max_segments) {
  const bool known = name == "rect" || name == "circle" || name == "ellipse" || name == "line" || name == "polyline" ||
                     name == "polygon";
  if (!known) return std::nullopt;
  // Every number is checked before it reaches the curve library.
  bool finite = std::isfinite(v.width) && std::isfinite(v.height);
  // Latches `finite` to false on the first bad number and hands the value back unchanged. `build`
  // reads the flag when it is called, so every number must pass through here before that.
  const auto checked = [&](double value) {
    finite = finite && std::isfinite(value);
    return value;
  };
  const auto checked_opt = [&](std::optional<double> value) {
    if (value) checked(*value);
    return value;
  };
  const auto build = [&](auto make) -> ShapeOutline {
    if (!finite) return {{}, false};
    try {
      ShapeOutline made{make(), true};
      // Each path costs one more than its curve count, so even a path without curves uses up some
      // budget.
      for (const Geom::Path& path : made.paths) made.segments += path.size_closed() + 1;
      return made;
    } catch (const std::exception&) {
      return {{}, false};  // the library found a value it cannot represent
    }
  };

  if (name == "rect") {
    const double x = checked(length_or(e, "x", v, Axis::x, 0));
    const double y = checked(length_or(e, "y", v, Axis::y, 0));
    const double w = checked(length_or(e, "width", v, Axis::x, 0));
    const double h = checked(length_or(e, "height", v, Axis::y, 0));
    auto rx = checked_opt(radius_attr(e, "rx", v, Axis::x));
    auto ry = checked_opt(radius_attr(e, "ry", v, Axis::y));
    // A single given radius serves both directions as an already resolved length: rx="10%" in a
    // 200 by 100 viewport makes both 20. With neither, the corners are square.
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    return build([&] { return curves::rounded_rect_outline(x, y, w, h, rx.value_or(0), ry.value_or(0)); });
  }
  if (name == "circle" || name == "ellipse") {
    const Geom::Point c(checked(length_or(e, "cx", v, Axis::x, 0)), checked(length_or(e, "cy", v, Axis::y, 0)));
    if (name == "circle") {
      const double r = checked(length_or(e, "r", v, Axis::diagonal, 0));
      return build([&] { return curves::circle_outline(c, r); });
    }
    auto rx = checked_opt(length_attr(e, "rx", v, Axis::x));
    auto ry = checked_opt(length_attr(e, "ry", v, Axis::y));
    if (!rx) rx = ry;
    if (!ry) ry = rx;
    if (!rx || !ry) return ShapeOutline{};
    return build([&] { return curves::ellipse_outline(c, *rx, *ry); });
  }
  if (name == "line") {
    const Geom::Point a(checked(length_or(e, "x1", v, Axis::x, 0)), checked(length_or(e, "y1", v, Axis::y, 0)));
    const Geom::Point b(checked(length_or(e, "x2", v, Axis::x, 0)), checked(length_or(e, "y2", v, Axis::y, 0)));
    return build([&] { return curves::polyline_outline({a, b}, false); });
  }
  auto listed = parse_points(e.attribute("points").value(), max_segments);
  if (!listed) {
    ShapeOutline refused;
    refused.over_budget = true;
    return refused;
  }
  std::vector<Geom::Point>& points = *listed;
  // One point spans no segment, so the shape is empty rather than refused.
  if (points.size() < 2) return ShapeOutline{};
  for (const Geom::Point& p : points) {
    checked(p[Geom::X]);
    checked(p[Geom::Y]);
  }
  if (!finite) return ShapeOutline{{}, false};
  auto outline = std::make_shared<const curves::PolylineCurves>(std::move(points), name == "polygon");
  ShapeOutline made{{}, true};
  // The count has to be read before the next line moves the outline away.
  made.segments = outline->segments();
  made.points = std::move(outline);
  return made;
}

}  // namespace carvolane::svg
