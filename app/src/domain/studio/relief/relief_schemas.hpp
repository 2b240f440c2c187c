#pragma once

// The engine's relief defaults and control schemas as application records,
// asked on the calling thread (the engine is initialised on the user-interface
// thread at start-up). The schemas are cached for the life of the process.

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "domain/studio/relief/relief_models.hpp"
#include "types/relief.hpp"

namespace carvolane::app {

class ReliefSchemas {
 public:
  // The engine's default definition for a pattern; the engine's failure text
  // when it has none ("heightmap" has none).
  static Result<ReliefDefinition> defaultDefinition(const std::string& pattern);
  static Result<ReliefDesign> defaultDesign(const std::string& pattern);
  // The machining of the "scallop" default, asked afresh on every use.
  static Result<ReliefMachining> defaultMachining();
  static Result<ReliefDefinition> withDefaultMachining(const ReliefDesign& design);

  // The controls of a pattern; a pattern the engine has no schema for fails.
  static Result<std::vector<ReliefControl>> controls(ReliefPattern pattern);
  static std::optional<ReliefControl> control(ReliefPattern pattern, std::string_view key);

  // The default panel for an image: the longer side takes the heightmap
  // width control's default, the shorter follows the image's aspect.
  static Result<ReliefDesign> heightmapDesign(const HeightmapSource& source);
};

}  // namespace carvolane::app
