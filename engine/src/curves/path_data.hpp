#pragma once

// SVG path data in and out of the curve library's path vectors.

#include <2geom/pathvector.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "curves/flatten.hpp"

namespace carvolane::curves {

// Path data read up to its first error; what came before the error is kept,
// as SVG asks of renderers.
struct PathDataRead {
  Geom::PathVector paths;
  bool complete = true;      // false when an error stopped the reading early
  bool finite = true;        // false when it stopped at a number beyond double range
  std::size_t segments = 0;  // argument groups and closes in the data read
  bool over_budget = false;  // more than the allowed segments: nothing was read
};

// Reads the whole SVG 1.1 path grammar (every command, absolute and
// relative, arcs included). Data of more than `max_segments` segments is
// refused while it is scanned, before any curve is built: every segment
// costs memory in the curve library, and every one becomes at least a point.
PathDataRead read_path_data(std::string_view data, std::size_t max_segments = std::numeric_limits<std::size_t>::max());

// The same reading for a reader that only walks the curves. Data of more
// than `built_up_to` segments is kept as the text read and parsed again at
// every walk: a path of millions of segments then costs its text, never a
// curve object per segment (about a hundred bytes each). Smaller data is
// built once, which walks faster where many instances share it. Either way a
// walk visits exactly the subpaths and curves read_path_data builds.
struct PathDataCurves {
  std::shared_ptr<const CurveSource> curves;  // null when over budget
  bool finite = true;
  std::size_t segments = 0;
  bool over_budget = false;
};
inline constexpr std::size_t kPathDataBuiltUpTo = 65'536;
PathDataCurves read_path_data_curves(std::string_view data,
                                     std::size_t max_segments = std::numeric_limits<std::size_t>::max(),
                                     std::size_t built_up_to = kPathDataBuiltUpTo);

// Writes path data with absolute commands.
std::string write_path_data(const Geom::PathVector& paths);

}  // namespace carvolane::curves
