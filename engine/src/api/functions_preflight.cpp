/*
 * Runs the preflight of a job, with a relief definition if one is given, and replies with a plain
 * value that must hold any problems found.
 */
#include "api/functions.hpp"
#include "preflight/preflight.hpp"

namespace carvolane::api::functions {

Work preflight_job(wire::WireReader& r) {
  return prepare_call<GeneratorSettings, std::optional<std::string>>(
      r, [](const GeneratorSettings& settings, const std::optional<std::string>& relief_definition) {
        return success_reply(carvolane::preflight_job(settings, relief_definition));
      });
}

}  // namespace carvolane::api::functions
