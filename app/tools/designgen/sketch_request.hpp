#pragma once

// The sketch request of carvolane-designgen: {"sketch": {strokes, width,
// height, simplification}}, read the way the studio reads a stored sketch.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace carvolane::app::designgen {

struct SketchResult {
  std::string svg;
  double width = 0;
  double height = 0;
  std::string fileName;
};

Result<SketchResult> sketchFromRequest(const nlohmann::ordered_json& request);

}  // namespace carvolane::app::designgen
