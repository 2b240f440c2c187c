#pragma once

// Inputs for the tests and benchmarks that run against the real engine.

#include <fstream>
#include <sstream>
#include <string>

#include "support/test_data.hpp"
#include "types/types.hpp"

namespace carvolane::app::testing {

inline std::string readDataFile(const std::string& name) {
  return readFileBytes(std::string(CARVOLANE_BINDINGS_DATA_DIR) + "/" + name);
}

// A 1/8" flat end mill cutting 1 mm deep along the paths of a 300 x 200 x 18
// sheet, in two passes.
inline GeneratorSettings onPathSettings() {
  GeneratorSettings s;
  s.tool.name = "1/8 in flat";
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 3.175;
  s.tool.stepover = 1.2;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.material = Material{"Birch ply", 300, 200, 18, 5};
  s.engraveDepth = 1.0;
  s.maxDepthPerPass = 0.5;
  s.profileType = ProfileType::onPath;
  return s;
}

}  // namespace carvolane::app::testing
