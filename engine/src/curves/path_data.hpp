#pragma once

// SVG path data in and out of the curve library's path vectors.

#include <2geom/pathvector.h>

#include <string>
#include <string_view>

namespace carvolane::curves {

// Path data read up to its first error; what came before the error is kept,
// as SVG asks of renderers.
struct PathDataRead {
  Geom::PathVector paths;
  bool complete = true;  // false when an error stopped the reading early
  bool finite = true;    // false when it stopped at a number beyond double range
};

// Reads the whole SVG 1.1 path grammar (every command, absolute and
// relative, arcs included).
PathDataRead read_path_data(std::string_view data);

// Writes path data with absolute commands.
std::string write_path_data(const Geom::PathVector& paths);

}  // namespace carvolane::curves
