#pragma once

// Every job setting of an operation that is a decimal, a count or a switch,
// one row each: where it sits in the settings record, where a project file
// keeps it, which card shows it and how the cards and the correction form name
// it, the values a project file accepts and the sentence that refuses others,
// the document's start value and what an emptied card field writes. A project
// file from before a row existed opens with the row's start value. Adding such
// a setting is its engine field, one row here and the field on its card.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "types/preflight.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

// In row order.
enum class JobSetting {
  engraveDepth,
  maxDepthPerPass,
  pocketStepover,
  pocketRasterAngle,
  pocketPreviousToolDiameter,
  inlayClearance,
  tabWidth,
  tabHeight,
  leadInLength,
  finishStockAllowance,
  finishFloorAllowance,
  finishFeedRate,
  pocketStockAllowance,
  pocketFloorAllowance,
  tabCount,
  finishSpringPasses,
  useTabs,
  useLeadIn,
  finishPass,
  pocketFinishPass,
  pocketClimbMilling,
  pocketRasterBidirectional,
};
inline constexpr std::size_t kJobSettingCount = 22;

// How a setting is held: a count is a whole number written as an integer,
// a switch is written as true or false. A project document keeps each value
// as a double, which holds every 32-bit count exactly.
enum class JobSettingKind { decimal, count, toggle };

// The settings record's member of one row, whatever its kind.
class JobSettingMember {
 public:
  constexpr JobSettingMember(double GeneratorSettings::*member) : kind_(JobSettingKind::decimal), decimal_(member) {}
  constexpr JobSettingMember(std::uint32_t GeneratorSettings::*member) : kind_(JobSettingKind::count), count_(member) {}
  constexpr JobSettingMember(bool GeneratorSettings::*member) : kind_(JobSettingKind::toggle), toggle_(member) {}

  constexpr JobSettingKind kind() const { return kind_; }
  constexpr double get(const GeneratorSettings& s) const {
    switch (kind_) {
      case JobSettingKind::decimal: return s.*decimal_;
      case JobSettingKind::count: return static_cast<double>(s.*count_);
      case JobSettingKind::toggle: return s.*toggle_ ? 1.0 : 0.0;
    }
    return 0.0;
  }
  // A count outside 0..4294967295 is clamped, never wrapped; rows' ranges keep
  // values inside it.
  constexpr void set(GeneratorSettings& s, double value) const {
    switch (kind_) {
      case JobSettingKind::decimal: s.*decimal_ = value; return;
      case JobSettingKind::count:
        s.*count_ = !(value > 0) ? 0u : value >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(value);
        return;
      case JobSettingKind::toggle: s.*toggle_ = value != 0.0; return;
    }
  }
  constexpr bool operator==(const JobSettingMember& other) const {
    return kind_ == other.kind_ && decimal_ == other.decimal_ && count_ == other.count_ && toggle_ == other.toggle_;
  }

 private:
  JobSettingKind kind_;
  double GeneratorSettings::*decimal_ = nullptr;
  std::uint32_t GeneratorSettings::*count_ = nullptr;
  bool GeneratorSettings::*toggle_ = nullptr;
};

// The sidebar card with a field on the setting.
enum class JobSettingCard { none, cutSettings, allowancesFinishing, tabsLeadIns };

struct JobSettingRange {
  double minimum = -std::numeric_limits<double>::infinity();
  bool minimumExclusive = false;
  double maximum = std::numeric_limits<double>::infinity();

  constexpr bool operator==(const JobSettingRange&) const = default;
  constexpr bool accepts(double value) const {
    if (!(value == value) || value == std::numeric_limits<double>::infinity() ||
        value == -std::numeric_limits<double>::infinity()) {
      return false;
    }
    if (minimumExclusive ? !(value > minimum) : !(value >= minimum)) return false;
    return value <= maximum;
  }
};

struct JobSettingRow {
  JobSetting id;
  JobSettingMember member;
  // The project file's section of the machining object and the key in it.
  std::string_view section;
  std::string_view key;
  // The key, the section's own or another row's, that this one comes right
  // after in a file (empty: the section starts with it); rows after the same
  // key keep row order.
  std::string_view follows;
  // The card field's label (empty: no card shows it), the unit and the card.
  std::string_view label;
  std::string_view unit;
  JobSettingCard card;
  // What a project file may hold; finite always.
  JobSettingRange range;
  // Why a project file's value outside the range is refused; empty for a row
  // that takes any finite value.
  std::string_view refusal;
  // The value of a new project and of the launch document, and of a project
  // file written before the row existed.
  double start;
  // What a card field that does not read as a number writes.
  double blank;
  // The parameter of a proposed correction that writes exactly this setting,
  // and the correction form's label for it.
  std::optional<SettingParam> correction = std::nullopt;
  std::string_view correctionLabel = {};
  // The largest value a card field writes; a larger typed value is clamped
  // to it (a count's card field also clamps at the range's minimum).
  double cardMaximum = std::numeric_limits<double>::infinity();
};

namespace job_settings_detail {
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr JobSettingRange kAny{};
inline constexpr JobSettingRange kNonNegative{0.0, false, kInf};
inline constexpr JobSettingRange kPositive{0.0, true, kInf};
// What the settings' unsigned 32-bit counts hold.
inline constexpr JobSettingRange kCount{0.0, false, 4294967295.0};
// A switch is written as true or false; the reader sees nothing else.
inline constexpr JobSettingRange kSwitch{0.0, false, 1.0};
}  // namespace job_settings_detail

// clang-format off
// Each row: id, member; section, key, the own key it follows; label, unit, card;
// range, refusal; start, blank; correction and its label.
inline constexpr std::array<JobSettingRow, kJobSettingCount> kJobSettings{{
  // An emptied cut depth writes 2 mm, shallower than a new document's 4 mm.
  {JobSetting::engraveDepth, &GeneratorSettings::engraveDepth, "operation", "engraveDepth", "profileType",
   "Cut Depth", "mm", JobSettingCard::cutSettings, job_settings_detail::kNonNegative, "Operation cut depth must be non-negative.",
   4.0, 2.0, SettingParam::cutDepth, "Cut depth"},
  {JobSetting::maxDepthPerPass, &GeneratorSettings::maxDepthPerPass, "operation", "maxDepthPerPass", "profileType",
   "Pass Depth", "mm", JobSettingCard::cutSettings, job_settings_detail::kPositive, "Pass depth must be positive.",
   1.5, 1.5, SettingParam::passDepth, "Maximum pass depth"},
  {JobSetting::pocketStepover, &GeneratorSettings::pocketStepover, "pocket", "stepover", "",
   "Pocket Stepover", "mm", JobSettingCard::cutSettings, job_settings_detail::kAny, "",
   1.5, 1.5, SettingParam::stepover, "Stepover"},
  {JobSetting::pocketRasterAngle, &GeneratorSettings::pocketRasterAngle, "pocket", "rasterAngle", "climbMilling",
   "Raster Angle", "\u00b0", JobSettingCard::cutSettings, job_settings_detail::kAny, "",
   0.0, 0.0, SettingParam::rasterAngle, "Raster angle"},
  {JobSetting::pocketPreviousToolDiameter, &GeneratorSettings::pocketPreviousToolDiameter, "pocket", "previousToolDiameter", "rasterBidirectional",
   "Previous Tool Diameter", "mm", JobSettingCard::cutSettings, job_settings_detail::kAny, "",
   0.0, 0.0, std::nullopt, ""},
  {JobSetting::inlayClearance, &GeneratorSettings::inlayClearance, "inlay", "inlayClearance", "",
   "Inlay Clearance / Tolerance", "mm", JobSettingCard::cutSettings, job_settings_detail::kAny, "",
   0.15, 0.15, SettingParam::inlayClearance, "Inlay clearance"},
  {JobSetting::tabWidth, &GeneratorSettings::tabWidth, "tabs", "tabWidth", "useTabs",
   "Tab Width", "mm", JobSettingCard::tabsLeadIns, job_settings_detail::kAny, "",
   5.0, 5.0, std::nullopt, ""},
  {JobSetting::tabHeight, &GeneratorSettings::tabHeight, "tabs", "tabHeight", "useTabs",
   "Tab Height", "mm", JobSettingCard::tabsLeadIns, job_settings_detail::kAny, "",
   2.0, 2.0, std::nullopt, ""},
  {JobSetting::leadInLength, &GeneratorSettings::leadInLength, "leadIn", "leadInLength", "useLeadIn",
   "Lead-in Length", "mm", JobSettingCard::tabsLeadIns, job_settings_detail::kAny, "",
   5.0, 5.0, SettingParam::leadInLength, "Lead-in length"},
  {JobSetting::finishStockAllowance, &GeneratorSettings::finishStockAllowance, "finishing", "stockAllowance", "finishPass",
   "Radial Stock Allowance", "mm", JobSettingCard::allowancesFinishing, job_settings_detail::kAny, "",
   0.0, 0.0, std::nullopt, ""},
  // The correction's allowance writes this and the pocket's floor allowance together.
  {JobSetting::finishFloorAllowance, &GeneratorSettings::finishFloorAllowance, "finishing", "floorAllowance", "finishPass",
   "Axial Stock Allowance", "mm", JobSettingCard::allowancesFinishing, job_settings_detail::kAny, "",
   0.0, 0.0, std::nullopt, ""},
  // The card shows the feed without a unit; the correction form names it.
  {JobSetting::finishFeedRate, &GeneratorSettings::finishFeedRate, "finishing", "feedRate", "finishPass",
   "Finishing Feed", "mm/min", JobSettingCard::allowancesFinishing, job_settings_detail::kAny, "",
   0.0, 0.0, SettingParam::finishFeedRate, "Finishing feed rate"},
  {JobSetting::pocketStockAllowance, &GeneratorSettings::pocketStockAllowance, "pocket", "stockAllowance", "entry",
   "", "mm", JobSettingCard::none, job_settings_detail::kAny, "",
   0.0, 0.0, std::nullopt, ""},
  {JobSetting::pocketFloorAllowance, &GeneratorSettings::pocketFloorAllowance, "pocket", "floorAllowance", "entry",
   "", "mm", JobSettingCard::none, job_settings_detail::kAny, "",
   0.0, 0.0, std::nullopt, ""},
  // Tab counts above the engine's limit are not a hold-down plan anyone means;
  // a project file's larger count is kept and refused when generating.
  {JobSetting::tabCount, &GeneratorSettings::tabCount, "tabs", "tabCount", "tabHeight",
   "Tab Count", "", JobSettingCard::tabsLeadIns, job_settings_detail::kCount, "",
   4.0, 4.0, std::nullopt, "", static_cast<double>(kMaxTabCount)},
  {JobSetting::finishSpringPasses, &GeneratorSettings::finishSpringPasses, "finishing", "springPasses", "finishPass",
   "Spring Passes", "", JobSettingCard::allowancesFinishing, job_settings_detail::kCount, "",
   0.0, 0.0, std::nullopt, "", 10.0},
  {JobSetting::useTabs, &GeneratorSettings::useTabs, "tabs", "useTabs", "",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   0.0, 0.0},
  {JobSetting::useLeadIn, &GeneratorSettings::useLeadIn, "leadIn", "useLeadIn", "",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   0.0, 0.0},
  {JobSetting::finishPass, &GeneratorSettings::finishPass, "finishing", "finishPass", "",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   0.0, 0.0},
  {JobSetting::pocketFinishPass, &GeneratorSettings::pocketFinishPass, "pocket", "finishPass", "entry",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   0.0, 0.0},
  {JobSetting::pocketClimbMilling, &GeneratorSettings::pocketClimbMilling, "pocket", "climbMilling", "finishPass",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   1.0, 1.0},
  {JobSetting::pocketRasterBidirectional, &GeneratorSettings::pocketRasterBidirectional, "pocket", "rasterBidirectional", "rasterAngle",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   1.0, 1.0},
}};
// clang-format on

constexpr const JobSettingRow& jobSetting(JobSetting id) { return kJobSettings[static_cast<std::size_t>(id)]; }

// The settings with a field on the card, in row order.
inline std::vector<JobSetting> jobSettingsOn(JobSettingCard card) {
  std::vector<JobSetting> out;
  for (const JobSettingRow& row : kJobSettings) {
    if (row.card == card) out.push_back(row.id);
  }
  return out;
}

// The row a correction of `param` writes alone; none for the others.
// Whether a row names the parameter. Compile-time checks ask this rather
// than compare a row's address with null, which an instrumented build does
// not fold to a constant.
constexpr bool namesCorrection(SettingParam param) {
  for (const JobSettingRow& row : kJobSettings) {
    if (row.correction == param) return true;
  }
  return false;
}

constexpr const JobSettingRow* jobSettingForCorrection(SettingParam param) {
  for (const JobSettingRow& row : kJobSettings) {
    if (row.correction == param) return &row;
  }
  return nullptr;
}

namespace job_settings_detail {

constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kJobSettings.size(); ++i) {
    if (static_cast<std::size_t>(kJobSettings[i].id) != i) return false;
  }
  return true;
}

constexpr bool distinct() {
  for (std::size_t i = 0; i < kJobSettings.size(); ++i) {
    for (std::size_t j = i + 1; j < kJobSettings.size(); ++j) {
      const JobSettingRow& a = kJobSettings[i];
      const JobSettingRow& b = kJobSettings[j];
      if (a.member == b.member) return false;
      if (a.section == b.section && a.key == b.key) return false;
      if (a.correction && a.correction == b.correction) return false;
    }
  }
  return true;
}

constexpr bool valuesAccepted() {
  for (const JobSettingRow& row : kJobSettings) {
    if (!row.range.accepts(row.start) || !row.range.accepts(row.blank)) return false;
    if (row.key.empty() || row.section.empty()) return false;
    if (row.correction.has_value() == row.correctionLabel.empty()) return false;
    const bool needsRefusal = row.member.kind() == JobSettingKind::decimal && !(row.range == kAny);
    if (needsRefusal == row.refusal.empty()) return false;
    if (row.member.kind() == JobSettingKind::count && !(row.range == kCount)) return false;
    if (row.member.kind() == JobSettingKind::toggle && !(row.range == kSwitch)) return false;
    if ((row.card == JobSettingCard::none) != row.label.empty()) return false;
  }
  return true;
}

}  // namespace job_settings_detail

static_assert(static_cast<std::size_t>(JobSetting::pocketRasterBidirectional) + 1 == kJobSettingCount,
              "a setting without a row");
static_assert(job_settings_detail::rowsInOrder(), "rows must follow the JobSetting order");
static_assert(job_settings_detail::distinct(), "two rows share a member, a project key or a correction");
static_assert(job_settings_detail::valuesAccepted(),
              "a start or blank value outside its range, a row without a key, a correction without a label, "
              "a range without its refusal, or a card field without a label");

}  // namespace carvolane::app
