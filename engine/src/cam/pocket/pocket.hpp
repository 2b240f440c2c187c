#pragma once

// The pocket operation: every region of the prepared geometry cleared down to
// the cut depth around its islands, with boundary, clean-up and finishing
// passes, as cut contours in region order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/result.hpp"
#include "geometry/cut_contour.hpp"
#include "geometry/prepared_geometry.hpp"
#include "types/settings.hpp"

namespace carvolane {

// A region's outline is simplified to within this (mm) before it is offset,
// or to within the chord tolerance of the offset by the clearance when that
// is finer; clearing paths may come this much nearer the true wall.
inline constexpr double kOutlineSimplifyTolerance = 0.001;

// Values derived once per operation and shared by all regions (mm).
struct PocketParameters {
  double flat_radius = 0.0;
  PocketStrategy strategy = PocketStrategy::concentric;
  double stepover = 0.0;
  bool finishing = false;
  double stock_allowance = 0.0;
  double floor_allowance = 0.0;
};

// The parameters, or why the settings cannot make a pocket: no flat tip,
// non-finite tool values, depth or allowances, too many spring passes.
Result<PocketParameters> pocket_parameters(const GeneratorSettings& settings);

// Refuses a stepover that would need more passes in a region than the bounds allow.
Status check_clearing_counts(const PreparedGeometry& geometry, const GeneratorSettings& settings,
                             const PocketParameters& parameters);

// The contours of all regions, joined in region order.
Result<std::vector<CutContour>> pocket_regions(const PreparedGeometry& geometry, const GeneratorSettings& settings);

// The same on at most `worker_cap` workers; the output does not depend on it.
Result<std::vector<CutContour>> pocket_regions_on_workers(const PreparedGeometry& geometry,
                                                          const GeneratorSettings& settings, std::size_t worker_cap);

// Region k's contours: roughing copies of the clearing contours, then the
// finishing rings pass by pass, then the floor pass; every one with source k.
// The region's clearing may use up to `workers` threads; the contours do not
// depend on it.
Result<std::vector<CutContour>> pocket_region(std::uint32_t k, const PreparedGeometry& geometry,
                                              const GeneratorSettings& settings, const PocketParameters& parameters,
                                              std::size_t workers = 1);

}  // namespace carvolane
