#pragma once

// Cutting values proposed for a two-tool relief job at a chosen surface
// quality, proven by the job checks of both operations before they are given.

#include <string_view>

#include "cam/relief/spec.hpp"
#include "common/result.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

namespace carvolane {

// `quality` is "fast", "balanced" or "fine", exactly. The first refusal is
// the sentence the recommendation dialog shows.
Result<ReliefRecommendation> recommend_relief(const ReliefSpec& spec, const GeneratorSettings& settings,
                                              std::string_view quality);

}  // namespace carvolane
