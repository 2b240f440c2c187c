#include "routing/dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cam/inlay/inlay_geometry.hpp"
#include "cam/profile/on_path_contours.hpp"
#include "cam/vcarve/generator.hpp"
#include "common/cancellation.hpp"
#include "geometry/cut_contour.hpp"
#include "geometry/prepared_geometry.hpp"
#include "geometry/tool_checks.hpp"
#include "parallel/parallel_map.hpp"
#include "routing/contour_passes.hpp"
#include "routing/contour_routing.hpp"
#include "routing/depth_order.hpp"
#include "routing/operation_contours.hpp"
#include "routing/operation_cutter.hpp"
#include "routing/path_order.hpp"
#include "routing/pocket_linking.hpp"
#include "routing/routing_limits.hpp"

namespace carvolane {

namespace {

Result<std::vector<CutContour>> operation_contours(const SvgGeometry& design, const GeneratorSettings& settings,
                                                   const PathRouting& routing) {
  // Orders other than shortest travel, a fixed first curve and through cuts
  // address design paths one by one, so open paths stay unjoined.
  const bool unjoined = settings.profileType == ProfileType::onPath &&
                        (routing.mode != PathOrderMode::shortestTravel || routing.firstCurve.has_value() ||
                         settings.engraveDepth >= settings.material.thickness);
  if (!unjoined) return build_operation_contours(design, settings);
  auto contours = on_path_contours(design, settings, false);
  if (!contours) return contours.failure();
  auto valid = validate_cut_contours(*contours, settings);
  if (!valid) return valid.failure();
  return contours;
}

Result<RoutedToolpath> link_pocket(const std::vector<CutContour>& contours, const PreparedGeometry& prepared,
                                   const GeneratorSettings& settings) {
  const PreparedGeometry* regions_from = &prepared;
  PreparedGeometry inlay_pocket;
  if (settings.profileType == ProfileType::inlayPocket) {
    auto inlay = inlay_regions(prepared, settings);
    if (!inlay) return inlay.failure();
    auto rebuilt = rebuild_prepared_geometry(inlay->pocket_rings);
    if (!rebuilt) return rebuilt.failure();
    inlay_pocket = std::move(rebuilt).value();
    regions_from = &inlay_pocket;
  }
  LinkRegions regions;
  regions.reserve(regions_from->bvhs.size());
  for (const SegmentBvh& tree : regions_from->bvhs) regions.push_back(tree.get());

  // The two orders are linked side by side; neither depends on the other,
  // and each has half the workers for its regions. Each measures its own
  // rapids too: over a million moves that is no short wait on one thread.
  // Only the order kept is joined into one list: the other's pieces are
  // dropped as they are, which over a million moves saves a copy as large
  // as the program and its fresh pages.
  struct Linked {
    std::vector<std::vector<Move>> pieces;
    double rapid_length = 0;
  };
  auto linked = parallel_map(
      std::vector<LinkVariant>{LinkVariant::givenOrder, LinkVariant::nearestNext}, [&](LinkVariant variant) {
        Linked out{link_pocket_toolpath_pieces(contours, settings, regions, variant, MAX_WORKERS / 2)};
        out.rapid_length = pieces_rapid_travel_length(out.pieces);
        return out;
      });
  Linked& given = linked[0];
  Linked& nearest = linked[1];
  Linked& kept = given.rapid_length > nearest.rapid_length ? nearest : given;
  const double given_length = given.rapid_length;
  const double kept_length = kept.rapid_length;
  std::vector<Move> moves = joined_moves(kept.pieces);
  linked.clear();
  RoutedToolpath result{Toolpath{std::move(moves)}, kept_length, given_length, {}, {}};
  return result;
}

Result<RoutedToolpath> prism_carve(std::vector<CutContour> contours, const GeneratorSettings& settings) {
  std::vector<CutContour> ordered = order_paths(std::move(contours), Point2D{0, 0});
  if (settings.depthPassOrder == DepthPassOrder::regionFirst) {
    return routed_toolpath_from_moves(ramp_closed_path(ordered, settings));
  }
  std::vector<std::vector<DepthPass>> groups;
  groups.reserve(ordered.size());
  for (const CutContour& contour : ordered) groups.push_back(contour_pass_moves(contour, settings));
  auto order = order_depth_passes(groups, std::vector<std::uint32_t>(groups.size(), 0),
                                  std::vector<std::vector<std::uint32_t>>(groups.size()), Point2D{0, 0}, true);
  if (!order) return order.failure();
  std::vector<Move> moves;
  for (const PassRef& ref : *order) {
    const DepthPass& pass = groups[ref.group][ref.pass];
    moves.insert(moves.end(), pass.begin(), pass.end());
  }
  return routed_toolpath_from_moves(std::move(moves));
}

}  // namespace

Status check_toolpath_finite(const std::vector<Move>& moves) {
  // Stretches of a long program are checked side by side: over a million
  // moves this is no short wait at the end of every operation.
  constexpr std::size_t kStretch = std::size_t{1} << 16;
  std::vector<std::uint8_t> finite((moves.size() + kStretch - 1) / kStretch, 1);
  parallel_for_chunks(finite, [&](std::size_t c, std::uint8_t& all) {
    const std::size_t end = std::min(moves.size(), (c + 1) * kStretch);
    for (std::size_t i = c * kStretch; i < end && all; ++i) {
      const Move& m = moves[i];
      all = m.is_rapid() ? std::isfinite(m.x) && std::isfinite(m.y)
                         : std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z) && std::isfinite(m.feed);
    }
  });
  for (const std::uint8_t all : finite) {
    if (!all) return fail(kNonFiniteToolpath);
  }
  return ok_status();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the design goes when the routing ends
Result<RoutedToolpath> generate_routed_toolpath(SvgGeometry design, const GeneratorSettings& settings,
                                                const PathRouting& routing) {
  auto tool = validate_tool_values(settings);
  if (!tool) return tool.failure();
  if (design.paths.empty()) return RoutedToolpath{};
  if (auto problem = check_operation_cutter(settings)) return fail(*problem);
  if (settings.profileType == ProfileType::vCarve) {
    // The V-carve orders its own pieces; the request's routing takes no part.
    std::vector<JobNote> notes;
    auto moves = generate_vcarve_toolpath(design, settings, &notes);
    if (!moves) return moves.failure();
    RoutedToolpath routed = routed_toolpath_from_moves(std::move(moves).value());
    routed.notes = std::move(notes);
    auto finite = check_toolpath_finite(routed.toolpath.moves);
    if (!finite) return finite.failure();
    return routed;
  }

  // A pocket's clearing paths are most of its work; a profile's is mostly
  // in ordering and linking its contours.
  const bool pocket = settings.profileType == ProfileType::pocket || settings.profileType == ProfileType::inlayPocket ||
                      settings.profileType == ProfileType::trochoidalPocket;
  ProgressPhases phases(pocket ? std::vector<double>{8, 2} : std::vector<double>{2, 8});
  phases.enter(0);
  // A pocket's contours and its linking read the same prepared geometry,
  // looked up once: the lookup hashes every point of the design.
  std::shared_ptr<const PreparedGeometry> prepared;
  if (pocket) {
    auto lookup = get_prepared_geometry(design, settings);
    if (!lookup) return lookup.failure();
    prepared = std::move(lookup->geometry);
  }
  auto contours =
      pocket ? build_operation_contours_on(*prepared, design, settings) : operation_contours(design, settings, routing);
  if (!contours) return contours.failure();
  auto limits = check_routing_limits(*contours, settings);
  if (!limits) return limits.failure();
  phases.enter(1);

  Result<RoutedToolpath> result = RoutedToolpath{};
  switch (settings.profileType) {
    case ProfileType::pocket:
    case ProfileType::inlayPocket:
    case ProfileType::trochoidalPocket: result = link_pocket(*contours, *prepared, settings); break;
    case ProfileType::prismCarve: result = prism_carve(std::move(contours).value(), settings); break;
    case ProfileType::onPath:
    case ProfileType::outside:
    case ProfileType::inside:
    case ProfileType::inlayPlug:
    case ProfileType::vCarve: result = route_contours(std::move(contours).value(), design, settings, routing); break;
  }
  if (!result) return result.failure();
  auto finite = check_toolpath_finite(result->toolpath.moves);
  if (!finite) return finite.failure();
  return result;
}

Result<Toolpath> generate_toolpath(SvgGeometry design, const GeneratorSettings& settings) {
  auto routed = generate_routed_toolpath(std::move(design), settings, PathRouting{});
  if (!routed) return routed.failure();
  return std::move(routed).value().toolpath;
}

}  // namespace carvolane
