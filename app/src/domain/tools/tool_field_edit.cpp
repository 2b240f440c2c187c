/*
 * Writes one value into a copy of a tool and brings the dependent values into line: stepover,
 * effective cutting diameter and, for a tapered ball nose, the diameter itself. Flute length and
 * shank edits return early and change nothing else. Two small mappings give a field its text key
 * and translate a correction parameter into a field.
 */
#include "domain/tools/tool_field_edit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace carvolane::app {

namespace {

// Covers only the optional fields. Anything not listed ends at the shaft diameter, so diameter,
// feed, plunge and spindle speed must be handled before calling this.
std::optional<double>& optionalField(Tool& tool, ToolOperationField field) {
  switch (field) {
    case ToolOperationField::angle: return tool.angle;
    case ToolOperationField::cornerRadius: return tool.cornerRadius;
    case ToolOperationField::flatDiameter: return tool.flatDiameter;
    case ToolOperationField::fluteLength: return tool.fluteLength;
    default: return tool.shaftDiameter;
  }
}

}  // namespace

std::string toolOperationFieldName(ToolOperationField field) {
  switch (field) {
    case ToolOperationField::diameter: return "diameter";
    case ToolOperationField::angle: return "angle";
    case ToolOperationField::cornerRadius: return "cornerRadius";
    case ToolOperationField::flatDiameter: return "flatDiameter";
    case ToolOperationField::fluteLength: return "fluteLength";
    case ToolOperationField::shaftDiameter: return "shaftDiameter";
    case ToolOperationField::feedRate: return "feedRate";
    case ToolOperationField::plungeRate: return "plungeRate";
    case ToolOperationField::spindleSpeed: return "spindleSpeed";
  }
  return {};
}

ToolFieldEdit withToolField(const Tool& current, ToolOperationField field, double value) {
  ToolFieldEdit edit{current, false};
  Tool& next = edit.tool;
  switch (field) {
    case ToolOperationField::diameter: next.diameter = value; break;
    case ToolOperationField::feedRate: next.feedRate = value; break;
    case ToolOperationField::plungeRate: next.plungeRate = value; break;
    case ToolOperationField::spindleSpeed: next.spindleSpeed = value; break;
    default: optionalField(next, field) = value; break;
  }
  // The reach of the cutter leaves the cut as it was.
  if (field == ToolOperationField::fluteLength || field == ToolOperationField::shaftDiameter) return edit;
  // From here on every edit, even of a feed rate, recomputes the stepover and so replaces one set
  // earlier: a 6 mm flat bit goes to 3 mm.
  edit.dropsMaterial = true;
  // A tapered ball nose cuts its full width at the shank; its card offers no
  // diameter of its own, so only a diameter written as such is kept.
  const double d = current.toolType == ToolType::taperedBallNose && field != ToolOperationField::diameter
                       ? current.shaftDiameter.value_or(current.diameter)
                       : next.diameter;
  const bool ball = next.toolType == ToolType::ballNose || next.toolType == ToolType::taperedBallNose;
  if (ball) {
    // For a cutter under 0.0105 mm the range 0.01..0.95 D is empty; the
    // stepover then takes the range's lower end.
    const double high = 0.95 * d;
    // std::clamp is undefined when its lower bound exceeds the upper, so that case and NaN are
    // caught first. A 6 mm ball gives 1.5; a 0.02 mm ball gives 0.005, raised to 0.01.
    next.stepover = high < 0.01 || std::isnan(high) ? 0.01 : std::clamp(0.25 * d, 0.01, high);
  } else {
    next.stepover = 0.5 * d;
  }
  if (next.maxCutDiameter) {
    // A plain ball nose follows the diameter both ways; for the others the value can only grow, so
    // 12 stays 12 when the diameter becomes 6. An unset value stays unset.
    next.maxCutDiameter = next.toolType == ToolType::ballNose ? d : std::max(*next.maxCutDiameter, d);
  }
  // Changes something only for a tapered ball nose, whose diameter becomes the shank's: a tool
  // stored with 0.5 and a 6 mm shank leaves with 6.
  next.diameter = d;
  return edit;
}

// The parameter called shankDiameter maps to the field called shaftDiameter. Parameters without a
// field give nothing, so the caller has to write those by itself.
std::optional<ToolOperationField> toolFieldOf(SettingParam param) {
  switch (param) {
    case SettingParam::diameter: return ToolOperationField::diameter;
    case SettingParam::angle: return ToolOperationField::angle;
    case SettingParam::cornerRadius: return ToolOperationField::cornerRadius;
    case SettingParam::flatDiameter: return ToolOperationField::flatDiameter;
    case SettingParam::fluteLength: return ToolOperationField::fluteLength;
    case SettingParam::shankDiameter: return ToolOperationField::shaftDiameter;
    case SettingParam::feedRate: return ToolOperationField::feedRate;
    case SettingParam::plungeRate: return ToolOperationField::plungeRate;
    case SettingParam::spindleSpeed: return ToolOperationField::spindleSpeed;
    default: return std::nullopt;
  }
}

}  // namespace carvolane::app
