#pragma once

// The opened G-code record as a project file stores it.

#include "common/result.hpp"
#include "domain/models/imported_gcode.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

// Keys "filename", "content", "initial" (null when none), "stockOrigin",
// "setupConfirmed", in this order.
json::Json importedGcodeToJson(const ImportedGcode& record);
// Positions are refused when not objects ("Invalid program position") and
// coordinates when missing, not finite numbers or beyond 1,000,000 mm
// ("Invalid program coordinate"), so no absurd stock reaches the engine.
Result<ImportedGcode> importedGcodeFromJson(const json::Value& value);

}  // namespace carvolane::app
