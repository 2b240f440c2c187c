#pragma once

// Joining open strokes whose ends meet into longer lines, so a drawing made of
// many short strokes is cut as a few continuous ones.

#include <cstdint>
#include <vector>

#include "types/design.hpp"

namespace carvolane {

// Two path ends meet when they are at most this far apart (mm).
inline constexpr double kChainMeetDistance = 1e-6;

// One open path taking part in chaining.
struct OpenPath {
  std::uint32_t source = 0;  // design path index
  std::vector<Point2D> points;
};

// A joined line and the design path it is named after.
struct OpenPathChain {
  std::uint32_t source = 0;
  std::vector<Point2D> points;
};

// Chains the paths (design order, each of at least two points). Each chain
// starts from the last path not yet taken and grows at either end only through
// points where exactly two path ends meet; chains come out in the order they
// are completed. A chain is named after the first path, in design order, whose
// first point is exactly one of the chain's points. End lookups go through a
// hash grid, so the work grows with the number of paths, not its square.
std::vector<OpenPathChain> chain_open_paths(const std::vector<OpenPath>& paths);

}  // namespace carvolane
