/*
 * Turns the blocking issues of a preflight report into editable fields and writes accepted values
 * back into the settings. A GenerationCorrection holds the issues; for the chosen remedies it
 * folds changes to the same slot and parameter into one CorrectionField, whose merged bounds then
 * judge what is entered. Labels and the writer look a parameter up in the same order: job setting
 * rows, stock and tool rows, then the few handled here. A compile-time check keeps those sources
 * from overlapping.
 */
#include "services/generation_correction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "common/number_text.hpp"
#include "domain/models/job_settings.hpp"

namespace carvolane::app {

namespace {

struct ParamInfo {
  SettingParam param;
  std::string_view label;
  std::string_view unit;
};

// The parameters that are not a job setting or a stock or tool field of their
// own; those name theirs in their rows.
constexpr ParamInfo kParamInfo[] = {
    {SettingParam::allowance, "Finishing allowance", "mm"},
    {SettingParam::resolution, "Surface resolution", "mm"},
    {SettingParam::springPasses, "Spring passes", ""},
    {SettingParam::scaleFactor, "Design scale", ""},
};

// Every parameter is named once: by a row or here.
constexpr bool everyParamNamedOnce() {
  // Casts each index from 0 to count - 1 back to a parameter. No name would leave a parameter with
  // the fallback label, and two would make the lookup order decide which one shows.
  for (int i = 0; i < EnumInfo<SettingParam>::count; ++i) {
    const auto param = static_cast<SettingParam>(i);
    int names = (namesCorrection(param) ? 1 : 0) + (namesStockToolCorrection(param) ? 1 : 0);
    for (const ParamInfo& info : kParamInfo) names += info.param == param ? 1 : 0;
    if (names != 1) return false;
  }
  return true;
}
// A new parameter without a name, or with two, stops the build here.
static_assert(everyParamNamedOnce());

ParamInfo infoOf(SettingParam param) {
  if (const JobSettingRow* row = jobSettingForCorrection(param)) return {param, row->correctionLabel, row->unit};
  if (const StockToolRow* row = stockToolForCorrection(param)) return {param, row->correctionLabel, row->unit};
  for (const ParamInfo& info : kParamInfo) {
    if (info.param == param) return info;
  }
  // Only a value named in none of the three places gets here; it borrows the engrave depth's label
  // and unit.
  const JobSettingRow& fallback = jobSetting(JobSetting::engraveDepth);
  return {param, fallback.correctionLabel, fallback.unit};
}

}  // namespace

// ---- CorrectionField ----

CorrectionField CorrectionField::fromChange(const ParamChange& change) {
  return CorrectionField{
      change.slot,    change.param,          change.currentValue,       change.minimum, change.minimumExclusive,
      change.maximum, change.suggestedValue, change.isPhysicalDimension};
}

// Returns a narrowed copy and leaves this field as it was. The order matters: both bounds must be
// final before the suggestions are tested against them.
CorrectionField CorrectionField::merge(const ParamChange& change) const {
  CorrectionField out = *this;
  if (change.minimum > minimum) {
    out.minimum = change.minimum;
    out.minimumExclusive = change.minimumExclusive;
  } else if (change.minimum == minimum) {
    // With equal minimums the exclusive one is stricter and wins: "at least 0" joined with
    // "greater than 0" becomes "greater than 0".
    out.minimumExclusive = minimumExclusive || change.minimumExclusive;
  }
  if (maximum && change.maximum) {
    out.maximum = std::min(*maximum, *change.maximum);
  } else if (change.maximum) {
    out.maximum = change.maximum;
  }
  // The first known current value is kept, so the order of the changes decides when they differ.
  out.currentValue = currentValue ? currentValue : change.currentValue;
  out.secondFlag = secondFlag || change.isPhysicalDimension;
  out.suggestedValue.reset();
  // This field's own suggestion is tried first. With a minimum of 1 and suggestion 2 here, and a
  // minimum of 4 and suggestion 5 in the change, 2 falls outside the merged bounds and 5 is kept.
  // If neither fits, no suggestion remains.
  for (const std::optional<double>& candidate : {suggestedValue, change.suggestedValue}) {
    if (candidate && out.accepts(*candidate)) {
      out.suggestedValue = candidate;
      break;
    }
  }
  return out;
}

bool CorrectionField::accepts(double value) const {
  // NaN and infinities are refused even when there is no maximum.
  if (!std::isfinite(value)) return false;
  if (minimumExclusive ? !(value > minimum) : !(value >= minimum)) return false;
  return !maximum || value <= *maximum;
}

std::string CorrectionField::label() const {
  std::string out;
  if (slot == CutterSlot::finishing) out.append("Finishing tool: ");
  out.append(SettingParamLabel::label(param));
  return out;
}

// The wording mirrors the tests in accepts: the minimum may be exclusive, the maximum is always
// included.
std::string CorrectionField::rangeHint() const {
  std::string out = "Enter a value ";
  out += minimumExclusive ? "greater than" : "at least";
  out.append(" ").append(text::shortest_real(minimum));
  if (maximum) out.append(" and at most ").append(text::shortest_real(*maximum));
  out.append(".");
  return out;
}

// ---- GenerationCorrection ----

std::optional<GenerationCorrection> GenerationCorrection::fromReport(const PreflightReport& report,
                                                                     std::int64_t revision) {
  GenerationCorrection out{revision, {}};
  for (const SetupIssue& issue : report.issues) {
    if (issue.severity == IssueSeverity::blocking) out.issues.push_back(issue);
  }
  if (out.issues.empty()) return std::nullopt;
  return out;
}

std::string GenerationCorrection::message() const {
  std::string out;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) out += '\n';
    out += issues[i].message;
  }
  return out;
}

// The pointers lead into issues, so they hold only while this object lives and its issues stay
// unchanged.
std::vector<const SetupIssue*> GenerationCorrection::fixable() const {
  std::vector<const SetupIssue*> out;
  for (const SetupIssue& issue : issues) {
    if (!issue.remedies.empty()) out.push_back(&issue);
  }
  return out;
}

// Choices are matched by position in fixable(), not in issues, so an issue without remedies takes
// up no choice.
std::vector<CorrectionField> GenerationCorrection::fieldsFor(const std::vector<int>& choices) const {
  std::vector<CorrectionField> fields;
  // Stores positions rather than pointers, because fields may move its elements as it grows.
  std::map<std::pair<CutterSlot, SettingParam>, std::size_t> slotOf;
  const std::vector<const SetupIssue*> issuesToFix = fixable();
  for (std::size_t i = 0; i < issuesToFix.size(); ++i) {
    const std::vector<Remedy>& remedies = issuesToFix[i]->remedies;
    const long last = static_cast<long>(remedies.size()) - 1;
    const long wanted = i < choices.size() ? choices[i] : 0;
    // With two remedies, a choice of 7 becomes 1 and a negative one becomes 0. The upper limit
    // cannot drop below 0, since fixable() leaves out issues without remedies.
    const Remedy& remedy = remedies[static_cast<std::size_t>(std::clamp(wanted, 0L, last))];
    for (const ParamChange& change : remedy.changes) {
      const auto key = std::make_pair(change.slot, change.param);
      if (auto found = slotOf.find(key); found != slotOf.end()) {
        // Merging in place keeps the fields in the order in which their parameters first appeared.
        fields[found->second] = fields[found->second].merge(change);
      } else {
        slotOf.emplace(key, fields.size());
        fields.push_back(CorrectionField::fromChange(change));
      }
    }
  }
  return fields;
}

// Looks at remedies that were not chosen too, and keeps repeated parameters as separate, unmerged
// entries.
std::vector<ParamChange> GenerationCorrection::allChanges() const {
  std::vector<ParamChange> out;
  for (const SetupIssue& issue : issues) {
    for (const Remedy& remedy : issue.remedies) {
      out.insert(out.end(), remedy.changes.begin(), remedy.changes.end());
    }
  }
  return out;
}

// ---- Labels ----

std::string_view SettingParamLabel::label(SettingParam param) { return infoOf(param).label; }
std::string_view SettingParamLabel::unit(SettingParam param) { return infoOf(param).unit; }

// ---- Writer ----

Result<GeneratorSettings> SetupParamWriter::withSetupParam(const GeneratorSettings& settings, SettingParam param,
                                                           double value) {
  // Edits a copy, so a refused value leaves the caller's settings as they were.
  GeneratorSettings s = settings;
  if (const JobSettingRow* row = jobSettingForCorrection(param)) {
    row->member.set(s, value);
    return s;
  }
  if (const StockToolRow* row = stockToolForCorrection(param)) {
    row->member.set(s, StockToolValue{value});
    return s;
  }
  switch (param) {
    case SettingParam::allowance:
      // One allowance stands for both floors, finishing and pocket.
      s.finishFloorAllowance = value;
      s.pocketFloorAllowance = value;
      break;
    case SettingParam::resolution: break;
    case SettingParam::springPasses: {
      // std::round rounds halves away from zero, as the form promises.
      const double whole = std::round(value);
      // The range is tested after rounding and before the cast, because converting an out-of-range
      // double to an integer is undefined. 2.5 becomes 3, -0.4 becomes 0 and -0.5 becomes -1,
      // which is refused; written as a negation, the test also refuses NaN.
      if (!(whole >= 0.0 && whole <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) {
        return fail("Spring passes must be a whole number from 0 to 4294967295.");
      }
      s.finishSpringPasses = static_cast<std::uint32_t>(whole);
      break;
    }
    case SettingParam::scaleFactor: s.scaleFactor = value; break;
    default: break;  // a row's, written from the row above
  }
  return s;
}

// Mind the two angles: the tool's angle is written as "taper_angle", while plain "angle" belongs
// to the raster angle.
std::optional<std::string_view> finishingKeyFor(SettingParam param) {
  switch (param) {
    case SettingParam::passDepth: return "pass_depth";
    case SettingParam::stepover: return "stepover";
    case SettingParam::allowance: return "allowance";
    case SettingParam::diameter: return "diameter";
    case SettingParam::fluteLength: return "flute_length";
    case SettingParam::shankDiameter: return "shank_diameter";
    case SettingParam::feedRate: return "feed_rate";
    case SettingParam::plungeRate: return "plunge_rate";
    case SettingParam::spindleSpeed: return "spindle_speed";
    case SettingParam::spindleDelay: return "spindle_delay";
    case SettingParam::angle: return "taper_angle";
    case SettingParam::cornerRadius: return "tip_radius";
    case SettingParam::rasterAngle: return "angle";
    default: return std::nullopt;
  }
}

}  // namespace carvolane::app
