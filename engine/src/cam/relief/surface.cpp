/*
 * Validates a relief record and samples its surface on a regular grid for display. One texture
 * frame is built up front and shared read-only by the row workers; their lines are then joined in
 * row order into a single row-major array.
 */
#include "cam/relief/surface.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "cam/relief/textures.hpp"

namespace carvolane {

Result<ReliefPreview> relief_preview_grid(const ReliefSpec& spec, std::size_t worker_cap) {
  if (Status checked = validate_relief_definition(spec); !checked) return checked.failure();
  if (spec.heightmap && !heightmap_image_consistent(*spec.heightmap)) return fail(kInvalidHeightmapImage);

  // The checks bound width and height to 10..2000, so the grid never exceeds
  // 241 points a side.
  const double cell = std::max(spec.width, spec.height) / (spec.pattern == ReliefPattern::scallop ? 240 : 100);
  const auto m = static_cast<std::uint32_t>(std::ceil(spec.width / cell));
  const auto n = static_cast<std::uint32_t>(std::ceil(spec.height / cell));
  CARVOLANE_INVARIANT(m >= 1 && n >= 1 && m <= 240 && n <= 240);

  const ReliefTextureFrame frame = relief_texture_frame(spec);
  // Each side is divided again by its whole cell count, so the last sample lands on the far edge.
  // With cell 1, a height of 50.5 gives 51 cells, each about 0.99 high.
  const double dx = spec.width / m, dy = spec.height / n;
  std::vector<std::uint32_t> rows(n + 1);
  std::iota(rows.begin(), rows.end(), 0u);
  const auto sampled = parallel_map_capped(
      rows,
      [&](std::uint32_t r) {
        std::vector<double> line(m + 1);
        const double y = dy * r;
        for (std::uint32_t c = 0; c <= m; ++c) line[c] = relief_surface_height(frame, dx * c, y);
        return line;
      },
      worker_cap);

  ReliefPreview preview;
  preview.columns = m + 1;
  preview.rows = n + 1;
  preview.heights.reserve(static_cast<std::size_t>(m + 1) * (n + 1));
  for (const std::vector<double>& line : sampled)
    preview.heights.insert(preview.heights.end(), line.begin(), line.end());
  return preview;
}

}  // namespace carvolane
