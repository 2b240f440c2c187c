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
  double delta = l;
  for (std::uint64_t level = 0; level <= kMaxOffsetLevels; ++level, delta += s) {
    check_cancelled();
    // Each level is one offset of the whole region: told every time. The
    // region may close up before its narrower side says.
    report_loop_progress(level, static_cast<std::uint64_t>(std::ceil(levels)));
    auto offset = offset_closed_paths(rings, -delta);
    if (!offset) return offset.failure();
    if (offset->empty()) break;
    for (const Ring& ring : *offset) {
      check_cancelled();
      moves.push_back(Move::rapid(ring.front().x, ring.front().y));
      for (const Point2D& p : ring) moves.push_back(Move::linear(p.x, p.y, z, feed));
    }
  }
  return moves;
}

}  // namespace carvolane
