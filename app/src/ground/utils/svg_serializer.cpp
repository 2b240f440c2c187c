/*
 * Builds the SVG text in one string, appending each path's points in stored order with no
 * transform.
 */
#include "ground/utils/svg_serializer.hpp"

#include "common/number_text.hpp"

namespace carvolane::app {

std::string SvgSerializer::serialize(const SvgGeometry& geometry) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  out += text::shortest_real(geometry.width);
  out += ' ';
  out += text::shortest_real(geometry.height);
  out += "\">";
  for (const SvgPath& path : geometry.paths) {
    if (path.points.empty()) continue;
    out += "<path fill=\"none\" stroke=\"black\" d=\"M ";
    bool first = true;
    for (const Point2D& p : path.points) {
      // The separator precedes every point but the first: a closed path (0,0), (10,0) gives M 0 0
      // L 10 0 Z.
      if (!first) out += " L ";
      first = false;
      out += text::shortest_real(p.x);
      out += ' ';
      out += text::shortest_real(p.y);
    }
    if (path.closed) out += " Z";
    out += "\"/>";
  }
  out += "</svg>";
  return out;
}

}  // namespace carvolane::app
