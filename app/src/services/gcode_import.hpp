#pragma once

// A plausible stock and tool for an opened G-code program when the user gave
// none: from the header comments CAM programs commonly write, and from where
// the program actually moves.

#include <optional>
#include <string>
#include <string_view>

#include "types/types.hpp"

namespace carvolane::app {

struct GcodeHeaderValues {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> thickness;
  std::optional<double> safeZ;
  std::optional<double> toolDiameter;
  bool operator==(const GcodeHeaderValues&) const = default;
};

// Looks at the comment lines among the first 50 lines, and at no more than
// the first 4096 bytes of each, so a huge line costs nothing.
GcodeHeaderValues readGcodeHeader(std::string_view content);

struct InferredProgramSetup {
  ProgramPoint stockOrigin;
  GeneratorSettings settings;
};

// Why reading an opened program stopped, as "Line N: " and the reader's
// sentence (which names the refused word and the subset it reads); none when
// it read to the end.
std::optional<std::string> programStopText(const ImportedProgram& program);

InferredProgramSetup inferImportedDefaults(std::string_view content, const ProgramPoint& stockOrigin,
                                           const ImportedProgram& program, const GeneratorSettings& current);

}  // namespace carvolane::app
