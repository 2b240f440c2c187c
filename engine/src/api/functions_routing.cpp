#include "api/functions.hpp"
#include "geometry/tool_checks.hpp"
#include "routing/dispatch.hpp"

namespace carvolane::api::functions {

Work generate_routed_toolpath(wire::WireReader& r) {
  return prepare_call<SvgGeometry, GeneratorSettings, PathRouting>(
      r, [](SvgGeometry design, const GeneratorSettings& settings, const PathRouting& routing) {
        return result_reply(carvolane::generate_routed_toolpath(std::move(design), settings, routing));
      });
}

// A design that cannot be cut answers with the generator's message, never
// with an empty toolpath that would read as "nothing to cut".
Work generate_toolpath(wire::WireReader& r) {
  return prepare_call<SvgGeometry, GeneratorSettings>(r, [](SvgGeometry design, const GeneratorSettings& settings) {
    return result_reply(carvolane::generate_toolpath(std::move(design), settings));
  });
}

Work tool_infer_type_from_name(wire::WireReader& r) {
  return prepare_call<std::string, std::optional<double>>(r, [](const std::string& name, std::optional<double> angle) {
    return success_reply(carvolane::tool_infer_type_from_name(name, angle));
  });
}

}  // namespace carvolane::api::functions
