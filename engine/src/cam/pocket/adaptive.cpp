#include "cam/pocket/adaptive.hpp"

#include "cam/pocket/adaptive/adaptive_grid.hpp"
#include "cam/pocket/adaptive/adaptive_leftover.hpp"
#include "cam/pocket/adaptive/adaptive_stepping.hpp"

namespace carvolane {

Result<Rings> adaptive_clear_region(const AdaptiveContext& context, const Rings& to_clear, const Rings& cleared,
                                    const Rings& centre) {
  if (context.boundary_index == nullptr) return Rings{};
  auto grid = build_adaptive_grid(context, to_clear, cleared, centre);
  if (!grid) return grid.failure();
  if (!*grid) return Rings{};
  AdaptiveGrid& g = **grid;
  clear_cycles(g);
  auto passes = leftover_passes(g, centre);
  if (!passes) return passes.failure();
  return std::move(g.paths);
}

}  // namespace carvolane
