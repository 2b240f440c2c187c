#pragma once

// The checks run on a job before the application asks for a toolpath. The
// preflight never fails: every bad or missing value becomes an issue with its
// code, sentence and the one-setting corrections that the application offers.

#include <optional>
#include <string>
#include <vector>

#include "types/preflight.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The report of every problem of the job; empty when it can be generated.
// A relief definition text makes it a relief job once it can be read.
PreflightReport preflight_job(const GeneratorSettings& settings, const std::optional<std::string>& relief_definition);

// The issues in the order the checks find them.
std::vector<SetupIssue> run_preflight(const GeneratorSettings& settings,
                                      const std::optional<std::string>& relief_definition);

}  // namespace carvolane
