#pragma once

// Between the project file's texts and the one settings value the
// application works with. Texts become choices here, so this decides what an
// unexpected text turns into: the fallback of its reader, never a failure.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/models/svg_fit_mode.hpp"
#include "domain/projects/project_document.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

class ProjectMapper {
 public:
  // The settings of the machining and placement sections; the selection is
  // the caller's `verifiedSelectionIndices`, never the file's own.
  static GeneratorSettings toGeneratorSettings(
      const ProjectDocument& document,
      std::optional<std::vector<std::uint32_t>> verifiedSelectionIndices = std::nullopt);
  // No tool setups and no relief: the caller adds them with copyWith.
  static ProjectMachining fromGeneratorSettings(const GeneratorSettings& settings);
  static ProjectPlacement fromPlacement(SvgFitMode fitMode, bool originCenter, bool preserveAspectRatio, double margin,
                                        double scaleFactor);

  static ToolType parseToolType(std::string_view text);
  static ProfileType parseProfileType(std::string_view text);
  static PocketStrategy parsePocketStrategy(std::string_view text);
  static PostProcessorType parsePostProcessorType(std::string_view text);

  // The names written for each value.
  static std::string_view toolTypeName(ToolType type);
  static std::string_view profileTypeName(ProfileType type);
  static std::string_view pocketStrategyName(PocketStrategy strategy);
  static std::string_view postProcessorName(PostProcessorType type);
};

}  // namespace carvolane::app
