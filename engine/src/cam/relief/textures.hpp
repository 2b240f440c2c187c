#pragma once

// The carved surface of a relief: the twenty pattern kernels, the seeded hash
// that varies them, the feature key of a point, and the parameter checks.
// Everything is a pure function of the record and a point, safe on any number
// of threads at once.

#include <array>
#include <cstdint>
#include <utility>

#include "cam/relief/spec.hpp"

namespace carvolane {

// ---- Hash --------------------------------------------------------------------
std::uint32_t relief_hash_mix(std::uint32_t x);
double relief_hash_unit(std::uint32_t h);  // h / (2^32 - 1), in [0, 1]
// Key of lattice cell (row i, column j), the indices taken as unsigned.
std::uint32_t relief_lattice_key(std::int32_t i, std::int32_t j);

// A floor or rounding result as a 32-bit cell index: saturates at the limits
// and gives 0 for NaN, where a plain cast would be undefined.
std::int32_t relief_saturate_i32(double value);

// ---- Per-record constants ----------------------------------------------------
// What every point of one record shares: the texture rotation, the seed key and
// phase, and the pattern parameters with registry defaults applied. Build it
// once per grid and sample many points with it.
struct ReliefTextureFrame {
  const ReliefSpec* spec = nullptr;
  double cos_t = 1, sin_t = 0, scale = 1;
  double uc = 0, vc = 0;  // the panel centre in texture coordinates
  std::uint32_t seed_key = 0;
  double seed_phase = 0;
  double k = 0;  // distortion
  // Parameters (only those of the record's pattern are looked up).
  int drop_count = 0;
  std::array<std::pair<double, double>, 5> drops{};  // texture coordinates
  double decay = 0, mode_n = 0, mode_m = 0, wave_amplitude = 0, profile = 0, twist = 0, tilt = 0, row_offset = 0,
         aspect = 1, chevron_tan = 0, lobes = 0;
};
ReliefTextureFrame relief_texture_frame(const ReliefSpec& spec);

// Panel point (mm) to texture coordinates (u, v).
std::pair<double, double> relief_texture_coordinates(const ReliefTextureFrame& frame, double x, double y);

// ---- Surface -----------------------------------------------------------------
// Depth fraction of the pattern at a panel point before the edge fade: 0 the
// stock top, 1 the full depth.
double relief_depth_fraction(const ReliefTextureFrame& frame, double x, double y);

// Z of the carved surface at a panel point, in [-depth, 0] on the panel; with
// a positive border it fades to 0 at and beyond the panel edges.
double relief_surface_height(const ReliefTextureFrame& frame, double x, double y);
double relief_surface_height(const ReliefSpec& spec, double x, double y);

// The two nearest feature distances of the staggered cells (scallop, seafoam)
// at texture coordinates (u, v).
struct ReliefCellDistances {
  double f1 = 0;
  double f2 = 0;
};
ReliefCellDistances relief_cell_distances(const ReliefTextureFrame& frame, double u, double v);
ReliefCellDistances relief_cell_distances(const ReliefSpec& spec, double u, double v);

// (column, row) of the staggered cell (scallop, seafoam) whose site is
// nearest to texture coordinates (u, v); on equal distances the lower row,
// then the lower column.
std::pair<std::int32_t, std::int32_t> relief_staggered_cell(const ReliefTextureFrame& frame, double u, double v);

// Integer key of the texture feature at texture coordinates (u, v).
std::pair<std::int32_t, std::int32_t> relief_texture_cell(const ReliefSpec& spec, double u, double v);

// ---- Checks ------------------------------------------------------------------
// Every parameter key registered and in range (ascending key order, first
// failure), then the chladni modes apart.
Status validate_relief_parameters(const ReliefSpec& spec);

}  // namespace carvolane
