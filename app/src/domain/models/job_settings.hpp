#pragma once

// Every job setting of an operation, one row each, in four tables of one
// shape: the decimals, counts and switches (kJobSettings), the choices among
// an engine enumeration (kJobChoices), the stock's and tool's fields
// (kStockToolFields) and their names (kJobTexts). A row says where the
// settings record holds the value, where a project file keeps it, which card
// shows it and how, the values a file accepts, and the start value of the
// launch document and of a new project. A project file from before a row
// existed opens with the row's start value. Adding such a setting is its
// engine field, one row here and its control on its card.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
  toolSpindleReverse,
};
inline constexpr std::size_t kJobSettingCount = 23;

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
  // A switch of the tool's, which a member pointer of the settings cannot reach.
  constexpr JobSettingMember(bool Tool::*member) : kind_(JobSettingKind::toggle), toolToggle_(member) {}

  constexpr JobSettingKind kind() const { return kind_; }
  constexpr double get(const GeneratorSettings& s) const {
    switch (kind_) {
      case JobSettingKind::decimal: return s.*decimal_;
      case JobSettingKind::count: return static_cast<double>(s.*count_);
      case JobSettingKind::toggle: return (toolToggle_ ? s.tool.*toolToggle_ : s.*toggle_) ? 1.0 : 0.0;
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
      case JobSettingKind::toggle: (toolToggle_ ? s.tool.*toolToggle_ : s.*toggle_) = value != 0.0; return;
    }
  }
  constexpr bool operator==(const JobSettingMember& other) const {
    return kind_ == other.kind_ && decimal_ == other.decimal_ && count_ == other.count_ && toggle_ == other.toggle_ &&
           toolToggle_ == other.toolToggle_;
  }

 private:
  JobSettingKind kind_;
  double GeneratorSettings::*decimal_ = nullptr;
  std::uint32_t GeneratorSettings::*count_ = nullptr;
  bool GeneratorSettings::*toggle_ = nullptr;
  bool Tool::*toolToggle_ = nullptr;
};

// The sidebar card with a field on the setting.
enum class JobSettingCard { none, cutSettings, allowancesFinishing, tabsLeadIns };
// The sidebar card that offers a choice.
enum class JobChoiceCard { toolOperation, cutSettings, spindleCoolant, postProcessor };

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
  // A new project's value where it is not the launch document's `start`.
  std::optional<double> newProjectStart = std::nullopt;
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
   0.0, 0.0, std::nullopt, "", static_cast<double>(kMaxFinishSpringPasses)},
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
  // The spindle card's direction switch (M4 instead of M3), after the tool's numbers.
  {JobSetting::toolSpindleReverse, &Tool::spindleReverse, "tool", "spindleReverse", "spindleDelay",
   "", "", JobSettingCard::none, job_settings_detail::kSwitch, "",
   0.0, 0.0},
}};
// clang-format on

constexpr const JobSettingRow& jobSetting(JobSetting id) { return kJobSettings[static_cast<std::size_t>(id)]; }

// The launch document's value, and a new project's.
constexpr double launchStart(const JobSettingRow& row) { return row.start; }
constexpr double newProjectStart(const JobSettingRow& row) { return row.newProjectStart.value_or(row.start); }

// ---- Choices ----

// Every job setting that is one of a set, in row order.
enum class JobChoice {
  toolType,
  profileType,
  depthPassOrder,
  pocketStrategy,
  pocketDirection,
  pocketEntry,
  coolant,
  postProcessor,
};
inline constexpr std::size_t kJobChoiceCount = 8;

// The settings record's member of one choice row, as the value's position in
// its enumeration (the wire index too).
struct JobChoiceMember {
  int (*get)(const GeneratorSettings&);
  void (*set)(GeneratorSettings&, int);
};

template <auto Member>
constexpr JobChoiceMember choiceMember() {
  using E = std::remove_cvref_t<decltype(std::declval<GeneratorSettings&>().*Member)>;
  return {[](const GeneratorSettings& s) { return static_cast<int>(s.*Member); },
          [](GeneratorSettings& s, int value) { s.*Member = static_cast<E>(value); }};
}

// One value of a choice: the word a project file keeps for it and the label
// a card offers it by (empty: no card offers it).
struct JobChoiceWord {
  std::string_view word;
  std::string_view label;
};

// A word the reader takes for a value other than the one it names, or for a
// value written under another word.
struct JobChoiceReading {
  std::string_view word;
  int value;
};

struct JobChoiceRow {
  JobChoice id;
  JobChoiceMember member;
  // The project file's section of the machining object (empty: the machining
  // object itself), the key in it and the key it comes right after.
  std::string_view section;
  std::string_view key;
  std::string_view follows;
  // The words, one per value in enumeration order.
  std::span<const JobChoiceWord> words;
  // Read before the words; every other word the reader does not know reads
  // as `unknown`: a file never fails on a word.
  std::span<const JobChoiceReading> readings;
  int unknown;
  JobChoiceCard card;
  // The launch document's value, and of a file written before the row existed.
  int start;
  // A new project's value where it is not `start`.
  std::optional<int> newProjectStart = std::nullopt;
};

namespace job_settings_detail {
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<ToolType>::count)> kToolTypeWords{{
    {"flat", "Flat"},
    {"ballNose", "Ball Nose"},
    {"vBit", "V-Bit"},
    {"chamfer", "Chamfer"},
    {"bullNose", "Bull Nose"},
    {"taperedBallNose", "Tapered Ball Nose"},
}};
// The cut settings card offers the profile types in three controls: the
// contour placement, the inlay piece, and through the operation it picks.
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<ProfileType>::count)> kProfileTypeWords{{
    {"onPath", "On-Path"},
    {"outside", "Outside"},
    {"inside", "Inside"},
    {"pocket", ""},
    {"vCarve", ""},
    {"inlayPocket", "Pocket (Female)"},
    {"inlayPlug", "Plug (Male)"},
    {"prismCarve", ""},
    {"trochoidalPocket", ""},
}};
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<DepthPassOrder>::count)>
    kDepthPassOrderWords{{
        {"regionFirst", "Region by Region"},
        {"levelFirst", "Level by Level"},
    }};
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<PocketStrategy>::count)>
    kPocketStrategyWords{{
        {"concentric", "Concentric"},
        {"spiral", "Spiral"},
        {"raster", "Raster"},
        {"trochoidal", ""},
        {"adaptive", "Adaptive"},
        {"morph", "Morphing"},
    }};
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<PocketDirection>::count)>
    kPocketDirectionWords{{
        {"outsideIn", "Outside \u2192 In"},
        {"insideOut", "Inside \u2192 Out"},
    }};
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<PocketEntry>::count)> kPocketEntryWords{{
    {"plunge", "Plunge"},
    {"ramp", "Linear Ramp"},
    {"helix", "Helix"},
}};
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<CoolantType>::count)> kCoolantWords{{
    {"none", "None"},
    {"mist", "Mist"},
    {"flood", "Flood"},
}};
inline constexpr std::array<JobChoiceWord, static_cast<std::size_t>(EnumInfo<PostProcessorType>::count)>
    kPostProcessorWords{{
        {"grbl", "GRBL (Standard)"},
        {"marlin", "Marlin (3D Printer)"},
        {"linuxCNC", "LinuxCNC"},
        {"mach3", "Mach3"},
        {"fanuc", "Fanuc / Haas"},
    }};
// A saved trochoidal pocket comes back as a pocket cleared adaptively: the
// trochoidal kinds are never read from a file.
inline constexpr std::array<JobChoiceReading, 1> kProfileTypeReadings{{
    {"trochoidalPocket", static_cast<int>(ProfileType::pocket)},
}};
inline constexpr std::array<JobChoiceReading, 1> kPocketStrategyReadings{{
    {"trochoidal", static_cast<int>(PocketStrategy::adaptive)},
}};
inline constexpr std::array<JobChoiceReading, 1> kPostProcessorReadings{{
    {"linuxCnc", static_cast<int>(PostProcessorType::linuxCnc)},
}};

constexpr JobChoiceMember toolTypeMember() {
  return {[](const GeneratorSettings& s) { return static_cast<int>(s.tool.toolType); },
          [](GeneratorSettings& s, int value) { s.tool.toolType = static_cast<ToolType>(value); }};
}

template <class E>
constexpr int at(E value) {
  return static_cast<int>(value);
}
}  // namespace job_settings_detail

// clang-format off
// Each row: id, member; section, key, the key it follows; words, readings, what
// an unknown word reads as; card; start.
inline constexpr std::array<JobChoiceRow, kJobChoiceCount> kJobChoices{{
  {JobChoice::toolType, job_settings_detail::toolTypeMember(), "tool", "toolType", "name",
   job_settings_detail::kToolTypeWords, {}, job_settings_detail::at(ToolType::flat),
   JobChoiceCard::toolOperation, job_settings_detail::at(ToolType::flat)},
  {JobChoice::profileType, choiceMember<&GeneratorSettings::profileType>(), "operation", "profileType", "",
   job_settings_detail::kProfileTypeWords, job_settings_detail::kProfileTypeReadings,
   job_settings_detail::at(ProfileType::onPath),
   JobChoiceCard::cutSettings, job_settings_detail::at(ProfileType::onPath)},
  {JobChoice::depthPassOrder, choiceMember<&GeneratorSettings::depthPassOrder>(), "operation", "depthPassOrder", "maxDepthPerPass",
   job_settings_detail::kDepthPassOrderWords, {}, job_settings_detail::at(DepthPassOrder::regionFirst),
   JobChoiceCard::cutSettings, job_settings_detail::at(DepthPassOrder::regionFirst)},
  {JobChoice::pocketStrategy, choiceMember<&GeneratorSettings::pocketStrategy>(), "pocket", "strategy", "stepover",
   job_settings_detail::kPocketStrategyWords, job_settings_detail::kPocketStrategyReadings,
   job_settings_detail::at(PocketStrategy::concentric),
   JobChoiceCard::cutSettings, job_settings_detail::at(PocketStrategy::concentric)},
  {JobChoice::pocketDirection, choiceMember<&GeneratorSettings::pocketDirection>(), "pocket", "direction", "strategy",
   job_settings_detail::kPocketDirectionWords, {}, job_settings_detail::at(PocketDirection::outsideIn),
   JobChoiceCard::cutSettings, job_settings_detail::at(PocketDirection::outsideIn)},
  {JobChoice::pocketEntry, choiceMember<&GeneratorSettings::pocketEntry>(), "pocket", "entry", "direction",
   job_settings_detail::kPocketEntryWords, {}, job_settings_detail::at(PocketEntry::plunge),
   JobChoiceCard::cutSettings, job_settings_detail::at(PocketEntry::plunge)},
  // Stock GRBL 1.1 is built without mist (M7 answers error:20): coolant is
  // only written once the user picks one, and a word not known is none.
  {JobChoice::coolant, choiceMember<&GeneratorSettings::coolant>(), "", "coolant", "inlay",
   job_settings_detail::kCoolantWords, {}, job_settings_detail::at(CoolantType::none),
   JobChoiceCard::spindleCoolant, job_settings_detail::at(CoolantType::none)},
  {JobChoice::postProcessor, choiceMember<&GeneratorSettings::postProcessor>(), "", "postProcessor", "coolant",
   job_settings_detail::kPostProcessorWords, job_settings_detail::kPostProcessorReadings,
   job_settings_detail::at(PostProcessorType::grbl),
   JobChoiceCard::postProcessor, job_settings_detail::at(PostProcessorType::grbl)},
}};
// clang-format on

constexpr const JobChoiceRow& jobChoice(JobChoice id) { return kJobChoices[static_cast<std::size_t>(id)]; }

constexpr int launchStart(const JobChoiceRow& row) { return row.start; }
constexpr int newProjectStart(const JobChoiceRow& row) { return row.newProjectStart.value_or(row.start); }

// The word a file keeps for a value; the first word for a value outside the set.
constexpr std::string_view choiceWord(const JobChoiceRow& row, int value) {
  if (value < 0 || static_cast<std::size_t>(value) >= row.words.size()) return row.words.front().word;
  return row.words[static_cast<std::size_t>(value)].word;
}

// What a file's word reads as: exact and case-sensitive, an unknown word the
// row's `unknown`.
constexpr int choiceOfWord(const JobChoiceRow& row, std::string_view word) {
  for (const JobChoiceReading& reading : row.readings) {
    if (reading.word == word) return reading.value;
  }
  for (std::size_t i = 0; i < row.words.size(); ++i) {
    if (row.words[i].word == word) return static_cast<int>(i);
  }
  return row.unknown;
}

// The card's label of a value.
constexpr std::string_view choiceLabel(const JobChoiceRow& row, int value) {
  if (value < 0 || static_cast<std::size_t>(value) >= row.words.size()) return {};
  return row.words[static_cast<std::size_t>(value)].label;
}

// ---- Stock and tool ----

// The stock's sizes and the tool's dimensions and cutting data the job
// carries, in row order (the order of their keys in a project file).
enum class StockToolField {
  stockWidth,
  stockHeight,
  stockThickness,
  stockSafeZ,
  toolDiameter,
  toolStepover,
  toolFeedRate,
  toolPlungeRate,
  toolAngle,
  toolFlatDiameter,
  toolCornerRadius,
  toolFluteLength,
  toolShaftDiameter,
  toolMaxCutDiameter,
  toolSpindleSpeed,
  toolSpindleDelay,
};
inline constexpr std::size_t kStockToolFieldCount = 16;

// A field's value, absent for a tool that has none of it.
struct StockToolValue {
  double value = 0;
  bool present = true;
  constexpr bool operator==(const StockToolValue&) const = default;
};
inline constexpr StockToolValue kNoValue{0, false};

struct StockToolMember {
  StockToolValue (*get)(const GeneratorSettings&);
  void (*set)(GeneratorSettings&, StockToolValue);
};

namespace job_settings_detail {
template <class T>
constexpr StockToolValue valueOf(const T& field) {
  if constexpr (std::is_same_v<T, double>) {
    return {field, true};
  } else {
    return field ? StockToolValue{*field, true} : kNoValue;
  }
}
template <class T>
constexpr void store(T& field, StockToolValue value) {
  if constexpr (std::is_same_v<T, double>) {
    field = value.value;
  } else {
    field = value.present ? std::optional<double>(value.value) : std::nullopt;
  }
}
}  // namespace job_settings_detail

template <auto Member>
constexpr StockToolMember stockMember() {
  return {[](const GeneratorSettings& s) { return job_settings_detail::valueOf(s.material.*Member); },
          [](GeneratorSettings& s, StockToolValue v) { job_settings_detail::store(s.material.*Member, v); }};
}
template <auto Member>
constexpr StockToolMember toolMember() {
  return {[](const GeneratorSettings& s) { return job_settings_detail::valueOf(s.tool.*Member); },
          [](GeneratorSettings& s, StockToolValue v) { job_settings_detail::store(s.tool.*Member, v); }};
}

struct StockToolRow {
  StockToolField id;
  StockToolMember member;
  // The project file's section ("material" or "tool"), the key and the key
  // it comes right after; an optional field may be null or absent there, a
  // required one absent only in a file written before the row existed.
  std::string_view section;
  std::string_view key;
  std::string_view follows;
  bool optional;
  // The card field's label (empty: no field of the table's), and the unit
  // the card and the correction form give it.
  std::string_view label;
  std::string_view unit;
  // What a project file may hold and why a value outside is refused; none:
  // any value, not even tested for being finite. A range from the stock top
  // starts at the top of the stock: 0 for a design, an opened program's stock
  // origin z. The material card of an opened program keeps its stock to the
  // same ranges.
  std::optional<JobSettingRange> range;
  std::string_view refusal;
  bool fromStockTop;
  // The launch document's value, what an emptied card field writes and what
  // a file written before the row existed opens with (a new project's value).
  StockToolValue start;
  // A new project's value where it is not `start`.
  std::optional<StockToolValue> newProjectStart;
  // The parameter of a proposed correction that writes exactly this field,
  // and the correction form's label for it.
  std::optional<SettingParam> correction;
  std::string_view correctionLabel;
  // The range of the relief's separate finishing tool's field on the tool
  // card (the roughing tool's fields take any number).
  JobSettingRange finishingCard = job_settings_detail::kAny;
};

namespace job_settings_detail {
inline constexpr std::optional<StockToolValue> kSameStart = std::nullopt;
inline constexpr std::optional<JobSettingRange> kUnchecked = std::nullopt;
inline constexpr std::string_view kStockSizeRefusal = "Material width and height must be positive.";
inline constexpr std::string_view kToolRateRefusal = "Tool feed and plunge rates must be positive.";
// The finishing tool's fields on the tool card.
inline constexpr JobSettingRange kFinishingSize{0.01, false, 100.0};
inline constexpr JobSettingRange kFinishingRate{0.01, false, 10000.0};
}  // namespace job_settings_detail

// clang-format off
// Each row: id, member; section, key, the key it follows, optional; label,
// unit; range, refusal, from the stock top; start, a new project's start;
// correction and its label; the finishing tool's card range. The launch
// document carries a catalogue-like 1/8 inch end mill with its flute and
// shank; a new project the plain one of the file format.
inline constexpr std::array<StockToolRow, kStockToolFieldCount> kStockToolFields{{
  {StockToolField::stockWidth, stockMember<&Material::width>(), "material", "width", "name", false, "Width", "mm",
   job_settings_detail::kPositive, job_settings_detail::kStockSizeRefusal, false, {300.0}, job_settings_detail::kSameStart,
   SettingParam::materialWidth, "Stock width"},
  {StockToolField::stockHeight, stockMember<&Material::height>(), "material", "height", "width", false, "Height", "mm",
   job_settings_detail::kPositive, job_settings_detail::kStockSizeRefusal, false, {300.0}, job_settings_detail::kSameStart,
   SettingParam::materialHeight, "Stock height"},
  {StockToolField::stockThickness, stockMember<&Material::thickness>(), "material", "thickness", "height", false, "Thickness", "mm",
   job_settings_detail::kPositive, "Material thickness must be positive.", false, {19.0}, job_settings_detail::kSameStart,
   SettingParam::materialThickness, "Stock thickness"},
  {StockToolField::stockSafeZ, stockMember<&Material::safeZ>(), "material", "safeZ", "thickness", false, "Safe Z Height", "mm",
   job_settings_detail::kPositive, "Material safe Z must be above the stock top.", true, {5.0}, job_settings_detail::kSameStart,
   SettingParam::safeZ, "Safe Z"},
  {StockToolField::toolDiameter, toolMember<&Tool::diameter>(), "tool", "diameter", "toolType", false, "", "mm",
   job_settings_detail::kPositive, "Tool diameter must be positive.", false, {3.175}, job_settings_detail::kSameStart,
   SettingParam::diameter, "Cutter diameter", job_settings_detail::kFinishingSize},
  {StockToolField::toolStepover, toolMember<&Tool::stepover>(), "tool", "stepover", "diameter", false, "", "mm",
   job_settings_detail::kPositive, "Tool stepover must be positive.", false, {1.27}, StockToolValue{1.58},
   SettingParam::roughingStepover, "Roughing stepover"},
  {StockToolField::toolFeedRate, toolMember<&Tool::feedRate>(), "tool", "feedRate", "stepover", false, "", "mm/min",
   job_settings_detail::kPositive, job_settings_detail::kToolRateRefusal, false, {1524.0}, StockToolValue{1200.0},
   SettingParam::feedRate, "XY feed rate", job_settings_detail::kFinishingRate},
  {StockToolField::toolPlungeRate, toolMember<&Tool::plungeRate>(), "tool", "plungeRate", "feedRate", false, "", "mm/min",
   job_settings_detail::kPositive, job_settings_detail::kToolRateRefusal, false, {508.0}, StockToolValue{400.0},
   SettingParam::plungeRate, "Plunge rate", job_settings_detail::kFinishingRate},
  // The finishing tool's side angle stops where preflight does.
  {StockToolField::toolAngle, toolMember<&Tool::angle>(), "tool", "angle", "plungeRate", true, "", "\u00b0",
   job_settings_detail::kAny, "", false, kNoValue, StockToolValue{30.0},
   SettingParam::angle, "Cutter angle", JobSettingRange{0.1, false, kMaxTaperSideAngle}},
  {StockToolField::toolFlatDiameter, toolMember<&Tool::flatDiameter>(), "tool", "flatDiameter", "angle", true, "", "mm",
   job_settings_detail::kAny, "", false, kNoValue, job_settings_detail::kSameStart,
   SettingParam::flatDiameter, "Flat tip diameter"},
  {StockToolField::toolCornerRadius, toolMember<&Tool::cornerRadius>(), "tool", "cornerRadius", "flatDiameter", true, "", "mm",
   job_settings_detail::kAny, "", false, kNoValue, job_settings_detail::kSameStart,
   SettingParam::cornerRadius, "Tip / corner radius", JobSettingRange{0.01, false, 50.0}},
  {StockToolField::toolFluteLength, toolMember<&Tool::fluteLength>(), "tool", "fluteLength", "cornerRadius", true, "", "mm",
   job_settings_detail::kAny, "", false, {12.7}, kNoValue,
   SettingParam::fluteLength, "Flute length", JobSettingRange{0.01, false, 200.0}},
  {StockToolField::toolShaftDiameter, toolMember<&Tool::shaftDiameter>(), "tool", "shaftDiameter", "fluteLength", true, "", "mm",
   job_settings_detail::kUnchecked, "", false, {3.175}, kNoValue,
   SettingParam::shankDiameter, "Shank diameter", job_settings_detail::kFinishingSize},
  {StockToolField::toolMaxCutDiameter, toolMember<&Tool::maxCutDiameter>(), "tool", "maxCutDiameter", "shaftDiameter", true, "", "mm",
   job_settings_detail::kUnchecked, "", false, {3.175}, kNoValue,
   SettingParam::maxCutDiameter, "Effective cutting diameter"},
  {StockToolField::toolSpindleSpeed, toolMember<&Tool::spindleSpeed>(), "tool", "spindleSpeed", "maxCutDiameter", false, "", "RPM",
   job_settings_detail::kAny, "", false, {18000.0}, StockToolValue{10000.0},
   SettingParam::spindleSpeed, "Spindle speed", JobSettingRange{0.01, false, 100000.0}},
  {StockToolField::toolSpindleDelay, toolMember<&Tool::spindleDelay>(), "tool", "spindleDelay", "spindleSpeed", false, "", "s",
   job_settings_detail::kAny, "", false, {2.0}, StockToolValue{5.0},
   SettingParam::spindleDelay, "Spindle startup delay"},
}};
// clang-format on

constexpr const StockToolRow& stockToolField(StockToolField id) {
  return kStockToolFields[static_cast<std::size_t>(id)];
}
constexpr StockToolValue launchStart(const StockToolRow& row) { return row.start; }
constexpr StockToolValue newProjectStart(const StockToolRow& row) { return row.newProjectStart.value_or(row.start); }

// Whether the row takes `value`; `stockTop` is where a range from the stock
// top starts. A field without a range takes anything.
constexpr bool stockToolAccepts(const StockToolRow& row, double value, double stockTop = 0) {
  if (!row.range) return true;
  if (!row.fromStockTop) return row.range->accepts(value);
  // Measured from the top without subtracting, which could overflow to an
  // infinity a finite value never is.
  const JobSettingRange& r = *row.range;
  return JobSettingRange{r.minimum + stockTop, r.minimumExclusive, r.maximum + stockTop}.accepts(value);
}

// The stock or tool field a correction of `param` writes; none for the others.
constexpr const StockToolRow* stockToolForCorrection(SettingParam param) {
  for (const StockToolRow& row : kStockToolFields) {
    if (row.correction == param) return &row;
  }
  return nullptr;
}
constexpr bool namesStockToolCorrection(SettingParam param) {
  for (const StockToolRow& row : kStockToolFields) {
    if (row.correction == param) return true;
  }
  return false;
}

// ---- Names ----

// The stock's and the tool's names, in row order.
enum class JobText { toolName, stockName };
inline constexpr std::size_t kJobTextCount = 2;

struct JobTextMember {
  const std::string& (*get)(const GeneratorSettings&);
  void (*set)(GeneratorSettings&, std::string_view);
};

template <auto Part, auto Member>
constexpr JobTextMember textMember() {
  return {[](const GeneratorSettings& s) -> const std::string& { return (s.*Part).*Member; },
          [](GeneratorSettings& s, std::string_view value) { (s.*Part).*Member = std::string(value); }};
}

struct JobTextRow {
  JobText id;
  JobTextMember member;
  // The project file's section, the key and the key it comes right after.
  std::string_view section;
  std::string_view key;
  std::string_view follows;
  // The card field's label (empty: no card of the table's shows it).
  std::string_view label;
  // The launch document's text, and of a file written before the row existed
  // where a new project's is the same.
  std::string_view start;
  // A new project's text where it is not `start`; a file without the key
  // opens with it.
  std::optional<std::string_view> newProjectStart = std::nullopt;
};

// The names the two start documents give their stock and tool.
inline constexpr std::string_view kStartStockName = "Pine Wood";
inline constexpr std::string_view kLaunchToolName = "Custom 1/8 inch flat endmill";
inline constexpr std::string_view kNewProjectToolName = "1/8\" End Mill";

// clang-format off
// Each row: id, member; section, key, the key it follows; label; start, a new
// project's start.
inline constexpr std::array<JobTextRow, kJobTextCount> kJobTexts{{
  {JobText::toolName, textMember<&GeneratorSettings::tool, &Tool::name>(), "tool", "name", "",
   "", kLaunchToolName, kNewProjectToolName},
  {JobText::stockName, textMember<&GeneratorSettings::material, &Material::name>(), "material", "name", "",
   "", kStartStockName},
}};
// clang-format on

constexpr const JobTextRow& jobText(JobText id) { return kJobTexts[static_cast<std::size_t>(id)]; }
constexpr std::string_view launchStart(const JobTextRow& row) { return row.start; }
constexpr std::string_view newProjectStart(const JobTextRow& row) { return row.newProjectStart.value_or(row.start); }

// The job settings of the launch document, or of a new project, from the
// tables; what no row holds keeps the settings record's own value.
enum class StartDocument { launch, newProject };
inline GeneratorSettings startSettings(StartDocument document);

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

constexpr bool choicesSound() {
  for (std::size_t i = 0; i < kJobChoices.size(); ++i) {
    const JobChoiceRow& row = kJobChoices[i];
    if (static_cast<std::size_t>(row.id) != i || row.key.empty() || row.words.empty()) return false;
    const auto inSet = [&](int value) { return value >= 0 && static_cast<std::size_t>(value) < row.words.size(); };
    if (!inSet(row.start) || !inSet(row.unknown) || !inSet(newProjectStart(row))) return false;
    for (const JobChoiceReading& reading : row.readings) {
      if (!inSet(reading.value)) return false;
    }
    for (std::size_t a = 0; a < row.words.size(); ++a) {
      for (std::size_t b = a + 1; b < row.words.size(); ++b) {
        if (row.words[a].word == row.words[b].word) return false;
      }
    }
    for (std::size_t j = i + 1; j < kJobChoices.size(); ++j) {
      if (row.section == kJobChoices[j].section && row.key == kJobChoices[j].key) return false;
    }
    for (const JobSettingRow& setting : kJobSettings) {
      if (row.section == setting.section && row.key == setting.key) return false;
    }
  }
  return true;
}

constexpr bool stockToolSound() {
  for (std::size_t i = 0; i < kStockToolFields.size(); ++i) {
    const StockToolRow& row = kStockToolFields[i];
    if (static_cast<std::size_t>(row.id) != i || row.key.empty()) return false;
    // Only an optional field starts absent.
    if (!row.optional && (!launchStart(row).present || !newProjectStart(row).present)) return false;
    // A ranged row is refused with its own sentence; a start value suits it.
    if (row.range && !(*row.range == kAny) && row.refusal.empty()) return false;
    for (const StockToolValue start : {launchStart(row), newProjectStart(row)}) {
      if (start.present && !stockToolAccepts(row, start.value)) return false;
    }
    if (row.correction.has_value() == row.correctionLabel.empty()) return false;
    for (std::size_t j = i + 1; j < kStockToolFields.size(); ++j) {
      if (row.correction && row.correction == kStockToolFields[j].correction) return false;
    }
    for (const JobSettingRow& setting : kJobSettings) {
      if (row.correction && row.correction == setting.correction) return false;
    }
  }
  return true;
}

constexpr bool textsSound() {
  for (std::size_t i = 0; i < kJobTexts.size(); ++i) {
    const JobTextRow& row = kJobTexts[i];
    if (static_cast<std::size_t>(row.id) != i || row.key.empty() || row.section.empty()) return false;
    for (std::size_t j = i + 1; j < kJobTexts.size(); ++j) {
      if (row.section == kJobTexts[j].section && row.key == kJobTexts[j].key) return false;
    }
    for (const JobSettingRow& setting : kJobSettings) {
      if (row.section == setting.section && row.key == setting.key) return false;
    }
    for (const StockToolRow& field : kStockToolFields) {
      if (row.section == field.section && row.key == field.key) return false;
    }
  }
  return true;
}

}  // namespace job_settings_detail

static_assert(static_cast<std::size_t>(JobText::stockName) + 1 == kJobTextCount, "a name without a row");
static_assert(job_settings_detail::textsSound(), "name rows out of order, without a key, or a key used twice");
static_assert(static_cast<std::size_t>(StockToolField::toolSpindleDelay) + 1 == kStockToolFieldCount,
              "a stock or tool field without a row");
static_assert(job_settings_detail::stockToolSound(),
              "stock and tool rows out of order, without a key, a required field starting absent, a start value "
              "outside its range, a range without its refusal, or a correction without a label or named twice");
static_assert(static_cast<std::size_t>(JobChoice::postProcessor) + 1 == kJobChoiceCount, "a choice without a row");
static_assert(job_settings_detail::choicesSound(),
              "choice rows out of order, a start or unknown value outside the words, a word used twice, or a key "
              "used twice");

static_assert(static_cast<std::size_t>(JobSetting::toolSpindleReverse) + 1 == kJobSettingCount,
              "a setting without a row");
static_assert(job_settings_detail::rowsInOrder(), "rows must follow the JobSetting order");
static_assert(job_settings_detail::distinct(), "two rows share a member, a project key or a correction");
static_assert(job_settings_detail::valuesAccepted(),
              "a start or blank value outside its range, a row without a key, a correction without a label, "
              "a range without its refusal, or a card field without a label");

inline GeneratorSettings startSettings(StartDocument document) {
  const bool launch = document == StartDocument::launch;
  GeneratorSettings s;
  for (const JobTextRow& row : kJobTexts) row.member.set(s, launch ? launchStart(row) : newProjectStart(row));
  for (const StockToolRow& row : kStockToolFields) row.member.set(s, launch ? launchStart(row) : newProjectStart(row));
  for (const JobSettingRow& row : kJobSettings) row.member.set(s, launch ? launchStart(row) : newProjectStart(row));
  for (const JobChoiceRow& row : kJobChoices) row.member.set(s, launch ? launchStart(row) : newProjectStart(row));
  return s;
}

}  // namespace carvolane::app
