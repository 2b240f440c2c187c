#include "api/functions.hpp"
#include "preflight/preflight.hpp"

namespace carvolane::api::functions {

Work preflight_job(wire::WireReader& r) {
  return prepare_call<GeneratorSettings, std::optional<std::string>>(
      r, [](GeneratorSettings settings, std::optional<std::string> relief_definition) {
        return success_reply(carvolane::preflight_job(std::move(settings), std::move(relief_definition)));
      });
}

}  // namespace carvolane::api::functions
