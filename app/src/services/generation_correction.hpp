#pragma once

// The model behind the correction form: the blocking preflight issues of one
// generation revision, the editable fields of the chosen remedies with their
// merged bounds, the labels and units of each setting, and the writer that
// puts an accepted value into the job settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "types/types.hpp"

namespace carvolane::app {

struct CorrectionField {
  CutterSlot slot = CutterSlot::primary;
  SettingParam param = SettingParam::cutDepth;
  std::optional<double> currentValue;
  double minimum = 0;
  bool minimumExclusive = false;
  std::optional<double> maximum;
  std::optional<double> suggestedValue;
  bool secondFlag = false;

  static CorrectionField fromChange(const ParamChange& change);
  // The tighter of both bounds; a suggestion survives only inside them.
  CorrectionField merge(const ParamChange& change) const;
  bool accepts(double value) const;
  std::string label() const;
  std::string rangeHint() const;
  bool operator==(const CorrectionField&) const = default;
};

// One value the user accepted in the form.
struct CorrectionValue {
  CutterSlot slot = CutterSlot::primary;
  SettingParam param = SettingParam::cutDepth;
  double value = 0;
};

struct GenerationCorrection {
  std::int64_t revision = 0;
  std::vector<SetupIssue> issues;  // blocking only, report order

  // None when nothing blocks; advisory issues never stop a run.
  static std::optional<GenerationCorrection> fromReport(const PreflightReport& report, std::int64_t revision);
  std::string message() const;
  std::vector<const SetupIssue*> fixable() const;
  // One remedy choice per fixable issue; a missing choice takes the first
  // remedy, one past the end the last.
  std::vector<CorrectionField> fieldsFor(const std::vector<int>& choices) const;
  // Every change of every remedy: the set an accepted value is judged against.
  std::vector<ParamChange> allChanges() const;
};

namespace SettingParamLabel {
std::string_view label(SettingParam param);
std::string_view unit(SettingParam param);
}  // namespace SettingParamLabel

namespace SetupParamWriter {
// Refuses (with the user's sentence) a value the setting cannot hold, so no
// out-of-range real is ever narrowed to an integer.
Result<GeneratorSettings> withSetupParam(const GeneratorSettings& settings, SettingParam param, double value);
}  // namespace SetupParamWriter

// The relief finishing key a finishing-slot value is written under, if any.
std::optional<std::string_view> finishingKeyFor(SettingParam param);

}  // namespace carvolane::app
