/*
 * Picks a contour builder by profile type and validates what it returns before handing it on.
 * build_operation_contours starts from the bare design: on-path work goes straight to its builder,
 * while other kinds first fetch prepared geometry and continue in build_operation_contours_on.
 * There the inlay kinds take a detour, since their outlines are new rings that must become regions
 * before they can be cleared or offset. A failure at a step is returned at once, so the caller
 * gets validated contours or an error.
 */
#include "routing/operation_contours.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "cam/pocket/pocket.hpp"
#include "cam/profile/on_path_contours.hpp"
#include "cam/profile/profile_contours.hpp"
#include "common/number_text.hpp"
#include "geometry/polygon_ops.hpp"
#include "geometry/regions.hpp"
#include "parallel/parallel_map.hpp"
#include "routing/routing_limits.hpp"

namespace carvolane {

namespace {

// Floor for the stepover, so that a zero or tiny one does not make total / step infinite or huge.
constexpr double kMinPrismStep = 0.05;

// The flat tip of a chamfer shifts every prism level outwards; other V tools have none.
double prism_flat_radius(const Tool& tool) {
  if (tool.toolType != ToolType::chamfer) return 0.0;
  double radius = std::max(std::fabs(tool.diameter) / 2, 0.0);
  if (tool.maxCutDiameter && !std::isnan(*tool.maxCutDiameter)) {
    radius = std::min(radius, std::fabs(*tool.maxCutDiameter) / 2);
  }
  const double flat = tool.flatDiameter ? std::fabs(*tool.flatDiameter) / 2 : 0.0;
  // The tip cannot be wider than the cutting part: diameter 6, maximum cut 4 and flat 5 give
  // min(2, 2.5) = 2.
  return std::min(radius, flat);
}

}  // namespace

Result<PreparedGeometry> rebuild_prepared_geometry(const Rings& rings) {
  std::uint64_t points = 0;
  for (const Ring& ring : rings) points += ring.size();
  return build_prepared_geometry(rings, points, std::string{}, std::chrono::steady_clock::now());
}

Result<std::vector<CutContour>> prepare_inlay_regions(const InlayGeometry& inlay, const GeneratorSettings& settings) {
  auto plug = rebuild_prepared_geometry(inlay.plug_rings);
  if (!plug) return plug.failure();
  return offset_region_contours(*plug, inlay.tool_radius, settings);
}

Result<std::vector<CutContour>> prism_levels(const PreparedGeometry& prepared, const GeneratorSettings& settings) {
  const Tool& tool = settings.tool;
  // The clamp keeps the half-angle's tangent positive and finite; a zero slope would break offset
  // / slope below.
  const double angle = std::clamp(tool.angle ? std::fabs(*tool.angle) : 90.0, 1.0, 179.0);
  const double slope = std::tan(angle / 2 * std::numbers::pi / 180);
  const double depth = std::fabs(settings.engraveDepth);
  const double total = slope * depth;
  const double flat = prism_flat_radius(tool);
  // Written as a negation so that a NaN angle or depth also ends here with no contours.
  if (!(total > 1e-6)) return std::vector<CutContour>{};

  Rings rings;
  for (const Region& region : prepared.regions) {
    rings.push_back(region.outer);
    rings.insert(rings.end(), region.holes.begin(), region.holes.end());
  }
  const double step = std::max(std::fabs(tool.stepover), kMinPrismStep);
  const double quotient = std::ceil(total / step);
  // Each level offsets every ring; a deep carve with a very wide bit at the
  // smallest step would otherwise ask for hundreds of thousands of them.
  if (quotient > static_cast<double>(kMaxDepthLevels)) {
    return fail("Prism carving would need " + text::shortest(quotient) + " offset levels; at most " +
                std::to_string(kMaxDepthLevels) + " are allowed, so use a larger stepover or a shallower depth");
  }
  // A NaN stepover passes the limit check above, and casting NaN to an integer is undefined, so it
  // is caught first and gives one level.
  const std::uint64_t count =
      std::isnan(quotient) ? 1 : std::max<std::uint64_t>(1, static_cast<std::uint64_t>(quotient));

  std::vector<std::uint64_t> levels(count);
  // Levels count from 1, so no ring is cut at zero offset and the last level reaches the full
  // depth.
  for (std::uint64_t i = 0; i < count; ++i) levels[i] = i + 1;
  auto per_level = parallel_try_map(levels, [&](std::uint64_t i) -> Result<std::vector<CutContour>> {
    // Even spacing never exceeds the step. A 90 degree bit at depth 3 has slope 1 and total 3;
    // with step 0.8 that is ceil(3.75) = 4 levels, at offsets 0.75, 1.5, 2.25 and 3.
    const double offset = static_cast<double>(i) * total / static_cast<double>(count);
    // The cap stops rounding in the division from taking the last level below the depth.
    const double z = std::min(offset / slope, depth);
    // The flat widens the offset but not the depth: with a flat radius of 0.5, the level at depth
    // 0.75 is offset by 1.25.
    auto offset_rings = offset_closed_paths(rings, offset + flat);
    if (!offset_rings) return offset_rings.failure();
    std::vector<CutContour> out;
    for (Ring& ring : *offset_rings) {
      // Two points or fewer enclose no area.
      if (ring.size() <= 2) continue;
      CutContour c;
      c.points = std::move(ring);
      c.depth = z;
      c.closed = true;
      out.push_back(std::move(c));
    }
    return out;
  });
  if (!per_level) return per_level.failure();
  std::vector<CutContour> contours;
  for (auto& level : *per_level) {
    for (CutContour& c : level) contours.push_back(std::move(c));
  }
  return contours;
}

Result<std::vector<CutContour>> build_operation_contours_on(const PreparedGeometry& prepared, const SvgGeometry& design,
                                                            const GeneratorSettings& settings) {
  Result<std::vector<CutContour>> contours = std::vector<CutContour>{};
  switch (settings.profileType) {
    case ProfileType::onPath: contours = on_path_contours(design, settings, true); break;
    case ProfileType::outside:
    case ProfileType::inside: contours = profile_contours(prepared, design, settings); break;
    case ProfileType::pocket:
    case ProfileType::trochoidalPocket: contours = pocket_regions(prepared, settings); break;
    // No contours are built for this kind here; the empty list goes on to validation.
    case ProfileType::vCarve: break;
    case ProfileType::inlayPocket: {
      auto inlay = inlay_regions(prepared, settings);
      if (!inlay) return inlay.failure();
      auto pocket = rebuild_prepared_geometry(inlay->pocket_rings);
      if (!pocket) return pocket.failure();
      contours = pocket_regions(*pocket, settings);
      break;
    }
    case ProfileType::inlayPlug: {
      // Judged and shaped on the design as the pocket is placed, then
      // mirrored as placement mirrors a plug, so that pocket and plug get
      // one verdict and the plug cut is the one checked against the pocket.
      GeneratorSettings as_pocket = settings;
      as_pocket.profileType = ProfileType::inlayPocket;
      // This case does not use `prepared`, which the caller looked up under the plug's own
      // settings; the design is prepared again under the pocket's.
      auto pocket_placed = get_prepared_geometry(design, as_pocket);
      if (!pocket_placed) return pocket_placed.failure();
      const double axis = settings.originCenter ? 0.0 : settings.material.width;
      auto inlay = inlay_plug_regions(*pocket_placed->geometry, settings, axis);
      if (!inlay) return inlay.failure();
      contours = prepare_inlay_regions(*inlay, settings);
      break;
    }
    case ProfileType::prismCarve: contours = prism_levels(prepared, settings); break;
  }
  if (!contours) return contours.failure();
  // Every kind that leaves the switch is validated here, so a new case need only assign
  // `contours`.
  auto valid = validate_cut_contours(*contours, settings);
  if (!valid) return valid.failure();
  return contours;
}

Result<std::vector<CutContour>> build_operation_contours(const SvgGeometry& design, const GeneratorSettings& settings) {
  if (settings.profileType == ProfileType::onPath) {
    auto contours = on_path_contours(design, settings, true);
    if (!contours) return contours.failure();
    auto valid = validate_cut_contours(*contours, settings);
    if (!valid) return valid.failure();
    return contours;
  }
  // `lookup` must outlive the call below, which works on a reference reached through it.
  auto lookup = get_prepared_geometry(design, settings);
  if (!lookup) return lookup.failure();
  return build_operation_contours_on(*lookup->geometry, design, settings);
}

}  // namespace carvolane
