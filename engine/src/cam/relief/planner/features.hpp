#pragma once

// Pattern finishing paths cut into pieces that each lie on one feature of the
// texture, gathered feature by feature so that each is finished before the
// cutter moves on.

#include <vector>

#include "cam/relief/job.hpp"
#include "cam/relief/planner/paths.hpp"
#include "common/result.hpp"

namespace carvolane {

// Groups in the order their features are first met, each ordered nearest
// first; pieces keep their points' x, y and z, and neighbouring pieces of one
// path share the point where the feature changes. Fails with the budget
// message when the label grid would be too large.
Result<std::vector<std::vector<ReliefPath>>> group_paths_by_feature(std::vector<ReliefPath> paths,
                                                                    const ReliefJob& job);

}  // namespace carvolane
