#pragma once

// Where the tool is for one viewport build and what it is doing: the move to
// draw up to, the position the readout shows, a short state text and, when
// the position comes from a frame or an opened program, the tool position in
// stock coordinates that overrides the one the layers derive from the move.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/design.hpp"
#include "types/program.hpp"
#include "types/settings.hpp"
#include "types/simulation.hpp"

namespace carvolane::app {

struct ViewportToolState {
  std::int64_t moveIndex = 0;
  // Work coordinates of a generated toolpath, program coordinates of an
  // opened program.
  double x = 0, y = 0, z = 0;
  std::string stateText;
  // Stock coordinates; all three set or all absent.
  std::optional<double> overrideX, overrideY, overrideZ;

  static ViewportToolState resolve(const FrameData* frame, const ImportedProgram* program, const ProgramSetup* setup,
                                   const Material& material, const std::vector<Move>& moves,
                                   const GeneratorSettings& settings, double progress);
  bool operator==(const ViewportToolState&) const = default;

 private:
  static ViewportToolState resolveFromFrame(const FrameData& frame, const Material& material,
                                            const std::vector<Move>& moves, const GeneratorSettings& settings,
                                            std::int64_t index);
  static ViewportToolState resolveImported(const FrameData* frame, const Material& material,
                                           const std::vector<ProgramMotion>& motions, const ProgramPoint& stockOrigin,
                                           std::int64_t index);
};

}  // namespace carvolane::app
