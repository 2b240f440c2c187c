/*
 * Looks for the reduced-motion variable afresh at each call, caching nothing.
 */
#include "widgets/preview/viewport_style.hpp"

#include <QtGlobal>

namespace carvolane::app::viewport_style {

bool reducedMotion() { return qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION"); }

}  // namespace carvolane::app::viewport_style
