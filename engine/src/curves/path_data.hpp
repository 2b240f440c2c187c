#pragma once

// SVG path data in and out of the curve library's path vectors.

#include <2geom/pathvector.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace carvolane::curves {

// Path data read up to its first error; what came before the error is kept,
// as SVG asks of renderers.
struct PathDataRead {
  Geom::PathVector paths;
  bool complete = true;  // false when an error stopped the reading early
  bool finite = true;    // false when it stopped at a number beyond double range
  std::size_t segments = 0;   // argument groups and closes in the data read
  bool over_budget = false;   // more than the allowed segments: nothing was read
};

// Reads the whole SVG 1.1 path grammar (every command, absolute and
// relative, arcs included). Data of more than `max_segments` segments is
// refused while it is scanned, before any curve is built: every segment
// costs memory in the curve library, and every one becomes at least a point.
PathDataRead read_path_data(std::string_view data,
                            std::size_t max_segments = std::numeric_limits<std::size_t>::max());

// Writes path data with absolute commands.
std::string write_path_data(const Geom::PathVector& paths);

}  // namespace carvolane::curves
