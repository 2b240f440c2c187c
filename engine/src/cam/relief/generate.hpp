#pragma once

// Relief generation from a definition's JSON text and the job's settings:
// one toolpath for one ball nose, or a roughing and a finishing operation
// when the definition names a separate finishing cutter.

#include <string_view>
#include <vector>

#include "cam/relief/spec.hpp"
#include "common/result.hpp"
#include "parallel/parallel_map.hpp"
#include "types/design.hpp"
#include "types/relief.hpp"
#include "types/relief_estimate.hpp"
#include "types/settings.hpp"

namespace carvolane {

Result<RoutedToolpath> generate_relief_toolpath(std::string_view definition, const GeneratorSettings& settings,
                                                std::size_t worker_cap = MAX_WORKERS);

// "01 Roughing" with the job's tool, then "02 Finishing" with the definition's
// finishing cutter, each with its settings and program.
Result<std::vector<ReliefOperation>> generate_relief_operations(std::string_view definition,
                                                                const GeneratorSettings& settings,
                                                                std::size_t worker_cap = MAX_WORKERS);

// The job planned as generation plans it (the same checks, paths, levels,
// stock, links and entries), each point standing on the sampled surface
// instead of the cutter's contact and no program written: the moves and time
// of each operation, or the first message generation would give. A two-tool
// definition gives both operations, any other one toolpath.
Result<ReliefEstimate> estimate_relief_job(std::string_view definition, const GeneratorSettings& settings,
                                           std::size_t worker_cap = MAX_WORKERS);

// The settings the two operations are cut with, derived from the job's.
GeneratorSettings relief_roughing_settings(const GeneratorSettings& settings, const FinishingSpec& finishing);
GeneratorSettings relief_finishing_settings(const GeneratorSettings& settings, const FinishingSpec& finishing);

}  // namespace carvolane
