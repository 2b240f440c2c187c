#pragma once

// The relief side of the preflight: reading the definition into the values the
// checks use, and the relief machining, size and budget checks that run last.

#include <optional>
#include <string>

#include "common/result.hpp"
#include "preflight/preflight_run.hpp"

namespace carvolane {

// The definition's values, or the reader's description of why it is unreadable
// (with its position in the text). The finishing cutter takes the settings'
// tool for what the definition does not hold.
Result<ReliefFacts> read_relief_facts(const std::string& definition, const GeneratorSettings& settings);

// The checks that only a relief job has, after the cutter and depth checks.
void check_relief_machining(PreflightRun& run);

}  // namespace carvolane
