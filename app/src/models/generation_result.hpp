#pragma once

// The output of one generation run and the figures of its toolpath shown in
// the statistics bar.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "types/types.hpp"

namespace carvolane::app {

struct ToolpathMetrics {
  double estTimeMins = 0;
  double totalCutLength = 0;   // mm below the stock top
  double totalRapidLength = 0; // mm, horizontal
  std::int64_t rapidHops = 0;

  // Rapids are costed as a lift to safe Z plus a horizontal move at 2500
  // mm/min, and only the part of a feed below Z 0 counts as cut, so the
  // estimate stays comparable across jobs without a machine model. One
  // spindle start-up (negative delays ignored) is added when there are moves.
  static ToolpathMetrics calculate(const std::vector<Move>& moves, double safeZ, double spindleDelaySeconds);
  bool operator==(const ToolpathMetrics&) const = default;
};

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

  const std::vector<ReliefOperation>& operationList() const;
  // Never negative: a reordering that made rapids longer saved nothing.
  double rapidDistanceSaved() const;
};

}  // namespace carvolane::app
