/*
 * Turns the selected design paths into contours at main and finishing depth. Placed paths are
 * split into closed ones, which become work items at once, and open ones, which follow either
 * chained or singly. One loop then expands every item into its passes, so all passes of one item
 * come out together before the next item starts.
 */
#include "cam/profile/on_path_contours.hpp"

#include <cmath>
#include <cstdint>

#include "cam/profile/open_path_chains.hpp"
#include "cam/profile/spring_passes.hpp"
#include "geometry/prepared_geometry.hpp"

namespace carvolane {
namespace {

struct WorkItem {
  std::uint32_t source = 0;
  std::vector<Point2D> points;
  bool closed = false;
};

}  // namespace

Result<std::vector<CutContour>> on_path_contours(const SvgGeometry& design, const GeneratorSettings& settings,
                                                 bool chain_open) {
  if (auto ok = check_finish_spring_passes(settings); !ok) return ok.failure();
  const bool finishing = finishing_enabled(settings);
  // With a depth of 3 and a floor allowance of 0.2 the main pass goes to 2.8; an allowance of 3 or
  // more gives 0, and the main pass is then left out.
  const double main_depth =
      finishing ? std::max(std::fabs(settings.engraveDepth) - effective_finish_floor_allowance(settings), 0.0)
                : settings.engraveDepth;

  auto placed = place_design_on_stock(design, settings);
  if (!placed) return placed.failure();

  std::vector<WorkItem> work;
  std::vector<OpenPath> open;
  for (std::size_t i = 0; i < placed->size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    SvgPath& path = (*placed)[i];
    if (!is_path_selected(settings, index) || path.points.size() < 2) continue;
    if (path.closed) {
      work.push_back({index, std::move(path.points), true});
    } else {
      open.push_back({index, std::move(path.points)});
    }
  }
  if (chain_open) {
    for (OpenPathChain& chain : chain_open_paths(open)) work.push_back({chain.source, std::move(chain.points), false});
  } else {
    for (OpenPath& path : open) work.push_back({path.source, std::move(path.points), false});
  }

  const LeadInSide lead = settings.useLeadIn ? LeadInSide::right : LeadInSide::none;
  // Without finishing the main pass is kept at any depth, even 0, as it is the only one.
  const bool main_pass = !finishing || main_depth > 1e-9;
  const std::size_t finishing_passes = finishing ? std::size_t{1} + settings.finishSpringPasses : 0;
  std::vector<CutContour> contours;
  contours.reserve(work.size() * ((main_pass ? 1 : 0) + finishing_passes));
  for (WorkItem& item : work) {
    CutContour contour{{}, item.source, main_depth, item.closed, settings.useTabs && item.closed, false, lead};
    if (main_pass) {
      contour.points = item.points;
      contours.push_back(contour);
    }
    // The same contour is reused for finishing, so depth and flag change only after the main pass
    // has been stored.
    contour.depth = settings.engraveDepth;
    contour.finish_pass = true;
    for (std::size_t pass = 0; pass < finishing_passes; ++pass) {
      contour.points = item.points;
      contours.push_back(contour);
    }
  }
  return contours;
}

}  // namespace carvolane
