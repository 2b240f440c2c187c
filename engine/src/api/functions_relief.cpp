/*
 * Serves the relief calls, in which a relief travels as definition text. Preview, reach analysis
 * and recommendation parse that text here and work on the resulting spec, while generation and job
 * validation hand the text on unparsed. Both ways a failure ends as an error reply with the
 * message unchanged. No state is kept between calls, so the definition comes along with each
 * request that needs it.
 */
#include "api/functions.hpp"
#include "cam/relief/generate.hpp"
#include "cam/relief/heightmap.hpp"
#include "cam/relief/reach.hpp"
#include "cam/relief/recommendations.hpp"
#include "cam/relief/schema.hpp"
#include "cam/relief/surface.hpp"
#include "wire/relief_estimate_codec.hpp"

namespace carvolane::api::functions {

Work preview_relief(wire::WireReader& r) {
  return prepare_call<std::string>(r, [](const std::string& definition) {
    Result<ReliefSpec> spec = parse_relief_definition(definition);
    // A failed parse ends the call with the parser's message. The spec may be dereferenced below
    // only because of this check.
    if (!spec) return error_reply(spec.error());
    return result_reply(relief_preview_grid(*spec));
  });
}

Work analyze_relief_reach(wire::WireReader& r) {
  return prepare_call<std::string, Tool>(r, [](const std::string& definition, const Tool& tool) {
    Result<ReliefSpec> spec = parse_relief_definition(definition);
    // A bad definition is reported before the tool is looked at, so the reach analysis can rely on
    // a parsed spec.
    if (!spec) return error_reply(spec.error());
    return result_reply(analyze_reach(*spec, tool));
  });
}

Work generate_relief_toolpath(wire::WireReader& r) {
  return prepare_call<std::string, GeneratorSettings>(
      r, [](const std::string& definition, const GeneratorSettings& settings) {
        // The text goes in as received, so an error about the definition itself also arrives
        // through this one result.
        return result_reply(carvolane::generate_relief_toolpath(definition, settings));
      });
}

Work generate_relief_operations(wire::WireReader& r) {
  return prepare_call<std::string, GeneratorSettings>(
      r, [](const std::string& definition, const GeneratorSettings& settings) {
        return result_reply(carvolane::generate_relief_operations(definition, settings));
      });
}

// The definition is read before the quality is looked at, so an unreadable
// relief is reported as such whatever quality was asked for.
Work recommend_relief_settings(wire::WireReader& r) {
  return prepare_call<std::string, GeneratorSettings, std::string>(
      r, [](const std::string& definition, const GeneratorSettings& settings, const std::string& quality) {
        Result<ReliefSpec> spec = parse_relief_definition(definition);
        if (!spec) return error_reply(spec.error());
        // The quality is passed as plain text and is not checked here; a refusal comes back
        // through the result.
        return result_reply(recommend_relief(*spec, settings, quality));
      });
}

Work relief_default_definition(wire::WireReader& r) {
  return prepare_call<std::string>(
      r, [](const std::string& pattern) { return result_reply(carvolane::relief_default_definition(pattern)); });
}

Work relief_texture_schemas(wire::WireReader& r) {
  // There are no arguments to decode and no failure to report, hence the bare prepare_call and the
  // plain success reply.
  return prepare_call(r, []() { return success_reply(carvolane::relief_texture_schemas()); });
}

// Every check generation makes before cutting, and what the job will come to.
Work validate_relief_job(wire::WireReader& r) {
  return prepare_call<std::string, GeneratorSettings>(
      r, [](const std::string& definition, const GeneratorSettings& settings) {
        // This runs the estimate rather than the generator, so the reply holds no toolpath.
        return result_reply(carvolane::estimate_relief_job(definition, settings));
      });
}

}  // namespace carvolane::api::functions
