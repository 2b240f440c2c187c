#pragma once

// Follows a job with a GRBL controller's modal state and records the range
// each axis reaches, in work coordinates and in machine (G53) coordinates;
// where positions cannot be known in advance it stops with the reason.

#include "domain/machine/job_models.hpp"

namespace carvolane::machine {

class JobExtentsCalculator {
 public:
  static JobExtents measure(const CncJob& job);
};

}  // namespace carvolane::machine
