#pragma once

// SVG text for designs that exist only as geometry (a relief's stock
// rectangle, the paths kept by a region replacement, a DXF drawing), so they
// can be saved and parsed again like any imported SVG.

#include <string>

#include "types/design.hpp"

namespace carvolane::app {

class SvgSerializer {
 public:
  // One unfilled black path per non-empty path, absolute M/L commands, " Z"
  // for a closed path; reals in their shortest round-trip form.
  static std::string serialize(const SvgGeometry& geometry);
};

}  // namespace carvolane::app
