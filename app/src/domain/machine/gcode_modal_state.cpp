/*
 * Matches one G number against four modal groups and stores its effect, leaving the state
 * unchanged for any other code.
 */
#include "domain/machine/gcode_modal_state.hpp"

namespace carvolane::machine {

GcodeModalState::Group GcodeModalState::apply(double g) {
  if (g == 0 || g == 1 || g == 2 || g == 3 || g == 38.2 || g == 38.3 || g == 38.4 || g == 38.5 || g == 80) {
    motion = g;
    return Group::motion;
  }
  if (g == 17 || g == 18 || g == 19) {
    // G18 gives 1, the row planeAxes() reads as ZX.
    plane = static_cast<int>(g) - 17;
    return Group::plane;
  }
  if (g == 20 || g == 21) {
    scale = g == 20 ? 25.4 : 1;
    return Group::units;
  }
  if (g == 90 || g == 91) {
    absolute = g == 90;
    return Group::distance;
  }
  return Group::none;
}

}  // namespace carvolane::machine
