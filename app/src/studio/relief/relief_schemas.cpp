/*
 * Decodes the engine's default text with the same checks as stored definitions, passing on either
 * step's failure.
 */
#include "studio/relief/relief_schemas.hpp"

#include "bindings/engine_api.hpp"

namespace carvolane::app {

Result<ReliefDefinition> ReliefSchemas::defaultDefinition(const std::string& pattern) {
  auto text = reliefDefaultDefinition(pattern);
  if (!text) return fail(text.text());
  return ReliefDefinition::fromText(*text);
}

}  // namespace carvolane::app
