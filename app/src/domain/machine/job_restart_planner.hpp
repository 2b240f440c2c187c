#pragma once

// Where a stopped job can safely start again (XY rapids at the job's safe
// height) and the lines that rebuild the machine's state before it.

#include "domain/machine/job_models.hpp"

namespace carvolane::machine {

class JobRestartPlanner {
 public:
  static std::vector<RestartCheckpoint> checkpoints(const CncJob& job);
  static std::vector<CncBlock> recoveryBlocks(const RestartCheckpoint& checkpoint);
};

}  // namespace carvolane::machine
