/*
 * Converts both ways between the project document's sections and GeneratorSettings, driven by
 * shared row tables. Each row pairs a document id with a settings member, so both directions walk
 * the same tables and a field added to a table is carried both ways. Choices are stored as words:
 * choiceOfWord turns a word into a number on loading, and choiceWord turns it back on saving. The
 * parse and name functions do the same for a single value, through readChoice and wordOf.
 */
#include "domain/projects/project_mapper.hpp"

#include <utility>

namespace carvolane::app {

namespace {

// The number found for the word is cast straight to E, so E must be the enum whose values the row
// of this choice uses. Nothing here checks that pairing.
template <class E>
E readChoice(JobChoice choice, std::string_view word) {
  return static_cast<E>(choiceOfWord(jobChoice(choice), word));
}

template <class E>
std::string_view wordOf(JobChoice choice, E value) {
  return choiceWord(jobChoice(choice), static_cast<int>(value));
}

}  // namespace

ToolType ProjectMapper::parseToolType(std::string_view text) { return readChoice<ToolType>(JobChoice::toolType, text); }

ProfileType ProjectMapper::parseProfileType(std::string_view text) {
  return readChoice<ProfileType>(JobChoice::profileType, text);
}

PocketStrategy ProjectMapper::parsePocketStrategy(std::string_view text) {
  return readChoice<PocketStrategy>(JobChoice::pocketStrategy, text);
}

PostProcessorType ProjectMapper::parsePostProcessorType(std::string_view text) {
  return readChoice<PostProcessorType>(JobChoice::postProcessor, text);
}

std::string_view ProjectMapper::toolTypeName(ToolType type) { return wordOf(JobChoice::toolType, type); }
std::string_view ProjectMapper::profileTypeName(ProfileType type) { return wordOf(JobChoice::profileType, type); }
std::string_view ProjectMapper::pocketStrategyName(PocketStrategy strategy) {
  return wordOf(JobChoice::pocketStrategy, strategy);
}
std::string_view ProjectMapper::postProcessorName(PostProcessorType type) {
  return wordOf(JobChoice::postProcessor, type);
}

GeneratorSettings ProjectMapper::toGeneratorSettings(
    const ProjectDocument& document, std::optional<std::vector<std::uint32_t>> verifiedSelectionIndices) {
  const ProjectMachining& m = document.machining;
  GeneratorSettings s;
  for (const JobTextRow& row : kJobTexts) row.member.set(s, m.text(row.id));
  for (const StockToolRow& row : kStockToolFields) row.member.set(s, m.field(row.id));
  s.scaleFactor = document.placement.scaleFactor;
  s.originCenter = document.placement.originCenter;
  // The selection comes only from the argument, and nullopt passes through as nullopt.
  s.selectedPocketIndices = std::move(verifiedSelectionIndices);
  for (const JobSettingRow& row : kJobSettings) row.member.set(s, m.setting(row.id));
  for (const JobChoiceRow& row : kJobChoices) row.member.set(s, choiceOfWord(row, m.choice(row.id)));
  // A saved trochoidal pocket is cleared adaptively, whatever strategy it names.
  if (m.choice(JobChoice::profileType) == wordOf(JobChoice::profileType, ProfileType::trochoidalPocket)) {
    // Must follow the loop over kJobChoices, since a strategy stored by that loop would otherwise
    // replace this one. The test compares the saved word itself, not the parsed profile type.
    s.pocketStrategy = PocketStrategy::adaptive;
  }
  return s;
}

ProjectMachining ProjectMapper::fromGeneratorSettings(const GeneratorSettings& s) {
  ProjectMachining m;
  for (const JobTextRow& row : kJobTexts) m.text(row.id) = row.member.get(s);
  for (const StockToolRow& row : kStockToolFields) m.field(row.id) = row.member.get(s);
  for (const JobSettingRow& row : kJobSettings) m.setting(row.id) = row.member.get(s);
  // The word is copied into a std::string, so the document owns its text.
  for (const JobChoiceRow& row : kJobChoices) m.choice(row.id) = std::string(choiceWord(row, row.member.get(s)));
  return m;
}

ProjectPlacement ProjectMapper::fromPlacement(SvgFitMode fitMode, bool originCenter, bool preserveAspectRatio,
                                              double margin, double scaleFactor) {
  // Only SvgFitMode::both has its own word; every other mode is written as "manual".
  return ProjectPlacement{fitMode == SvgFitMode::both ? "both" : "manual", margin, preserveAspectRatio, scaleFactor,
                          originCenter};
}

}  // namespace carvolane::app
