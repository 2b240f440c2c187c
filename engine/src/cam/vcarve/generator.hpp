#pragma once

// V-carving: every region's centre line cut at the depth its width allows,
// split into depth passes and ordered by nearest neighbour.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cam/vcarve/depth_model.hpp"
#include "cam/vcarve/ordering.hpp"
#include "common/result.hpp"
#include "geometry/prepared_geometry.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

struct CutPoint {
  double x = 0, y = 0, z = 0;
  bool isTab = false, isLead = false;
};
using CutRun = std::vector<CutPoint>;

struct PassPiece {
  std::vector<CutPoint> points;
  std::uint64_t region = 0;
  std::uint64_t level = 0;
};

struct PieceBounds {
  double min_x, min_y, max_x, max_y;
};

// One region's moves: empty when it is too narrow to cut, else a message
// naming the region. With `too_small` given, a region the cutter fits
// nowhere in gives no moves and sets it instead of failing.
Result<std::vector<Move>> carve_vcarve_region(const std::shared_ptr<const PreparedGeometry>& prepared,
                                              std::uint64_t region, const VcarveDepthParams& params,
                                              const GeneratorSettings& settings, const RouteCostRates& rates,
                                              bool* too_small = nullptr);

std::vector<double> vcarve_pass_levels(double step, double deepest, std::uint64_t n);
std::vector<CutRun> moves_to_cut_runs(const std::vector<Move>& moves, double safe_z);
std::vector<std::optional<PieceBounds>> closed_piece_bounds(const std::vector<PassPiece>& pieces);

// The pieces in cutting order, each oriented (and a closed one rotated) as cut.
std::vector<std::vector<CutPoint>> order_pass_pieces(const std::vector<PassPiece>& pieces, std::uint64_t regions,
                                                     std::uint64_t levels, DepthPassOrder order);

// With `notes` given, each region left out as too small for the tool is told
// there with where it lies.
Result<std::vector<Move>> generate_vcarve_toolpath(const SvgGeometry& design, const GeneratorSettings& settings,
                                                   std::vector<JobNote>* notes = nullptr);
// As above on at most `worker_cap` region workers.
Result<std::vector<Move>> generate_vcarve_toolpath_on_workers(const SvgGeometry& design,
                                                              const GeneratorSettings& settings, std::size_t worker_cap,
                                                              std::vector<JobNote>* notes = nullptr);

}  // namespace carvolane

#include "types/diagnostics.hpp"

namespace carvolane {

// The picture of what the engine made of the design; never fails (a design
// that cannot be prepared gives an empty picture).
GeometryDiagnostics vcarve_geometry_diagnostics(const SvgGeometry& design, const GeneratorSettings& settings);

}  // namespace carvolane
