/*
 * Supplies default relief records and per-pattern control ranges, both taken from the engine.
 * Defaults arrive as text and are read through ReliefDefinition::fromText, so they pass the same
 * checks as a loaded record; the design and machining halves are then cut out of that one
 * definition. Control lookups share a cache filled by a single engine call. The height-map builder
 * joins both paths: ranges from the cache, remaining design values from the scallop default.
 */
#include "domain/studio/relief/relief_schemas.hpp"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "common/number_text.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

namespace {

// Filled on first use, never refreshed: the engine's schemas are constant.
// Empty when the engine's list named a pattern the application does not
// know, so every later call reports it.
struct SchemaCache {
  std::map<ReliefPattern, std::vector<ReliefControl>> controls;
  std::optional<std::string> error;
};

const SchemaCache& schemaCache() {
  // A function-local static is initialised once even when threads race here. A failure is kept the
  // same way, so later calls report it without asking the engine again.
  static const SchemaCache cache = [] {
    SchemaCache out;
    auto schemas = reliefTextureSchemas();
    if (!schemas) {
      out.error = schemas.text();
      return out;
    }
    for (auto& schema : *schemas) {
      const auto pattern = reliefPatternFromName(schema.texture);
      if (!pattern) {
        // Drops the patterns already stored, because control() looks only at the map and would
        // otherwise answer from a partial set.
        out.controls.clear();
        out.error = "Unknown relief texture in the engine's schemas: " + schema.texture;
        return out;
      }
      out.controls[*pattern] = std::move(schema.controls);
    }
    return out;
  }();
  return cache;
}

}  // namespace

Result<ReliefDefinition> ReliefSchemas::defaultDefinition(const std::string& pattern) {
  auto text = reliefDefaultDefinition(pattern);
  if (!text) return fail(text.text());
  return ReliefDefinition::fromText(*text);
}

Result<ReliefDesign> ReliefSchemas::defaultDesign(const std::string& pattern) {
  auto definition = defaultDefinition(pattern);
  if (!definition) return definition.failure();
  return definition->definition();
}

Result<ReliefMachining> ReliefSchemas::defaultMachining() {
  auto definition = defaultDefinition("scallop");
  if (!definition) return definition.failure();
  return definition->machining();
}

// The machining comes from the scallop default whatever the design's pattern, so create() refuses
// a height-map design unless that default's strategy is parallel.
Result<ReliefDefinition> ReliefSchemas::withDefaultMachining(const ReliefDesign& design) {
  auto machining = defaultMachining();
  if (!machining) return machining.failure();
  return ReliefDefinition::create(design, std::move(machining).value());
}

Result<std::vector<ReliefControl>> ReliefSchemas::controls(ReliefPattern pattern) {
  const auto& cache = schemaCache();
  if (cache.error) return fail(*cache.error);
  const auto found = cache.controls.find(pattern);
  if (found == cache.controls.end()) {
    return fail("No relief controls for " + std::string(reliefPatternName(pattern)));
  }
  return found->second;
}

// Nothing is returned both for an unknown key and for a failed schema load; controls() is the call
// that carries the error text.
std::optional<ReliefControl> ReliefSchemas::control(ReliefPattern pattern, std::string_view key) {
  const auto& cache = schemaCache();
  const auto found = cache.controls.find(pattern);
  if (found == cache.controls.end()) return std::nullopt;
  for (const auto& entry : found->second) {
    if (entry.key == key) return entry;
  }
  return std::nullopt;
}

Result<ReliefDesign> ReliefSchemas::heightmapDesign(const HeightmapSource& source) {
  const auto width = control(ReliefPattern::heightmap, "width");
  const auto depth = control(ReliefPattern::heightmap, "depth");
  const auto border = control(ReliefPattern::heightmap, "border");
  if (!width || !depth || !border) return fail("No relief controls for heightmap");
  const double d = width->defaultValue;
  const double a = source.aspect();
  // The longer side gets the default width. With a default of 300, an aspect of 1.5 gives 300 x
  // 200 and an aspect of 0.5 gives 150 x 300.
  const double panelWidth = a >= 1 ? d : d * a;
  const double panelHeight = panelWidth / a;
  // Both sides are held to the width control's minimum; the height control is not consulted.
  if (panelWidth < width->min || panelHeight < width->min) {
    return fail("Image aspect ratio is too extreme for a " + text::fixed(std::round(d), 0) + " mm panel");
  }
  auto scallop = defaultDesign("scallop");
  if (!scallop) return scallop.failure();
  // Built through the reader like any edit; the image joins last so its
  // base64 is not copied through the JSON tree.
  json::Json edited = scallop->toJson();
  edited.set("pattern", "heightmap").set("width", panelWidth).set("height", panelHeight);
  edited.set("depth", depth->defaultValue).set("border", border->defaultValue);
  HeightmapSource emptied = source;
  // Only this copy lets go of the image; `source` still holds it for withHeightmap below.
  emptied.png = SharedText();
  edited.set("heightmap", emptied.toJson());
  auto design = ReliefDesign::fromJson(edited.view());
  if (!design) return design.failure();
  return design->withHeightmap(source);
}

}  // namespace carvolane::app
