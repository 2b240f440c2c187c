/*
 * Builds tools with fixed feeds and speeds, and cutters from those tools, so a test needs to give
 * only a type and a diameter.
 */
#pragma once

// Small builders shared by the simulation tests.

#include <string>

#include "geometry/cutter.hpp"
#include "geometry/tool_checks.hpp"
#include "types/settings.hpp"

namespace carvolane::testing {

inline Tool make_tool(ToolType type, double diameter) {
  Tool t;
  t.name = "test cutter";
  t.toolType = type;
  t.diameter = diameter;
  t.feedRate = 1000;
  t.plungeRate = 300;
  t.spindleSpeed = 18000;
  if (type == ToolType::vBit || type == ToolType::chamfer) t.angle = 60;
  if (type == ToolType::taperedBallNose) {
    t.angle = 5;
    t.cornerRadius = 0.5;
  }
  return t;
}

inline Cutter make_cutter(ToolType type, double diameter) {
  auto c = build_cutter(make_tool(type, diameter));
  // Throws so that an unusable tool stops the test here, before the failed result is dereferenced.
  if (!c) throw std::runtime_error(c.error());
  return *c;
}

}  // namespace carvolane::testing
