#pragma once

// Helpers shared by the SVG tests.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "types/design.hpp"

namespace carvolane::svg_test {

// A document of the given size around `body`.
inline std::string document(const std::string& body, const std::string& root_attrs = R"(width="200" height="200")") {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )" + root_attrs + ">" +
         body + "</svg>";
}

struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void add(Point2D p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
};

inline Box box_of(const std::vector<SvgPath>& paths) {
  Box b;
  for (const auto& p : paths) {
    for (const auto& q : p.points) b.add(q);
  }
  return b;
}

inline Box box_of(const SvgPath& path) { return box_of(std::vector<SvgPath>{path}); }

// Shoelace area of a closed path (the closing edge included), positive for
// clockwise on screen.
inline double area(const SvgPath& path) {
  double sum = 0;
  const auto& p = path.points;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point2D& a = p[i];
    const Point2D& b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

}  // namespace carvolane::svg_test
