#pragma once

// The material still standing while a relief plan is cut: one height per
// cell of the plan's height grid, the highest Z of material that may remain
// there, with maxima over 8 × 8 blocks. Heights only go down, and only to what
// the cutter surface reaches over the whole cell, so the model never shows
// less material than there is. Both operations of a two-tool plan share one
// model, so finishing skips what roughing already removed.
//
// Cells use the grid's index order: the cell in grid row i (along Y) and
// column j (along X) covers [j dx, (j + 1) dx] × [i dy, (i + 1) dy] and is
// stored at i (columns - 1) + j.

#include <cstdint>
#include <vector>

#include "cam/relief/grid.hpp"
#include "cam/relief/planner/paths.hpp"
#include "common/result.hpp"

namespace carvolane {

// Cell and block visits of all queries and cuts of one plan stop here.
inline constexpr std::uint64_t kReliefStockWorkBudget = 2'000'000'000;

// Cuts are recorded this far above the tool tip: a merged feed move may pass
// that much above the points it covers.
inline constexpr double kReliefCutLift = 0.005;

class ReliefStock {
 public:
  // Uncut stock (Z 0 everywhere) over the grid's cells, with a ball cutter.
  explicit ReliefStock(const ReliefHeightGrid& grid);

  void set_cutter(const ReliefCutter& cutter) { cutter_ = cutter; }
  const ReliefCutter& cutter() const { return cutter_; }

  // The cells within reach r + s of (x, y): grid rows lo..hi along Y and
  // columns lo..hi along X, empty when the reach misses the panel.
  struct Window {
    std::uint64_t row_lo = 0, row_hi = 0, column_lo = 0, column_hi = 0;
    bool empty = true;
    std::uint64_t cells() const { return empty ? 0 : (row_hi - row_lo + 1) * (column_hi - column_lo + 1); }
  };
  Window window(double x, double y, double reach) const;

  // The lowest tip Z at which the cutter at (x, y), widened by `margin`, touches
  // no remaining material in the window; returns early with a value above the
  // threshold as soon as one is found; -inf when nothing is in reach.
  double contact_height(double x, double y, double radius, double margin, const Window& window, double threshold) const;

  // True when the contact height at p is at or below the threshold.
  Result<bool> is_clear_at(const ReliefPoint& p, double radius, double margin, double threshold);
  // The contact height at p.
  Result<double> top_at(const ReliefPoint& p, double radius, double margin);
  // Lowers every cell that the cutter, moving from tip p0 to tip p1, covers whole.
  Status cut_segment(const ReliefPoint& p0, const ReliefPoint& p1, double radius);

  std::uint64_t work() const { return work_; }
  std::uint64_t cell_columns() const { return cell_columns_; }
  std::uint64_t cell_rows() const { return cell_rows_; }
  double dx() const { return dx_; }
  double dy() const { return dy_; }
  // Height of the cell in grid row `row` (Y) and column `column` (X).
  double cell(std::uint64_t row, std::uint64_t column) const { return cells_[row * cell_columns_ + column]; }
  const std::vector<double>& cells() const { return cells_; }
  const std::vector<double>& blocks() const { return blocks_; }

 private:
  // Counts `visits` first and fails once the plan's total passes the budget.
  Status charge(std::uint64_t visits);

  std::uint64_t cell_columns_ = 0;
  std::uint64_t cell_rows_ = 0;
  std::uint64_t blocks_per_row_ = 0;
  std::uint64_t block_rows_ = 0;
  double dx_ = 0;
  double dy_ = 0;
  std::vector<double> cells_;
  std::vector<double> blocks_;
  ReliefCutter cutter_ = ReliefCutter::ball();
  std::uint64_t work_ = 0;
};

}  // namespace carvolane
