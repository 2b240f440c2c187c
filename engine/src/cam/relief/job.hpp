#pragma once

// A relief definition joined with one operation's machining values, and the
// cutter of a separate finishing operation.

#include "cam/relief/spec.hpp"
#include "common/result.hpp"
#include "types/settings.hpp"

namespace carvolane {

// A definition whose four job values come from one operation's settings and
// have been checked with them: what the planners take. It is a ReliefSpec, so
// the grid and the surface take it as it is.
struct ReliefJob : ReliefSpec {};

// The finishing allowance the settings ask for: 0 unless a finishing pass is
// on; then the floor allowance unless it is (near) zero, else the pocket's;
// never negative.
double relief_effective_allowance(const GeneratorSettings& settings);

// Copies the settings' machining values into the definition and refuses every
// combination the planners cannot cut, the first with its sentence.
// `separate_finishing` is true only for the roughing operation of a two-tool
// plan, where a flat end mill may rough because another cutter finishes.
Result<ReliefJob> validate_relief_job(const ReliefSpec& spec, const GeneratorSettings& settings,
                                      bool separate_finishing);

// The cutter of the separate finishing operation from the definition's
// finishing values and the job's tool; the values are the callers' to check.
Tool relief_finishing_tool(const FinishingSpec& finishing, const Tool& job_tool);

}  // namespace carvolane
