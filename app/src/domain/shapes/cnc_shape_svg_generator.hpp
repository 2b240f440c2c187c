#pragma once

// Draws one parametric shape as a millimetre SVG document inside the box from
// (0, 0) to (width, height), after checking its parameters.

#include <string>

#include "common/result.hpp"
#include "domain/shapes/cnc_shape_parameters.hpp"
#include "domain/shapes/cnc_shape_type.hpp"

namespace carvolane::app {

struct CncShapeGeometry {
  double width = 0;
  double height = 0;
  std::string svg;
  bool operator==(const CncShapeGeometry&) const = default;
};

class CncShapeSvgGenerator {
 public:
  // The shape, or the sentence of the first rule its parameters break.
  static Result<CncShapeGeometry> generateGeometry(CncShapeType type, const CncShapeParameters& parameters);
};

}  // namespace carvolane::app
