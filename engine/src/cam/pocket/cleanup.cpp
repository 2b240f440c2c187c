#include "cam/pocket/cleanup.hpp"

#include "cam/pocket/clearing_limits.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {

Result<std::vector<CutContour>> leftover_cleanup_rings(const Rings& rings, double r, double stock, double stepover,
                                                       bool rest_machining, double previous_radius,
                                                       const Rings& swept) {
  std::vector<CutContour> out;
  auto centre = offset_closed_paths(rings, -(r + stock));
  if (!centre) return centre.failure();
  if (centre->empty()) return out;
  auto reach = offset_closed_paths(*centre, r);
  if (!reach) return reach.failure();
  if (rest_machining) {
    auto previous_centre = offset_closed_paths(rings, -(stock + previous_radius));
    if (!previous_centre) return previous_centre.failure();
    auto previous = offset_closed_paths(*previous_centre, previous_radius);
    if (!previous) return previous.failure();
    reach = difference_paths(*reach, *previous);
    if (!reach) return reach.failure();
  }
  auto remaining = difference_paths(*reach, swept);
  if (!remaining) return remaining.failure();

  for (int round = 0; round < kCleanupRounds; ++round) {
    // An opening drops slivers too thin to be worth a pass.
    auto thinned = offset_closed_paths(*remaining, -0.02);
    if (!thinned) return thinned.failure();
    remaining = offset_closed_paths(*thinned, 0.02);
    if (!remaining) return remaining.failure();
    if (remaining->empty()) break;
    auto seeds = intersect_paths(*remaining, *centre);
    if (!seeds) return seeds.failure();

    Rings round_rings = *seeds;
    for (std::uint64_t j = 1;; ++j) {
      auto inset = offset_closed_paths(*seeds, -static_cast<double>(j) * stepover);
      if (!inset) return inset.failure();
      if (inset->empty()) break;
      if (j >= kMaxOffsetLevels) {
        return stepover_too_small(stepover, static_cast<double>(j) + 1, kMaxOffsetLevels, "clean-up rings");
      }
      round_rings.insert(round_rings.end(), inset->begin(), inset->end());
    }
    if (round_rings.empty()) break;
    auto covered = buffer_open_paths(round_rings, r);
    if (!covered) return covered.failure();
    remaining = difference_paths(*remaining, *covered);
    if (!remaining) return remaining.failure();
    for (Ring& ring : round_rings) {
      CutContour contour;
      contour.points = std::move(ring);
      contour.closed = true;
      out.push_back(std::move(contour));
    }
  }
  return out;
}

}  // namespace carvolane
