/*
 * Holds preflight results as nested plain values: a report owns its issues, an issue its remedies,
 * and a remedy its setting changes, so copying a report copies the whole tree. The enumerations
 * travel as declaration positions: inserting or reordering a variant renumbers those after it, and
 * the count beside the enumeration must follow.
 */
#pragma once

// The report of the checks run on a job before generation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/enum_info.hpp"

namespace carvolane {

enum class IssueCode : std::int32_t {
  invalidReliefDefinition,
  invalidToolValue,
  invalidToolGeometry,
  fluteLengthRequired,
  invalidSafeZ,
  invalidMaterialThickness,
  invalidCutDepth,
  invalidPassDepth,
  depthExceedsStock,
  depthExceedsFluteReach,
  invalidStepover,
  invalidRoughingStepover,
  invalidAllowance,
  toolIncompatible,
  reliefTooLarge,
  invalidMachiningSetting,
  invalidStockSize
};
CARVOLANE_ENUM_INFO(IssueCode, 17);

enum class IssueSeverity : std::int32_t { blocking, advisory };
CARVOLANE_ENUM_INFO(IssueSeverity, 2);

enum class CutterSlot : std::int32_t { primary, finishing };
CARVOLANE_ENUM_INFO(CutterSlot, 2);

enum class SettingParam : std::int32_t {
  cutDepth,
  materialThickness,
  safeZ,
  passDepth,
  stepover,
  roughingStepover,
  allowance,
  diameter,
  fluteLength,
  shankDiameter,
  feedRate,
  plungeRate,
  spindleSpeed,
  spindleDelay,
  angle,
  cornerRadius,
  flatDiameter,
  resolution,
  rasterAngle,
  finishFeedRate,
  springPasses,
  leadInLength,
  scaleFactor,
  materialWidth,
  materialHeight,
  inlayClearance,
  maxCutDiameter
};
CARVOLANE_ENUM_INFO(SettingParam, 27);

// One proposed change of one setting of one cutter slot.
struct ParamChange {
  // The slot belongs to the change, not to the remedy, so one remedy can adjust both cutters. The
  // wire codec lists these members separately; a field added here does not travel until it is
  // listed there.
  CutterSlot slot = CutterSlot::primary;
  SettingParam param = SettingParam::cutDepth;
  std::optional<double> currentValue;  // absent when not finite or not given
  std::optional<double> suggestedValue;
  double minimum = 0;
  std::optional<double> maximum;  // inclusive
  // Concerns the lower bound alone: with a minimum of 0, setting this rules out 0 but admits
  // 0.001.
  bool minimumExclusive = false;
  bool isPhysicalDimension = false;
  // Doubles compare exactly, so a NaN limit would make a change unequal to its own copy, while two
  // absent values compare equal.
  bool operator==(const ParamChange&) const = default;
};

struct Remedy {
  std::string label;
  std::vector<ParamChange> changes;
  bool operator==(const Remedy&) const = default;
};

struct SetupIssue {
  IssueCode code = IssueCode::invalidToolValue;
  IssueSeverity severity = IssueSeverity::blocking;
  std::string message;
  std::vector<Remedy> remedies;
  bool operator==(const SetupIssue&) const = default;
};

struct PreflightReport {
  std::vector<SetupIssue> issues;  // empty when the job passes
  bool operator==(const PreflightReport&) const = default;
};

}  // namespace carvolane
