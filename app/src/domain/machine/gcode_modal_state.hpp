#pragma once

// The modal groups GRBL 1.1 carries from block to block that decide where a
// block's axis words take the tool: motion, plane, units and distance mode.
// The job checks follow a program with it the way the firmware does.

#include <array>
#include <utility>

namespace carvolane::machine {

struct GcodeModalState {
  enum class Group { none, motion, plane, units, distance };

  // G0 to G3, G38.2 to G38.5, or G80 (no motion).
  double motion = 0;
  // 0: G17 (XY), 1: G18 (ZX), 2: G19 (YZ).
  int plane = 0;
  // Millimetres per program unit: 1 under G21, 25.4 under G20.
  double scale = 1;
  // G90; false under G91.
  bool absolute = true;

  // Takes one G word; the group it set, or none when it belongs to another.
  Group apply(double g);

  bool arc() const { return motion == 2 || motion == 3; }
  // The plane's two axes in GRBL's order (0 X, 1 Y, 2 Z): XY, ZX, YZ.
  std::pair<int, int> planeAxes() const {
    static constexpr std::array<std::pair<int, int>, 3> kPlanes{{{0, 1}, {2, 0}, {1, 2}}};
    return kPlanes[static_cast<std::size_t>(plane)];
  }
};

}  // namespace carvolane::machine
