#include "cam/pocket/cleanup.hpp"

#include "cam/pocket/clearing_limits.hpp"
#include "geometry/polygon_ops.hpp"

namespace carvolane {

namespace {

// What the flat face could reach, less what a larger previous tool cleared.
Result<Rings> cleanup_reach(const Rings& rings, const Rings& centre, double r, double stock, bool rest_machining,
                            double previous_radius) {
  auto reach = offset_closed_paths(centre, r);
  if (!reach) return reach.failure();
  if (rest_machining) {
    auto previous_centre = offset_closed_paths(rings, -(stock + previous_radius));
    if (!previous_centre) return previous_centre.failure();
    auto previous = offset_closed_paths(*previous_centre, previous_radius);
    if (!previous) return previous.failure();
    reach = difference_paths(*reach, *previous);
  }
  return reach;
}

Result<std::vector<CutContour>> cleanup_rounds(Result<Rings> remaining, const Rings& centre_rings, double r,
                                               double stepover);

}  // namespace

Result<std::vector<CutContour>> leftover_cleanup_rings(const Rings& rings, double r, double stock, double stepover,
                                                       bool rest_machining, double previous_radius,
                                                       const Rings& swept) {
  auto centre = offset_closed_paths(rings, -(r + stock));
  if (!centre) return centre.failure();
  if (centre->empty()) return std::vector<CutContour>{};
  auto reach = cleanup_reach(rings, *centre, r, stock, rest_machining, previous_radius);
  if (!reach) return reach.failure();
  return cleanup_rounds(difference_paths(*reach, swept), *centre, r, stepover);
}

Result<std::vector<CutContour>> leftover_cleanup_rings_over(const Rings& rings, double r, double stock,
                                                            double stepover, bool rest_machining,
                                                            double previous_radius, const Rings& uncut) {
  auto centre = offset_closed_paths(rings, -(r + stock));
  if (!centre) return centre.failure();
  if (centre->empty() || uncut.empty()) return std::vector<CutContour>{};
  auto reach = cleanup_reach(rings, *centre, r, stock, rest_machining, previous_radius);
  if (!reach) return reach.failure();
  return cleanup_rounds(intersect_paths(uncut, *reach), *centre, r, stepover);
}

namespace {

Result<std::vector<CutContour>> cleanup_rounds(Result<Rings> remaining, const Rings& centre_rings, double r,
                                               double stepover) {
  if (!remaining) return remaining.failure();
  std::vector<CutContour> out;
  for (int round = 0; round < kCleanupRounds; ++round) {
    // An opening drops slivers too thin to be worth a pass.
    auto thinned = offset_closed_paths(*remaining, -0.02);
    if (!thinned) return thinned.failure();
    remaining = offset_closed_paths(*thinned, 0.02);
    if (!remaining) return remaining.failure();
    if (remaining->empty()) break;
    auto seeds = intersect_paths(*remaining, centre_rings);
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

}  // namespace
}  // namespace carvolane
