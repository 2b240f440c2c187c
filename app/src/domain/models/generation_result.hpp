#pragma once

// The output of one generation run and the figures of its toolpath shown in
// the statistics bar.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/types.hpp"

namespace carvolane::app {

// The figures of the statistics strip and the console, each defined once:
// - cut length: the 3D length of feed motions below Z 0 (plunges and ramps
//   counted from where they enter the stock), vertical retracts excluded;
// - rapid length: the horizontal travel of rapid motions;
// - hops: runs of rapid motions (no feed between them) that travel in XY;
// - time: feeds at their programmed rate, rapids at 2500 mm/min over their
//   whole 3D travel, dwells as programmed.
// A toolpath is measured over the motions its program holds (the writer's
// retract before every rapid and at the end included), so a generated job
// and the same program opened again give the same figures.
struct ToolpathMetrics {
  double estTimeMins = 0;
  double totalCutLength = 0;    // mm below the stock top
  double totalRapidLength = 0;  // mm, horizontal
  std::int64_t rapidHops = 0;

  // From (0, 0, safe Z) with one spindle start-up (negative delays ignored)
  // when there are moves.
  static ToolpathMetrics calculate(const std::vector<Move>& moves, double safeZ, double spindleDelaySeconds);
  // An opened program, from its motions and their durations.
  static ToolpathMetrics fromProgram(const ImportedProgram& program);
  bool operator==(const ToolpathMetrics&) const = default;
};

// A note when the written program holds more than a program may have to be
// opened again or sent from the machine screen; the program is kept, the user
// told before finding out there.
std::optional<JobNote> writtenProgramNote(std::string_view gcode);

struct GenerationResult {
  // Shared, not copied: results are copied for every diagnostics change, and
  // listeners compare lists by identity.
  std::shared_ptr<const std::vector<ReliefOperation>> operations;
  std::int64_t generationRevision = 0;
  GeneratorSettings settings;
  std::shared_ptr<const Toolpath> toolpath;
  std::shared_ptr<const std::string> gcode;
  std::shared_ptr<const GeometryDiagnostics> diagnostics;  // null: none
  ToolpathMetrics metrics;
  double baselineRapidLength = 0;
  // The engine's notes on the toolpath, then the application's on the
  // written program; a note about the whole job has an empty box.
  std::vector<JobNote> notes;

  const std::vector<ReliefOperation>& operationList() const;
  // Never negative: a reordering that made rapids longer saved nothing.
  double rapidDistanceSaved() const;
};

}  // namespace carvolane::app
