#pragma once

// Designs, settings and property checks shared by the pocket tests and benchmarks.

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/cut_contour.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/segment_bvh.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane::pocket_testing {

inline Tool flat_tool(double diameter) {
  Tool t;
  t.name = "flat";
  t.toolType = ToolType::flat;
  t.diameter = diameter;
  t.feedRate = 1000;
  t.plungeRate = 300;
  t.spindleSpeed = 18000;
  return t;
}

inline GeneratorSettings pocket_settings(double tool_diameter, double stepover) {
  GeneratorSettings s;
  s.tool = flat_tool(tool_diameter);
  s.material.width = 300;
  s.material.height = 200;
  s.material.thickness = 20;
  s.engraveDepth = 3;
  s.profileType = ProfileType::pocket;
  s.pocketStepover = stepover;
  return s;
}

// A closed design path (y down, as a design reader makes it).
inline SvgPath closed_path(std::vector<Point2D> points) { return SvgPath{std::move(points), true}; }

inline SvgPath rectangle_path(double x, double y, double w, double h) {
  return closed_path({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

inline SvgPath circle_path(double cx, double cy, double radius, int segments = 96) {
  std::vector<Point2D> points;
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * M_PI * i / segments;
    points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return closed_path(std::move(points));
}

// The glyph rings of the sign fixture; glyphs [first, first + count).
inline SvgGeometry sign_glyphs(const std::string& file, int first = 0, int count = 1000) {
  SvgGeometry design;
  design.width = 300;
  design.height = 200;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int glyph = 0;
    fields >> glyph;
    if (glyph < first || glyph >= first + count) continue;
    SvgPath path;
    path.closed = true;
    std::string pair;
    while (fields >> pair) {
      const auto comma = pair.find(',');
      path.points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    design.paths.push_back(std::move(path));
  }
  return design;
}

inline std::shared_ptr<const PreparedGeometry> prepare(const SvgGeometry& design, const GeneratorSettings& settings) {
  auto lookup = get_prepared_geometry(design, settings);
  if (!lookup) return nullptr;
  return lookup->geometry;
}

// Every point of the polyline, and every step along it, inside the region and
// at least `clearance` (less the kernel's slack) from its boundary.
inline bool keeps_clearance(const PreparedGeometry& geometry, const CutContour& contour, double clearance) {
  const BvhNode& tree = *geometry.bvhs.at(*contour.source);
  return path_keeps_clearance(tree, contour.points, clearance);
}

}  // namespace carvolane::pocket_testing
