#pragma once

// Basic shapes (rect, circle, ellipse, line, polyline, polygon) as path data.

#include <2geom/pathvector.h>

#include <optional>
#include <pugixml.hpp>
#include <string_view>

namespace carvolane::svg {

// Size of the nearest viewport, the reference of percentage lengths.
struct Viewport {
  double width = 100;
  double height = 100;
};

struct ShapeOutline {
  Geom::PathVector paths;  // empty for an invalid or non-positive size (SVG draws nothing)
  bool finite = true;      // false: a number overflowed; the shape must be refused
};

// The outline of a basic shape element named `local_name`, in its own user
// units; absent when the element is no basic shape.
std::optional<ShapeOutline> basic_shape_outline(pugi::xml_node element, std::string_view local_name,
                                                const Viewport& viewport);

}  // namespace carvolane::svg
