#pragma once

// An engine relief control as the studio's number field describes it, so
// relief values are edited by the same field as shape and motif values.

#include <optional>

#include "domain/studio/studio_parameter.hpp"
#include "types/relief.hpp"

namespace carvolane::app {

struct ReliefControlParameter {
  struct Range {
    std::optional<double> min;
    std::optional<double> max;
  };
  // The control's key, label, unit, step and integer flag; its range unless
  // narrowed (the relief inspector narrows a size field to what fits).
  static StudioParameter toStudioParameter(const ReliefControl& control, Range range = {}) {
    return StudioParameter{
        control.key,  control.label,  control.unit, range.min.value_or(control.min), range.max.value_or(control.max),
        control.step, control.integer};
  }
};

}  // namespace carvolane::app
