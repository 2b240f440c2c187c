#pragma once

// Basic shapes (rect, circle, ellipse, line, polyline, polygon) as path data.

#include <2geom/pathvector.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "curves/flatten.hpp"

namespace carvolane::svg {

// Size of the nearest viewport, the reference of percentage lengths.
struct Viewport {
  double width = 100;
  double height = 100;
};

struct ShapeOutline {
  Geom::PathVector paths;    // empty for an invalid or non-positive size (SVG draws nothing)
  bool finite = true;        // false: a number overflowed; the shape must be refused
  std::size_t segments = 0;  // segments of the outline, for the reader's budget
  bool over_budget = false;  // a point list longer than allowed: nothing was built
  // A point list's outline instead of `paths`, kept as its points: millions
  // of them would otherwise cost a curve object each.
  std::shared_ptr<const curves::CurveSource> points;
};

// The outline of a basic shape element named `local_name`, in its own user
// units; absent when the element is no basic shape. A point list of more
// than `max_segments` points is refused before the outline is built.
std::optional<ShapeOutline> basic_shape_outline(pugi::xml_node element, std::string_view local_name,
                                                const Viewport& viewport, std::size_t max_segments);

}  // namespace carvolane::svg
