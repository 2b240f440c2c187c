/*
 * Walks a toolpath once, carrying the tool position from move to move, to total its time, cut
 * length and rapid travel, and compares the rapid length with a baseline.
 */
#include "models/generation_result.hpp"

#include <algorithm>
#include <cmath>

namespace carvolane::app {

namespace {
constexpr double kRapidRateMmPerMin = 2500.0;
constexpr double kNegligible = 1e-9;
}  // namespace

ToolpathMetrics ToolpathMetrics::calculate(const std::vector<Move>& moves, double safeZ,
                                           double spindleDelaySeconds) {
  if (moves.empty()) return {};
  ToolpathMetrics out;
  out.estTimeMins = std::max(0.0, spindleDelaySeconds) / 60.0;
  // The tool is assumed to start over X0 Y0 at safe Z, so the first move is measured from there.
  double cx = 0, cy = 0, cz = safeZ;
  for (const Move& move : moves) {
    if (move.is_rapid()) {
      const double d = std::hypot(move.x - cx, move.y - cy);
      out.totalRapidLength += d;
      out.estTimeMins += (d + std::fabs(safeZ - cz)) / kRapidRateMmPerMin;
      out.rapidHops += 1;
      cx = move.x;
      cy = move.y;
      cz = safeZ;
      continue;
    }
    const double dx = move.x - cx, dy = move.y - cy, dz = move.z - cz;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double low = std::min(move.z, cz), high = std::max(move.z, cz);
    // A straight retract cuts nothing, so a purely vertical move counts only when it goes down.
    if (low < 0 && (std::fabs(dx) + std::fabs(dy) > kNegligible || dz < 0)) {
      // From Z 1 to Z -3 the share below zero is 3 / 4 = 0.75. Testing high first also keeps a
      // level cut, where dz is 0, away from the division.
      const double fraction = high <= 0 ? 1.0 : std::clamp(-low / std::fabs(dz), 0.0, 1.0);
      out.totalCutLength += fraction * length;
    }
    if (length > kNegligible) out.estTimeMins += length / move.feed;
    cx = move.x;
    cy = move.y;
    cz = move.z;
  }
  return out;
}

const std::vector<ReliefOperation>& GenerationResult::operationList() const {
  static const std::vector<ReliefOperation> kNone;
  return operations ? *operations : kNone;
}

double GenerationResult::rapidDistanceSaved() const {
  const double saved = baselineRapidLength - metrics.totalRapidLength;
  return saved > 0 ? saved : 0.0;
}

}  // namespace carvolane::app
