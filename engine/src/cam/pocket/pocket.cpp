/*
 * Turns each region into cut contours at roughing and finishing depth. pocket_regions_on_workers
 * derives one set of parameters, refuses pass counts beyond the limits, runs pocket_region for the
 * regions in parallel and joins the results in region order. Within a region the simplified
 * outline is offset to tool-centre rings, a strategy makes clearing contours from them, and a
 * clean-up step adds rings for what those leave standing; that list is then copied out once per
 * depth. The regions share only constant inputs. The parameters must come first, because the count
 * checks and the strategies divide by the stepover that pocket_parameters has made positive.
 */
#include "cam/pocket/pocket.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "cam/pocket/adaptive.hpp"
#include "cam/pocket/cleanup.hpp"
#include "cam/pocket/clearing_limits.hpp"
#include "cam/pocket/concentric.hpp"
#include "cam/pocket/raster.hpp"
#include "cam/pocket/rest_area.hpp"
#include "cam/pocket/spiral.hpp"
#include "common/math_constants.hpp"
#include "common/number_text.hpp"
#include "geometry/coordinate_limit.hpp"
#include "geometry/polygon_ops.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {
namespace {

// How far the outline may move when it is simplified before the offsets.
double outline_tolerance(double clearance) {
  // A negative stock allowance can make the clearance negative; the absolute value keeps the
  // tolerance from going below zero.
  return std::min(kOutlineSimplifyTolerance, kChordToleranceFraction * std::fabs(clearance));
}

// Lengths beyond the kernel's bound are no pocket on any stock.
bool finite_length(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxKernelCoordinate; }

// An absent value passes; only a NaN or infinity that was really given is refused.
bool optional_finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// Only the points are set, so every path keeps CutContour's default for the other fields, and the
// order of the paths is kept.
std::vector<CutContour> as_open_contours(const std::vector<std::vector<Point2D>>& paths) {
  std::vector<CutContour> out;
  out.reserve(paths.size());
  for (const auto& points : paths) {
    CutContour contour;
    contour.points = points;
    out.push_back(std::move(contour));
  }
  return out;
}

Rings all_rings_of(const std::vector<RingLevel>& levels) {
  Rings out;
  for (const RingLevel& level : levels) out.insert(out.end(), level.begin(), level.end());
  return out;
}

// The clearing contours of one strategy: adaptive paths (P) and the others (Q).
// When `leftover` is set, the strategy measured what its contours leave
// standing, so nothing needs to sweep them into an area again.
struct StrategyContours {
  // Kept apart from the other contours because the climb setting already went into making these
  // paths, so pocket_region must not reverse them afterwards.
  std::vector<CutContour> adaptive;
  std::vector<CutContour> clearing;
  // Unset means nothing was measured; set but empty means that it was measured and nothing is
  // left.
  std::optional<Rings> leftover;
};

// The cutter's track of a contour, closing segment included.
std::vector<Point2D> track_of(const CutContour& contour) {
  // The first point is repeated only when the last one differs from it, so a ring that already
  // ends where it starts gets no segment of zero length.
  std::vector<Point2D> points = contour.points;
  if (contour.closed && points.size() > 2 && !(points.front() == points.back())) points.push_back(points.front());
  return points;
}

// Makes the adaptive paths for the area the cutter can reach, less what a larger tool has already
// cleared, and returns the wall contours beside them as clearing contours.
Result<StrategyContours> adaptive_strategy(const Rings& rings, const Rings& centre, const BvhNode& boundary,
                                           const GeneratorSettings& settings, const PocketParameters& parameters,
                                           bool rest, double previous_radius, const std::optional<Rings>& rest_area,
                                           double clip_spacing, std::size_t workers) {
  const double r = parameters.flat_radius;
  const double a = parameters.stock_allowance;
  // Going in by r + a and out again by r drops the corners and necks the tool cannot enter, and
  // leaves an area that stands the allowance off the wall. With r = 3 and a = 0.5 the centre rings
  // lie 3.5 inside the wall and this area reaches to 0.5 from it.
  auto reachable = offset_closed_paths(centre, r);
  if (!reachable) return reachable.failure();
  Rings cleared;
  if (rest) {
    // The same in-and-out offset with the previous tool's radius gives what that tool cleared, on
    // the assumption that it left the same allowance on the walls.
    auto previous_centre = offset_closed_paths(rings, -(a + previous_radius));
    if (!previous_centre) return previous_centre.failure();
    auto previous = offset_closed_paths(*previous_centre, previous_radius);
    if (!previous) return previous.failure();
    cleared = std::move(*previous);
  }
  const AdaptiveContext context{&boundary, r, parameters.stepover, r + a, settings.pocketClimbMilling, workers};
  // Without rest machining the absent area passes every centre ring on whole; with it only the
  // stretches of wall inside the rest area are kept.
  auto boundary_contours = clip_rings_to_area(centre, rest ? rest_area : std::nullopt, clip_spacing);
  if (!boundary_contours) return boundary_contours.failure();
  Rings walls;
  walls.reserve(boundary_contours->size());
  for (const CutContour& contour : *boundary_contours) walls.push_back(track_of(contour));
  // The engagement grid already holds what the passes cut; the walls are
  // stamped on it too, so the leftover is read off the grid instead of
  // growing the whole swept path into an area.
  auto clearing = adaptive_clear_region_and_leftover(context, *reachable, cleared, centre, walls);
  if (!clearing) return clearing.failure();
  // The walls hold their own copies of the points, so the boundary contours can be moved out here.
  StrategyContours out{as_open_contours(clearing->paths), std::move(*boundary_contours), std::nullopt};
  // Without a grid the leftover stays unset, which sends pocket_region to the clean-up that works
  // from the swept paths.
  if (clearing->gridded) out.leftover = std::move(clearing->uncut);
  return out;
}

// Makes the clearing contours in cutting order for the chosen strategy. `centre` must be the rings
// offset inward by exactly r plus the stock allowance, because it is handed on as the first offset
// level; when `rest` is true, `rest_area` must be set.
Result<StrategyContours> run_strategy(const Rings& rings, const Rings& centre, const BvhNode& boundary,
                                      const GeneratorSettings& settings, const PocketParameters& parameters, bool rest,
                                      double previous_radius, const std::optional<Rings>& rest_area,
                                      double clip_spacing, std::size_t workers) {
  const double r = parameters.flat_radius;
  const double s = parameters.stepover;
  const double c = r + parameters.stock_allowance;
  StrategyContours out;
  switch (parameters.strategy) {
    case PocketStrategy::concentric:
    case PocketStrategy::spiral:
    case PocketStrategy::morph: {
      auto levels = inward_offset_rings(rings, c, s, settings, &centre);
      if (!levels) return levels.failure();
      // Rest machining returns before the three ring strategies are told apart, so concentric,
      // spiral and morph all give the same clipped rings here.
      if (rest) {
        auto clipped = clip_rings_to_area(all_rings_of(*levels), rest_area, clip_spacing);
        if (!clipped) return clipped.failure();
        out.clearing = std::move(*clipped);
        return out;
      }
      if (parameters.strategy == PocketStrategy::concentric) {
        // With no area the clip only wraps each ring as a closed contour, so the linked order
        // survives.
        auto ordered = clip_rings_to_area(link_offset_rings(std::move(*levels), s), std::nullopt, clip_spacing);
        if (!ordered) return ordered.failure();
        out.clearing = std::move(*ordered);
        return out;
      }
      std::vector<RingChain> chains = chain_offset_rings(std::move(*levels), 2 * s, boundary, c);
      std::vector<std::vector<Point2D>> paths;
      paths.reserve(chains.size());
      for (const RingChain& chain : chains) {
        if (parameters.strategy == PocketStrategy::spiral) {
          std::vector<Point2D> joined;
          // The rings of a chain are joined end to end, so the move from one ring's last point to
          // the next ring's first is part of the cut, with no lift between them.
          for (const Ring& ring : chain.rings) joined.insert(joined.end(), ring.begin(), ring.end());
          paths.push_back(std::move(joined));
        } else {
          // With r = 3 and s = 2 the two lengths are 5.4 and 1.5. The stepover may be as large as
          // 2 * r, and from about 1.71 * r on the 1.05 * s term takes over, so the first length
          // always stays above one stepover.
          auto morphed =
              morph_ring_chain(chain.rings, std::max(1.8 * r, 1.05 * s), std::max(0.5 * r, 0.05), boundary, c);
          if (!morphed) return morphed.failure();
          paths.push_back(std::move(*morphed));
        }
      }
      out.clearing = as_open_contours(paths);
      return out;
    }
    case PocketStrategy::raster: {
      auto lines = raster_scanlines(rest ? *rest_area : centre, s, settings);
      if (!lines) return lines.failure();
      auto boundary_contours = clip_rings_to_area(centre, rest ? rest_area : std::nullopt, clip_spacing);
      if (!boundary_contours) return boundary_contours.failure();
      // The lines stop at the edge of the area and leave ridges between their ends, so the
      // boundary rings come after them and cut along the wall.
      out.clearing = std::move(*lines);
      out.clearing.insert(out.clearing.end(), std::make_move_iterator(boundary_contours->begin()),
                          std::make_move_iterator(boundary_contours->end()));
      return out;
    }
    case PocketStrategy::trochoidal:
    case PocketStrategy::adaptive:
      return adaptive_strategy(rings, centre, boundary, settings, parameters, rest, previous_radius, rest_area,
                               clip_spacing, workers);
  }
  return fail("Unknown pocket strategy " + std::to_string(static_cast<int>(parameters.strategy)));
}

// Upper bound of the offset levels that clear a box of this size.
double levels_for(const Bounds& box, double start, double stepover) {
  // An inward offset is gone at the latest at half the shorter side of the box. For a box of 100
  // by 40, start 3.5 and stepover 2, that is floor(16.5 / 2) + 1 = 9 levels, at 3.5, 5.5 and so on
  // to 19.5.
  const double half = std::min(box.max_x - box.min_x, box.max_y - box.min_y) * 0.5;
  return std::floor(std::max(half - start, 0.0) / stepover) + 1;
}

}  // namespace

Result<PocketParameters> pocket_parameters(const GeneratorSettings& settings) {
  const Tool& tool = settings.tool;
  PocketParameters p;
  p.flat_radius = tool_flat_tip_radius(tool);
  // A NaN radius is let past this test so that the next one reports it as not finite, rather than
  // as a tool without a flat tip.
  if (!std::isnan(p.flat_radius) && !(p.flat_radius > 1e-6)) {
    return fail("Pocket requires a cutter with a flat bottom cutting face; " +
                std::string(tool_type_text(tool.toolType)) + " has no flat tip");
  }
  // Values the flat tip test lets through but no clearing can use.
  if (!finite_length(p.flat_radius) || std::isinf(tool.diameter) || !optional_finite(tool.flatDiameter) ||
      !optional_finite(tool.cornerRadius) || (tool.maxCutDiameter && std::isinf(*tool.maxCutDiameter))) {
    return fail(
        "The pocket tool's diameter, flat diameter, corner radius and maximum cutting diameter must be "
        "finite numbers");
  }
  // The trochoidal pocket profile overrides whatever strategy the settings name.
  p.strategy =
      settings.profileType == ProfileType::trochoidalPocket ? PocketStrategy::trochoidal : settings.pocketStrategy;
  // The sign is ignored, and NaN or anything smaller than 0.01 becomes 0.01, so later divisions by
  // the stepover never meet zero. The cap on the next line keeps neighbouring passes from lying
  // further apart than the flat tip is wide: with a flat radius of 3, a setting of -8 gives 6 and
  // a setting of 0 gives 0.01.
  const double wanted = std::isnan(settings.pocketStepover) ? 0.01 : std::max(std::fabs(settings.pocketStepover), 0.01);
  p.stepover = std::min(2 * p.flat_radius, wanted);
  p.finishing = finishing_enabled(settings);
  p.stock_allowance = effective_finish_stock_allowance(settings);
  p.floor_allowance = effective_finish_floor_allowance(settings);
  if (!finite_length(p.stock_allowance) || !finite_length(p.floor_allowance)) {
    return fail("The stock and floor allowances must be finite numbers of at most " +
                text::shortest(kMaxKernelCoordinate) + " mm");
  }
  if (!finite_length(settings.engraveDepth)) return fail("The cut depth must be a finite number");
  // A negative diameter passes, because pocket_region turns it into radius 0, which means no rest
  // machining. The bound is twice the kernel's since only half the diameter is used as an offset.
  if (!std::isfinite(settings.pocketPreviousToolDiameter) ||
      settings.pocketPreviousToolDiameter > 2 * kMaxKernelCoordinate) {
    return fail("The previous tool's diameter must be a finite number");
  }
  if (!std::isfinite(settings.pocketRasterAngle)) return fail("The raster angle must be a finite number");
  // pocket_region adds all finishing rings again for every spring pass, so this bound also limits
  // the size of its output.
  if (settings.finishSpringPasses > kMaxSpringPasses) {
    return fail("At most " + std::to_string(kMaxSpringPasses) + " spring passes can be cut; " +
                std::to_string(settings.finishSpringPasses) + " were asked for");
  }
  return p;
}

// Estimates from areas and extents alone, without making an offset, so a hopeless stepover is
// refused before the costly work starts.
Status check_clearing_counts(const PreparedGeometry& geometry, const GeneratorSettings& settings,
                             const PocketParameters& parameters) {
  const double s = parameters.stepover;
  const double c = parameters.flat_radius + parameters.stock_allowance;
  const double angle = settings.pocketRasterAngle * kDegreesToRadians;
  double area = 0.0;
  for (const Region& region : geometry.regions) {
    // Absolute values make the sum independent of the direction in which the rings run; holes are
    // taken off because nothing is cleared there.
    area += std::fabs(signed_area(region.outer));
    for (const Ring& hole : region.holes) area -= std::fabs(signed_area(hole));
  }
  if (std::optional<Failure> refusal = clearing_too_long(area, s)) return *refusal;
  for (const Region& region : geometry.regions) {
    const double levels = levels_for(region.bounds, c, s);
    if (levels > static_cast<double>(kMaxOffsetLevels)) {
      return stepover_too_small(s, levels, kMaxOffsetLevels, "offset rings");
    }
    if (parameters.strategy == PocketStrategy::raster) {
      double lo = INFINITY;
      double hi = -INFINITY;
      for (const Point2D& q : region.outer) {
        // This is the height of the point after the same turn that raster_scanlines makes, so hi -
        // lo is the region's extent across the lines. The outer ring is enough, since holes lie
        // within it.
        const double v = -q.x * std::sin(angle) + q.y * std::cos(angle);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      // The tool centre stays c away from the wall on both sides. An extent of 40 with c = 3.5 and
      // s = 2 gives ceil(33 / 2) = 17 lines.
      const double lines = std::ceil(std::max(hi - lo - 2 * c, 0.0) / s);
      if (lines > static_cast<double>(kMaxRasterLines)) {
        return stepover_too_small(s, lines, kMaxRasterLines, "raster lines");
      }
    }
  }
  return ok_status();
}

// A failure in any step ends the region, so a partly cleared pocket is not returned. The region
// and its boundary tree are looked up by the same index, and both must exist.
Result<std::vector<CutContour>> pocket_region(std::uint32_t k, const PreparedGeometry& geometry,
                                              const GeneratorSettings& settings, const PocketParameters& parameters,
                                              std::size_t workers) {
  const Region& region = geometry.regions.at(k);
  const BvhNode& boundary = *geometry.bvhs.at(k);
  const double r = parameters.flat_radius;
  const double a = parameters.stock_allowance;
  const double f = parameters.floor_allowance;

  Rings outline;
  outline.reserve(1 + region.holes.size());
  outline.push_back(region.outer);
  outline.insert(outline.end(), region.holes.begin(), region.holes.end());
  const double clearance = r + a;
  // Every offset of the region starts from its outline. Densely flattened
  // outlines (traced shapes, circles of tens of thousands of vertices) make
  // the clipping library's inward offsets grow with the square of the vertex
  // count, so the outline is first simplified to within a thousandth of a
  // millimetre, one step of the clipping grid and no more than the chord
  // tolerance of the offset by the clearance. Clearance checks still use the
  // region's own boundary.
  auto simplified = simplify_closed_paths(outline, outline_tolerance(clearance));
  if (!simplified) return simplified.failure();
  const Rings& rings = *simplified;
  auto centre = offset_closed_paths(rings, -clearance);
  if (!centre) return centre.failure();
  // Rest machining applies only when the previous tool's radius exceeds this tool's flat radius; a
  // diameter of zero or less gives radius 0 and turns it off.
  const double previous_radius = std::max(settings.pocketPreviousToolDiameter, 0.0) * 0.5;
  const bool rest = previous_radius > tool_flat_tip_radius(settings.tool) + 1e-6;
  std::optional<Rings> rest_area;
  if (rest) {
    auto area = rest_machining_area(rings, *centre, r, a, previous_radius);
    if (!area) return area.failure();
    rest_area = std::move(*area);
  }
  // Sample spacing for clipping rings, which sets how closely a cut end follows the edge of the
  // area. A radius of 3 gives 0.75; a radius of 0.1 gives the floor of 0.05 instead of 0.025.
  const double clip_spacing = std::max(0.25 * r, 0.05);

  auto strategy = run_strategy(rings, *centre, boundary, settings, parameters, rest, previous_radius, rest_area,
                               clip_spacing, workers);
  if (!strategy) return strategy.failure();
  // These refer into `strategy`, and both lists are moved from further down, so `strategy` must
  // not be read after that.
  std::vector<CutContour>& adaptive = strategy->adaptive;
  std::vector<CutContour>& clearing = strategy->clearing;

  Result<std::vector<CutContour>> cleanup = std::vector<CutContour>{};
  if (strategy->leftover) {
    cleanup = leftover_cleanup_rings_over(rings, *centre, r, a, parameters.stepover, rest, previous_radius,
                                          *strategy->leftover);
  } else {
    Rings swept_paths;
    swept_paths.reserve(adaptive.size() + clearing.size());
    for (const CutContour& contour : adaptive) swept_paths.push_back(contour.points);
    for (const CutContour& contour : clearing) swept_paths.push_back(contour.points);
    cleanup =
        leftover_cleanup_rings_after(rings, *centre, r, a, parameters.stepover, rest, previous_radius, swept_paths);
  }
  if (!cleanup) return cleanup.failure();
  // The clean-up rings go into this list before the reversal below, so that they get the same
  // cutting direction as the other clearing contours.
  clearing.insert(clearing.end(), std::make_move_iterator(cleanup->begin()), std::make_move_iterator(cleanup->end()));

  // Reversing the points swaps climb for conventional milling and leaves the order of the contours
  // alone. Adaptive paths are left out because their context already carried the setting. It has
  // to happen before the copies per depth are made, so that the floor pass runs the same way as
  // roughing.
  if (!settings.pocketClimbMilling) {
    for (CutContour& contour : clearing) std::reverse(contour.points.begin(), contour.points.end());
  }
  // Adaptive paths come first, so the wall and clean-up contours are cut after the bulk of the
  // material is gone.
  std::vector<CutContour> cuts = std::move(adaptive);
  cuts.insert(cuts.end(), std::make_move_iterator(clearing.begin()), std::make_move_iterator(clearing.end()));

  std::vector<CutContour> out;
  const double full = std::fabs(settings.engraveDepth);
  // With finishing on, roughing stops short of the floor by the floor allowance: a depth of 10 and
  // an allowance of 0.2 give 9.8. An allowance of 12 gives 0, so no roughing contours are made and
  // the floor pass below does the clearing.
  const double roughing = parameters.finishing ? std::max(full - f, 0.0) : full;
  if (roughing > 1e-9) {
    for (const CutContour& contour : cuts) {
      CutContour copy = contour;
      copy.depth = roughing;
      out.push_back(std::move(copy));
    }
  }
  if (parameters.finishing) {
    // With no stock allowance the finishing ring is the clearing's own
    // tool-centre ring, already made: offsets are most of a region's work.
    auto finishing_rings = clearance == r ? Result<Rings>(*centre) : offset_closed_paths(rings, -r);
    if (!finishing_rings) return finishing_rings.failure();
    // The count starts at 0 and includes the limit, so two spring passes trace the finishing rings
    // three times.
    for (std::uint64_t pass = 0; pass <= settings.finishSpringPasses; ++pass) {
      for (const Ring& ring : *finishing_rings) {
        CutContour contour;
        contour.points = ring;
        contour.closed = true;
        contour.finish_pass = true;
        contour.depth = settings.engraveDepth;
        out.push_back(std::move(contour));
      }
    }
    // Roughing left the allowance on the floor, so every clearing contour is repeated at the full
    // depth, after the walls are finished.
    if (f > 1e-6) {
      for (const CutContour& contour : cuts) {
        CutContour copy = contour;
        copy.depth = settings.engraveDepth;
        copy.finish_pass = true;
        out.push_back(std::move(copy));
      }
    }
  }
  for (CutContour& contour : out) {
    contour.source = k;
    contour.tabs_allowed = false;
    contour.lead_in_side = LeadInSide::none;
  }
  return out;
}

Result<std::vector<CutContour>> pocket_regions_on_workers(const PreparedGeometry& geometry,
                                                          const GeneratorSettings& settings, std::size_t worker_cap) {
  auto parameters = pocket_parameters(settings);
  if (!parameters) return parameters.failure();
  if (auto counts = check_clearing_counts(geometry, settings, *parameters); !counts) return counts.failure();
  // The items are region indices, because pocket_region needs the index to find the boundary tree
  // and to mark its contours with their source.
  std::vector<std::uint32_t> items(geometry.regions.size());
  std::iota(items.begin(), items.end(), 0u);
  const PocketParameters& shared = *parameters;
  // Workers the regions leave idle go to each region's own clearing, so that
  // a single large region still has more than one. Those are counted on the
  // processors the process may run on: a region's second thread only looks
  // ahead for it, and without a processor of its own it takes turns with
  // the region's thread (or another region's) instead.
  const std::size_t usable = std::min({available_parallelism(), worker_cap, MAX_WORKERS});
  // With 8 usable threads, 3 regions get 2 each, while 12 regions get 0 by division, raised to 1.
  // The inner maximum avoids dividing by zero when there are no regions.
  const std::size_t per_region_workers = std::max<std::size_t>(1, usable / std::max<std::size_t>(items.size(), 1));
  auto per_region = parallel_map_capped(
      items, [&](std::uint32_t k) { return pocket_region(k, geometry, settings, shared, per_region_workers); },
      worker_cap);
  std::vector<CutContour> out;
  // Results are read in region order, so when several regions fail, the one with the lowest index
  // is reported whichever finished first.
  for (auto& region_result : per_region) {
    if (!region_result) return region_result.failure();
    out.insert(out.end(), std::make_move_iterator(region_result->begin()),
               std::make_move_iterator(region_result->end()));
  }
  return out;
}

Result<std::vector<CutContour>> pocket_regions(const PreparedGeometry& geometry, const GeneratorSettings& settings) {
  return pocket_regions_on_workers(geometry, settings, MAX_WORKERS);
}

}  // namespace carvolane
