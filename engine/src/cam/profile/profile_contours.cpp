#include "cam/profile/profile_contours.hpp"

#include <algorithm>
#include <cmath>

#include "cam/profile/on_path_contours.hpp"
#include "cam/profile/spring_passes.hpp"
#include "common/number_text.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {
namespace {

// The clipping library gives outer rings counter-clockwise and holes
// clockwise; climb milling wants the part on the cutter's right (outside cuts
// clockwise), conventional the other way round.
bool reverse_for_direction(bool outward, bool climb) { return outward == climb; }

void append_rings(std::vector<CutContour>& out, const Rings& rings, double depth, bool finish_pass, bool reverse,
                  const GeneratorSettings& settings, LeadInSide lead) {
  for (const Ring& ring : rings) {
    CutContour contour{ring, std::nullopt, depth, true, settings.useTabs, finish_pass, lead};
    if (reverse) std::reverse(contour.points.begin(), contour.points.end());
    out.push_back(std::move(contour));
  }
}

}  // namespace

Result<std::vector<CutContour>> offset_region_contours(const PreparedGeometry& prepared, double offset,
                                                       const GeneratorSettings& settings) {
  if (auto ok = check_finish_spring_passes(settings); !ok) return ok.failure();
  const bool finishing = finishing_enabled(settings);
  const double allowance = effective_finish_stock_allowance(settings);
  double rough_offset = offset;
  double rough_depth = settings.engraveDepth;
  if (finishing) {
    rough_offset = offset > 0 ? offset + allowance : offset - allowance;
    rough_depth = std::max(std::fabs(settings.engraveDepth) - effective_finish_floor_allowance(settings), 0.0);
  }
  const bool outward = offset > 0;
  const bool climb = settings.pocketClimbMilling;
  const bool reverse = reverse_for_direction(outward, climb);
  const LeadInSide lead = !settings.useLeadIn ? LeadInSide::none : climb ? LeadInSide::left : LeadInSide::right;

  std::vector<CutContour> contours;
  for (const Region& region : prepared.regions) {
    Rings rings;
    rings.reserve(1 + region.holes.size());
    rings.push_back(region.outer);
    rings.insert(rings.end(), region.holes.begin(), region.holes.end());
    if (rough_depth > 1e-9) {
      auto roughing = offset_closed_paths(rings, rough_offset);
      if (!roughing) return roughing.failure();
      append_rings(contours, *roughing, rough_depth, false, reverse, settings, lead);
    }
    if (finishing) {
      auto finish = offset_closed_paths(rings, offset);
      if (!finish) return finish.failure();
      for (std::uint32_t pass = 0; pass <= settings.finishSpringPasses; ++pass) {
        append_rings(contours, *finish, settings.engraveDepth, true, reverse, settings, lead);
      }
    }
  }
  return contours;
}

Result<std::vector<CutContour>> profile_contours(const PreparedGeometry& prepared, const SvgGeometry& design,
                                                 const GeneratorSettings& settings) {
  if (settings.profileType == ProfileType::onPath) return on_path_contours(design, settings, true);

  const bool offset_kind = settings.profileType == ProfileType::outside || settings.profileType == ProfileType::inside;
  // Without finishing, a depth below zero (or NaN) skips the only pass and the
  // empty result would pass validation as a job that cuts nothing.
  if (offset_kind && !(settings.engraveDepth >= 0)) {
    return fail("Cut depth must be 0 mm or more, measured down from the stock top; " +
                text::shortest(settings.engraveDepth) + " mm cannot be cut.");
  }
  std::vector<CutContour> contours;
  if (offset_kind) {
    const double r = settings.tool.diameter * 0.5;
    auto regions = offset_region_contours(prepared, settings.profileType == ProfileType::outside ? r : -r, settings);
    if (!regions) return regions.failure();
    contours = std::move(*regions);
  }

  auto placed = place_design_on_stock(design, settings);
  if (!placed) return placed.failure();
  const LeadInSide lead = settings.useLeadIn ? LeadInSide::right : LeadInSide::none;
  for (std::size_t i = 0; i < placed->size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    SvgPath& path = (*placed)[i];
    if (!is_path_selected(settings, index) || path.closed) continue;
    contours.push_back({std::move(path.points), index, settings.engraveDepth, false, false, false, lead});
  }
  return contours;
}

}  // namespace carvolane
