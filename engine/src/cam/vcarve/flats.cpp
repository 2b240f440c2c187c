#include "cam/vcarve/flats.hpp"

#include <algorithm>
#include <cmath>

#include "cam/pocket/clearing_limits.hpp"
#include "common/cancellation.hpp"
#include "common/number_text.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/topology.hpp"

namespace carvolane {

Result<std::vector<Move>> clear_vcarve_flats(const Region& region, double includedAngle, double tipDiameter,
                                             double userDepthLimit, const GeneratorSettings& settings) {
  std::vector<Move> moves;
  const double f = vcarve_depth_limit(1.7976931348623157e308, includedAngle, tipDiameter, settings.tool.diameter,
                                      settings.material.thickness, userDepthLimit)
                       .depth;
  if (!(f > 1e-6) || !std::isfinite(f)) return moves;
  const double l = std::tan(includedAngle / 2 * 0.017453292519943295) * f + tipDiameter / 2;
  if (!std::isfinite(l)) return moves;
  const double s = std::min(std::max(std::fabs(settings.pocketStepover), 0.05), std::max(l, 0.05));

  // The loops stop where the region closes up, at most half its narrower side
  // in; both that count and the path they add up to are bounded up front.
  const double half_side =
      std::min(region.bounds.max_x - region.bounds.min_x, region.bounds.max_y - region.bounds.min_y) / 2;
  const double levels = std::max(half_side - l, 0.0) / s + 1;
  if (levels > static_cast<double>(kMaxOffsetLevels)) {
    return stepover_too_small(s, std::floor(levels), kMaxOffsetLevels, "offset rings");
  }
  double area = std::fabs(signed_area(region.outer));
  for (const Ring& hole : region.holes) area -= std::fabs(signed_area(hole));
  if (std::optional<Failure> refusal = clearing_too_long(area, s)) return *refusal;

  Rings rings{region.outer};
  rings.insert(rings.end(), region.holes.begin(), region.holes.end());
  const double z = -std::fabs(f);
  const double feed = settings.tool.feedRate;
  // Each level is the one before moved in by a stepover, as a pocket's
  // rings are: offsetting the outline by an ever larger distance costs more
  // at every level as its round joins multiply, and one such call on a
  // detailed drawing runs long past a cancel. Moving in twice by a disc is
  // moving in once by their sum, so the rings stay where they were; each
  // level is simplified to a share of the chord tolerance its whole distance
  // would have had, so chained arcs do not pile up vertices.
  constexpr double kLevelSimplifyFraction = 0.25;
  Rings level_rings;
  double delta = l;
  for (std::uint64_t level = 0; level <= kMaxOffsetLevels; ++level, delta += s) {
    check_cancelled();
    // Each level is one offset of the whole region: told every time. The
    // region may close up before its narrower side says.
    report_loop_progress(level, static_cast<std::uint64_t>(std::ceil(levels)));
    auto offset = level == 0 ? offset_closed_paths(rings, -delta) : offset_closed_paths(level_rings, -s);
    if (!offset) return offset.failure();
    auto simplified = simplify_closed_paths(*offset, kLevelSimplifyFraction * kChordToleranceFraction * delta);
    if (!simplified) return simplified.failure();
    level_rings = std::move(*simplified);
    if (level_rings.empty()) break;
    for (const Ring& ring : level_rings) {
      check_cancelled();
      moves.push_back(Move::rapid(ring.front().x, ring.front().y));
      for (const Point2D& p : ring) moves.push_back(Move::linear(p.x, p.y, z, feed));
    }
  }
  return moves;
}

}  // namespace carvolane
