#pragma once

// Attribute value grammars of SVG: numbers, lengths with units, point lists,
// transform lists, view boxes and aspect-ratio rules.

#include <2geom/affine.h>
#include <2geom/point.h>

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace carvolane::svg {

// Reads one number at the front of `text` (after optional white space) and
// advances past it; nothing is consumed when no number is there.
std::optional<double> take_number(std::string_view& text);

// Skips white space and at most one comma.
void skip_separator(std::string_view& text);

// A length as written: user units already converted from absolute units
// (96 per inch), or a percentage of a viewport dimension.
struct Length {
  double value = 0;
  bool percent = false;
};

// The whole attribute must be one length; em counts 16 and ex 8 user units.
std::optional<Length> parse_length(std::string_view text);

// The length in user units; percentages refer to `reference`.
double resolve(Length length, double reference);

// Coordinate pairs of `points`: reading stops at the first invalid text and
// an odd last coordinate is dropped. Absent when the list holds more than
// `max_points` pairs.
std::optional<std::vector<Geom::Point>> parse_points(std::string_view text,
                                                     std::size_t max_points = std::numeric_limits<std::size_t>::max() -
                                                                              1);

// A transform list (matrix, translate, scale, rotate, skewX, skewY), applied
// right to left as SVG does; absent when the text is not a valid list.
std::optional<Geom::Affine> parse_transform(std::string_view text);

struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// Four numbers with a positive width and height.
std::optional<ViewBox> parse_view_box(std::string_view text);

// preserveAspectRatio: alignment fractions along each axis (0, 0.5, 1).
struct AspectRatio {
  bool none = false;
  double align_x = 0.5;
  double align_y = 0.5;
  bool slice = false;
};

AspectRatio parse_aspect_ratio(std::string_view text);

// Maps the view box onto a viewport of the given size at the origin.
Geom::Affine view_box_transform(const ViewBox& box, const AspectRatio& aspect, double width, double height);

// Text without leading and trailing white space.
std::string_view trim(std::string_view text);

}  // namespace carvolane::svg
