/*
 * Splits finishing paths wherever the texture feature under them changes and gathers the pieces
 * feature by feature. Each segment is assigned by its midpoint, and consecutive segments with the
 * same key stay in one piece. For scallop and seafoam the key comes straight from the staggered
 * cell of the texture coordinates. Other patterns first get a label grid, filled outward from node
 * to node, so that equal texture cells that do not touch count as separate features. Groups keep
 * the order in which their features are met, and the paths inside each are reordered last.
 */
#include "cam/relief/planner/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/textures.hpp"

namespace carvolane {
namespace {

constexpr std::uint64_t kMaxLabelNodes = 1'500'000;
constexpr std::uint64_t kUnlabelled = std::numeric_limits<std::uint64_t>::max();

using FeatureKey = std::pair<std::int32_t, std::int32_t>;

// Connected areas of equal texture cell on a grid over the panel; a point's
// feature is the area of its nearest node.
struct LabelGrid {
  std::size_t columns = 0, rows = 0;
  // Node spacing, set so that the first and last nodes lie exactly on the panel edges.
  double cx = 0, cy = 0;
  std::vector<std::uint64_t> component;

  // Rounds to the nearest node and clamps, so a point on or just past the edge takes the edge
  // node. With cx 0.5 and 201 columns, x = 10.3 gives 20.6 and node 21, while x = 100.4 gives 201
  // and is held at 200.
  FeatureKey at(double x, double y) const {
    const auto index = [](double v, std::size_t n) {
      return static_cast<std::size_t>(
          std::clamp<std::int64_t>(relief_saturating_index(std::round(v)), 0, static_cast<std::int64_t>(n) - 1));
    };
    const std::size_t i = cx > 0 ? index(x / cx, columns) : 0;
    const std::size_t j = cy > 0 ? index(y / cy, rows) : 0;
    // Component numbers beyond 32 bits cannot occur under the node budget.
    return {static_cast<std::int32_t>(component[j * columns + i]), 0};
  }
};

// The spacing is at most the resolution and half the stepover, then shrinks to fit a whole number
// of intervals: width 100 with g = 0.3 needs 334 intervals, so 335 columns spaced 0.2994 apart.
Result<LabelGrid> build_label_grid(const ReliefJob& job, const ReliefTextureFrame& frame) {
  const double g = std::min(job.resolution, 0.5 * job.job_stepover);
  const std::uint64_t columns = relief_saturating_add(relief_saturating_count(std::ceil(job.width / g)), 1);
  const std::uint64_t rows = relief_saturating_add(relief_saturating_count(std::ceil(job.height / g)), 1);
  const std::uint64_t nodes = relief_saturating_mul(columns, rows);
  // Checked before the node arrays are allocated. Two nodes each way are the least that keep the
  // divisions by columns - 1 and rows - 1 valid.
  if (nodes > kMaxLabelNodes || columns < 2 || rows < 2) return fail(kReliefBudgetMessage);
  LabelGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.cx = job.width / static_cast<double>(columns - 1);
  grid.cy = job.height / static_cast<double>(rows - 1);
  std::vector<FeatureKey> cell(nodes);
  for (std::size_t n = 0; n < nodes; ++n) {
    const auto [u, v] = relief_texture_coordinates(frame, static_cast<double>(n % columns) * grid.cx,
                                                   // NOLINTNEXTLINE(bugprone-integer-division): the node's row
                                                   static_cast<double>(n / columns) * grid.cy);
    cell[n] = relief_texture_cell(job, u, v);
  }
  grid.component.assign(nodes, kUnlabelled);
  std::uint64_t next = 0;
  std::deque<std::size_t> queue;
  // Each node still unlabelled here starts a new area, and the queue spreads its number to the
  // whole area before the scan goes on.
  for (std::size_t n = 0; n < nodes; ++n) {
    if (grid.component[n] != kUnlabelled) continue;
    grid.component[n] = next;
    queue.push_back(n);
    while (!queue.empty()) {
      const std::size_t m = queue.front();
      queue.pop_front();
      const std::size_t i = m % columns, j = m / columns;
      // The label is set on queueing, not on removal, so a node enters the queue only once.
      const auto visit = [&](std::size_t o) {
        if (grid.component[o] == kUnlabelled && cell[o] == cell[m]) {
          grid.component[o] = next;
          queue.push_back(o);
        }
      };
      // The guards keep a row from running into the next: m + 1 in the last column would be the
      // first node of the row below it in memory. Diagonal neighbours are not visited, so cells
      // meeting only at a corner stay separate.
      if (i > 0) visit(m - 1);
      if (i + 1 < columns) visit(m + 1);
      if (j > 0) visit(m - columns);
      if (j + 1 < rows) visit(m + columns);
    }
    ++next;
  }
  return grid;
}

}  // namespace

Result<std::vector<std::vector<ReliefPath>>> group_paths_by_feature(std::vector<ReliefPath> paths,
                                                                    const ReliefJob& job) {
  const ReliefTextureFrame frame = relief_texture_frame(job);
  const bool cellular = job.pattern == ReliefPattern::scallop || job.pattern == ReliefPattern::seafoam;
  std::optional<LabelGrid> grid;
  if (!cellular) {
    Result<LabelGrid> built = build_label_grid(job, frame);
    if (!built) return built.failure();
    grid = std::move(built).value();
  }
  const auto feature = [&](double x, double y) -> FeatureKey {
    if (grid) return grid->at(x, y);
    const auto [u, v] = relief_texture_coordinates(frame, x, y);
    return relief_staggered_cell(frame, u, v);
  };

  std::map<FeatureKey, std::vector<ReliefPath>> groups;
  std::vector<FeatureKey> order;
  const auto close_piece = [&](FeatureKey key, ReliefPath& piece) {
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(std::move(piece));
    piece.clear();
  };
  for (const ReliefPath& path : paths) {
    // A single point has no segment, hence no midpoint to assign it by, and is dropped.
    if (path.size() < 2) continue;
    ReliefPath piece;
    FeatureKey piece_key{};
    for (std::size_t s = 1; s < path.size(); ++s) {
      const ReliefPoint& p = path[s - 1];
      const ReliefPoint& q = path[s];
      // The midpoint gives a segment one clear feature even when its ends lie on a boundary.
      // Points a, b, c, d whose segments fall on features A, A, B become the pieces {a, b, c} and
      // {c, d}.
      const FeatureKey key = feature((p.x + q.x) / 2, (p.y + q.y) / 2);
      if (!piece.empty() && key == piece_key) {
        piece.push_back(q);
        continue;
      }
      if (!piece.empty()) close_piece(piece_key, piece);
      // The group exists from the piece's first segment, so its place in the
      // order is where the feature was first met.
      if (groups.try_emplace(key).second) order.push_back(key);
      piece = {p, q};
      piece_key = key;
    }
    // The last piece is still open here, and it cannot be empty because the path has at least one
    // segment.
    close_piece(piece_key, piece);
  }
  paths.clear();

  std::vector<std::vector<ReliefPath>> result;
  result.reserve(order.size());
  // The map is sorted by key, so the first-met order has to come from the separate list.
  for (const FeatureKey& key : order) {
    std::vector<ReliefPath>& group = groups[key];
    order_paths_nearest(group);
    result.push_back(std::move(group));
  }
  return result;
}

}  // namespace carvolane
