/*
 * Edits a cutter slot's tool choice by copy and converts it to and from JSON. Reading stops at the
 * first member that fails and returns that failure, so a caller gets a complete setup or none at
 * all.
 */
#include "domain/tools/tool_setup.hpp"

#include "ground/utils/json.hpp"

namespace carvolane::app {

// The flute count is copied as given: the 1 to 4 range is enforced only by fromJson, so a count
// outside it would be written by toJson and then refused on reading.
ToolSetup ToolSetup::copyWith(const Changes& changes) const {
  ToolSetup out = *this;
  if (changes.flutes) out.flutes = *changes.flutes;
  if (changes.material) out.material = *changes.material;
  if (changes.presetId) out.presetId = *changes.presetId;
  if (changes.unlocked) out.unlocked = *changes.unlocked;
  return out;
}

Result<ToolSetup> ToolSetup::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  ToolSetup setup;
  if (auto flutes = object->find("flutes"); flutes && !flutes->isNull()) {
    // Compared as a double before the conversion, so a huge count is refused
    // rather than wrapped into range.
    const double count = flutes->isIntegerToken() ? *flutes->asReal() : 0;
    // A number such as 2.5 is not an integer token, so it arrives here as 0 and is refused, not
    // rounded.
    if (!(count >= 1 && count <= 4)) return fail("Tool flutes must be between 1 and 4");
    setup.flutes = static_cast<int>(count);
  }
  auto presetId = object->optionalString("presetId");
  if (!presetId) return presetId.failure();
  auto material = object->optionalString("material");
  if (!material) return material.failure();
  auto unlocked = object->optionalBoolean("unlocked");
  if (!unlocked) return unlocked.failure();
  setup.presetId = std::move(presetId).value();
  setup.material = std::move(material).value();
  setup.unlocked = unlocked->value_or(false);
  return setup;
}

json::Json ToolSetup::toJson() const {
  json::Json out = json::Json::object();
  out.set("presetId", presetId).set("material", material).set("flutes", flutes).set("unlocked", unlocked);
  return out;
}

}  // namespace carvolane::app
