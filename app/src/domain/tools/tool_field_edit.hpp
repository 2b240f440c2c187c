#pragma once

// One typed field of the roughing cutter and the values that follow from it.
// The stepover and the effective cutting diameter track the cutting diameter,
// and cutting data typed by hand no longer matches a catalogue material, so a
// card, a correction or any other editor that writes such a field gets the
// same tool.

#include <optional>
#include <string>

#include "types/preflight.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

enum class ToolOperationField {
  diameter,
  angle,
  cornerRadius,
  flatDiameter,
  fluteLength,
  shaftDiameter,
  feedRate,
  plungeRate,
  spindleSpeed
};

// "feedRate": the key of the document's pending tool-field set.
std::string toolOperationFieldName(ToolOperationField field);

struct ToolFieldEdit {
  Tool tool;
  // The slot's catalogue material no longer describes the cutting data.
  bool dropsMaterial = false;
};

// `current` with `field` set to `value` and the values that follow from it.
ToolFieldEdit withToolField(const Tool& current, ToolOperationField field, double value);

// The cutter field a correction parameter writes; none for the others
// (the stepover and cutting diameter a correction names are written as given).
std::optional<ToolOperationField> toolFieldOf(SettingParam param);

}  // namespace carvolane::app
