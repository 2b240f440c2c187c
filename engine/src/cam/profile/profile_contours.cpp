#include "cam/profile/profile_contours.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cam/profile/on_path_contours.hpp"
#include "cam/profile/region_groups.hpp"
#include "cam/profile/spring_passes.hpp"
#include "common/cancellation.hpp"
#include "common/number_text.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {
namespace {

// Share of the offset's chord tolerance that simplifying the outline may move it.
constexpr double kOutlineSimplifyFraction = 0.25;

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

// Every region boundary of the operation: a lead of one part's ring must not
// run into another part any more than the ring itself may.
std::shared_ptr<const LeadKeepOut> lead_keep_out(const PreparedGeometry& prepared, double clearance) {
  std::vector<Segment> segments;
  const auto add_ring = [&segments](const Ring& ring) {
    for (std::size_t j = 0; j + 1 < ring.size(); ++j) segments.push_back(Segment{ring[j], ring[j + 1]});
  };
  for (const Region& region : prepared.regions) {
    add_ring(region.outer);
    for (const Ring& hole : region.holes) add_ring(hole);
  }
  if (segments.empty()) return nullptr;
  auto keep_out = std::make_shared<LeadKeepOut>();
  keep_out->boundary = build_segment_bvh(std::move(segments));
  keep_out->clearance = clearance;
  return keep_out;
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

  // Outward rings must also keep `offset` from the neighbouring parts; parts
  // closer than that to a ring are offset together as one union.
  std::vector<std::vector<std::uint32_t>> groups;
  if (outward) {
    const double widest = rough_depth > 1e-9 ? std::max(rough_offset, offset) : offset;
    groups = regions_closer_than(prepared, widest + offset);
  } else {
    // Inward rings stay inside their own region, which no other region overlaps.
    groups.reserve(prepared.regions.size());
    for (std::uint32_t i = 0; i < prepared.regions.size(); ++i) groups.push_back({i});
  }
  const std::shared_ptr<const LeadKeepOut> keep_out =
      lead == LeadInSide::none ? nullptr : lead_keep_out(prepared, std::fabs(offset));

  std::vector<CutContour> contours;
  for (const std::vector<std::uint32_t>& group : groups) {
    check_cancelled();
    Rings outline;
    for (const std::uint32_t index : group) {
      const Region& region = prepared.regions[index];
      outline.push_back(region.outer);
      outline.insert(outline.end(), region.holes.begin(), region.holes.end());
    }
    // On a densely flattened curve every vertex turns by less than the round
    // joins resolve, and the clipping library's offset then grows with the
    // square of the vertex count. Dropping the vertices that lie far closer
    // to their neighbours' line than the joins' chord tolerance leaves the
    // rings where they were and the offset linear.
    auto rings = simplify_closed_paths(outline, kOutlineSimplifyFraction * kChordToleranceFraction * std::fabs(offset));
    if (!rings) return rings.failure();
    const std::size_t first = contours.size();
    if (rough_depth > 1e-9) {
      auto roughing = offset_closed_paths(*rings, rough_offset);
      if (!roughing) return roughing.failure();
      append_rings(contours, *roughing, rough_depth, false, reverse, settings, lead);
    }
    if (finishing) {
      auto finish = offset_closed_paths(*rings, offset);
      if (!finish) return finish.failure();
      for (std::uint32_t pass = 0; pass <= settings.finishSpringPasses; ++pass) {
        append_rings(contours, *finish, settings.engraveDepth, true, reverse, settings, lead);
      }
    }
    for (std::size_t k = first; k < contours.size(); ++k) contours[k].lead_keep_out = keep_out;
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
    auto filled = fill_hairline_regions(prepared);
    if (!filled) return filled.failure();
    const PreparedGeometry& parts = *filled ? **filled : prepared;
    auto regions = offset_region_contours(parts, settings.profileType == ProfileType::outside ? r : -r, settings);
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
