/*
 * Simulates a finishing cutter set down at a lattice of positions over the panel and measures what
 * it leaves standing. analyze_reach first settles which tool is analysed and refuses unusable
 * ones, then samples the design twice: a preview grid on which the result is reported and a height
 * grid against which the cutter is lowered. Each position lowers an envelope over the preview
 * points beneath it, and the envelope minus the designed height is the stock left. The work
 * estimate must pass before the sweep starts.
 */
#include "cam/relief/reach.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cam/relief/counts.hpp"
#include "cam/relief/grid.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/surface.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {

namespace {

// Preview points from ceil(lo / step) to floor(hi / step), within [0, last].
struct Window {
  std::uint64_t first = 1;
  std::uint64_t last = 0;
};
// With lo = 1.2, hi = 3.7 and step = 0.5 the window is ceil(2.4) = 3 to floor(7.4) = 7. Where
// first exceeds last the window is empty and the loops over it do nothing.
Window point_window(double lo, double hi, double step, std::uint64_t last) {
  return {relief_saturating_count(std::ceil(lo / step)),
          std::min(relief_saturating_count(std::floor(hi / step)), last)};
}

}  // namespace

// The outer bound wins over the tip bound. A 150 mm panel at resolution 0.5 gives 150 / 160 =
// 0.9375 for a 3 mm tip radius; for a 0.4 mm tip, half the tip is 0.2 but the result stays at 150
// / 320 = 0.46875, which analyze_reach then refuses as coarser than the tip.
double relief_reach_spacing(double width, double height, double resolution, double tip_radius) {
  const double longer = std::max(width, height);
  return std::max(std::min(std::max(resolution, longer / 160), tip_radius / 2), longer / 320);
}

ReliefReachPositions relief_reach_positions(double width, double height, double diameter, double spacing) {
  return {relief_saturating_add(relief_saturating_count(std::ceil((diameter + width) / spacing)), 1),
          relief_saturating_add(relief_saturating_count(std::ceil((diameter + height) / spacing)), 1)};
}

Result<ReliefReach> analyze_reach(const ReliefSpec& spec, const Tool& given_tool, std::size_t worker_cap) {
  if (Status definition = validate_relief_definition(spec); !definition) return definition.failure();
  if (spec.heightmap && !heightmap_image_consistent(*spec.heightmap)) return fail(kInvalidHeightmapImage);

  Tool tool = given_tool;
  if (spec.finishing) {
    const double taper = spec.finishing->taper_angle;
    if (!std::isfinite(taper) || taper < 0) return fail("Invalid finishing taper angle");
    // From here on the checks and the sweep see the finishing tool, and it is also the tool
    // reported in the result.
    tool = relief_finishing_tool(*spec.finishing, given_tool);
  }
  if (tool.toolType != ToolType::ballNose && tool.toolType != ToolType::taperedBallNose) {
    return fail("Select a Ball Nose or Tapered Ball Nose finishing cutter in the project.");
  }
  const double W = spec.width, H = spec.height, D = tool.diameter;
  if (!is_finite_positive(D) || !(D < std::min(W, H))) {
    return fail("The cutter diameter must be positive and smaller than the panel.");
  }
  if (!tool.fluteLength || !std::isfinite(*tool.fluteLength) || !(*tool.fluteLength >= spec.depth)) {
    return fail("Set a finite flute length at least as long as the relief depth.");
  }
  const double flute = *tool.fluteLength;
  if (tool.shaftDiameter && !is_finite_positive(*tool.shaftDiameter)) {
    return fail("Reach analysis shank diameter must be positive and finite");
  }
  if (tool.maxCutDiameter && !is_finite_positive(*tool.maxCutDiameter)) {
    return fail("Reach analysis effective cutting diameter must be positive and finite");
  }
  // R is the full cutting radius and sets the sweep's extent; tip_radius sets the sampling. They
  // differ only for a tapered cutter.
  const double R = D / 2;
  ReliefCutter cutter = ReliefCutter::ball();
  double tip_radius = R;
  if (tool.toolType == ToolType::taperedBallNose) {
    Result<TaperedBallValues> tapered = validate_tapered_ball(tool);
    if (!tapered) return tapered.failure();
    cutter = ReliefCutter::tapered_ball(tapered->diameter, tapered->tip_radius, tapered->side_angle);
    tip_radius = tapered->tip_radius;
  }

  Result<ReliefPreview> preview = relief_preview_grid(spec, worker_cap);
  if (!preview) return preview.failure();
  const std::uint64_t Cp = preview->columns, Rp = preview->rows;
  const double pw = W / static_cast<double>(Cp - 1), ph = H / static_cast<double>(Rp - 1);

  const double s = relief_reach_spacing(W, H, spec.resolution, tip_radius);
  if (s > tip_radius) return fail("The cutter tip is too small for this analysis resolution. Reduce the panel size.");
  Result<ReliefHeightGrid> grid = relief_height_grid(spec, s, worker_cap);
  if (!grid) return grid.failure();

  const ReliefReachPositions positions = relief_reach_positions(W, H, D, s);
  const double I = static_cast<double>(positions.columns - 1), J = static_cast<double>(positions.rows - 1);
  // In doubles: a product too large for any count is just over the limit.
  const double footprint = (D / pw + 3) * (D / ph + 3) + (D / grid->dx + 3) * (D / grid->dy + 3);
  // Positions times the points one position may touch, in the preview grid and in the height grid.
  // With D = 6 and preview points 1 mm apart, the preview share is (6 + 3) × (6 + 3) = 81 per
  // position.
  const double work = static_cast<double>(positions.columns) * static_cast<double>(positions.rows) * footprint;
  if (!(work <= kReliefReachWorkLimit)) {
    return fail("Reach analysis is too large for this cutter. Reduce the panel size or use a smaller cutter.");
  }

  // The lowest Z the cutter reaches at each preview point; 0 where it never comes.
  const ReliefCutterProfile profile(cutter, R);
  std::vector<double> envelope(Cp * Rp, 0.0);
  for (std::uint64_t b = 0; b < positions.rows; ++b) {
    // Runs from -R at b = 0 to H + R at b = J, so the cutter's centre also passes outside the
    // panel and its flank can reach the edges.
    const double yT = static_cast<double>(b) * (D + H) / J - R;
    const Window rows = point_window(yT - R, yT + R, ph, Rp - 1);
    for (std::uint64_t a = 0; a < positions.columns; ++a) {
      const double xT = static_cast<double>(a) * (D + W) / I - R;
      const double z = relief_grid_tool_contact(*grid, xT, yT, R, 0, cutter);
      if (!std::isfinite(z)) continue;
      const Window columns = point_window(xT - R, xT + R, pw, Cp - 1);
      for (std::uint64_t r = rows.first; r <= rows.last; ++r) {
        const double py = static_cast<double>(r) * ph - yT;
        double* line = envelope.data() + r * Cp;
        for (std::uint64_t c = columns.first; c <= columns.last; ++c) {
          const double d = std::hypot(static_cast<double>(c) * pw - xT, py);
          // The window is a square around the cutter; its corners lie outside the round footprint.
          if (d > R) continue;
          const double h = profile(d);
          // Above the flute the cutter has no cutting edge, so that part of the profile removes
          // nothing.
          if (h > flute) continue;
          // The cutter's surface at distance d stands h above its tip. The lowest such height over
          // the positions is what remains after the sweep.
          const double reached = z + h;
          if (reached < line[c]) line[c] = reached;  // NaN leaves it
        }
      }
    }
  }

  ReliefReach reach;
  reach.columns = preview->columns;
  reach.rows = preview->rows;
  reach.stockLeft.resize(envelope.size());
  double maximum = 0;
  for (std::size_t k = 0; k < envelope.size(); ++k) {
    // An envelope of -1.8 over a designed height of -2 leaves 0.2 of stock.
    const double left = envelope[k] - preview->heights[k];
    const double stock = left > 0 ? left : 0;  // NaN gives 0
    reach.stockLeft[k] = stock;
    if (stock > maximum) maximum = stock;
  }
  reach.maximumStockLeft = maximum;
  reach.sampleSpacing = s;
  reach.stockLeftThreshold = kReliefReachThreshold;
  reach.tool = std::move(tool);
  return reach;
}

}  // namespace carvolane
