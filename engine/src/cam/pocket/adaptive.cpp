#include "cam/pocket/adaptive.hpp"

#include <cstdint>
#include <utility>

#include "cam/pocket/adaptive/adaptive_grid.hpp"
#include "cam/pocket/adaptive/adaptive_leftover.hpp"
#include "cam/pocket/adaptive/adaptive_stepping.hpp"

namespace carvolane {
namespace {

// Uncut cells as rectangles: runs along each row, a run extended upwards while
// the next row has a run with the same ends, so a solid patch costs a handful
// of rectangles rather than one per row.
Rings uncut_cell_rectangles(const AdaptiveGrid& g) {
  struct Open {
    std::uint32_t from = 0;
    std::uint32_t to = 0;  // exclusive
    std::uint32_t first_row = 0;
  };
  Rings out;
  const double cs = g.cell_size;
  const auto emit = [&](const Open& run, std::uint32_t end_row) {
    const double x0 = g.origin_x + run.from * cs;
    const double x1 = g.origin_x + run.to * cs;
    const double y0 = g.origin_y + run.first_row * cs;
    const double y1 = g.origin_y + end_row * cs;
    out.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
  };
  std::vector<Open> open;
  std::vector<Open> next;
  for (std::uint32_t row = 0; row <= g.rows; ++row) {
    next.clear();
    std::size_t k = 0;
    if (row < g.rows) {
      const std::size_t base = static_cast<std::size_t>(row) * g.columns;
      for (std::uint32_t column = 0; column < g.columns;) {
        if (g.material[base + column] != CellState::Uncut) {
          ++column;
          continue;
        }
        std::uint32_t end = column + 1;
        while (end < g.columns && g.material[base + end] == CellState::Uncut) ++end;
        // Both lists are in column order: close the open runs left of this one.
        while (k < open.size() && open[k].from < column) emit(open[k++], row);
        if (k < open.size() && open[k].from == column && open[k].to == end) {
          next.push_back(open[k++]);
        } else {
          next.push_back({column, end, row});
        }
        column = end;
      }
    }
    while (k < open.size()) emit(open[k++], row);
    std::swap(open, next);
  }
  return out;
}

void stamp_path(AdaptiveGrid& g, const std::vector<Point2D>& path) {
  if (path.empty()) return;
  clear_swept_segment(g, path.front(), path.front());
  for (std::size_t i = 0; i + 1 < path.size(); ++i) clear_swept_segment(g, path[i], path[i + 1]);
  // Nothing steps along the frontier any more; it would only grow.
  g.frontier.clear();
}

}  // namespace

Result<Rings> adaptive_clear_region(const AdaptiveContext& context, const Rings& to_clear, const Rings& cleared,
                                    const Rings& centre) {
  auto out = adaptive_clear_region_and_leftover(context, to_clear, cleared, centre, {});
  if (!out) return out.failure();
  return std::move(out->paths);
}

Result<AdaptiveClearing> adaptive_clear_region_and_leftover(const AdaptiveContext& context, const Rings& to_clear,
                                                            const Rings& cleared, const Rings& centre,
                                                            const Rings& walls) {
  AdaptiveClearing out;
  if (context.boundary_index == nullptr) return out;
  auto grid = build_adaptive_grid(context, to_clear, cleared, centre);
  if (!grid) return grid.failure();
  if (!*grid) return out;
  AdaptiveGrid& g = **grid;
  const UncutIndexScope index(g);
  clear_cycles(g);
  auto passes = leftover_passes(g, centre);
  if (!passes) return passes.failure();
  for (const auto& wall : walls) stamp_path(g, wall);
  out.uncut = uncut_cell_rectangles(g);
  out.paths = std::move(g.paths);
  out.gridded = true;
  return out;
}

}  // namespace carvolane
