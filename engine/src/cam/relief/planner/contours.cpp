// Pattern contours: a distance field from the texture's low-area boundaries,
// its iso-lines, and the coverage completion; and the two general path steps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <thread>
#include <utility>

#include "cam/relief/planner/budget.hpp"
#include "cam/relief/planner/paths.hpp"
#include "cam/relief/textures.hpp"
#include "common/cancellation.hpp"
#include "parallel/parallel_map.hpp"

namespace carvolane {
namespace {

// These limits count work, not time: kMaxLevelWork bounds levels times grid nodes,
// kMaxCoverageWork the nodes in the boxes around all drawn segments, and kMaxSimplifyWork the
// distances measured over all paths of one call.
constexpr std::uint64_t kMaxLevelWork = 60'000'000;
constexpr std::uint64_t kMaxPoints = 2'000'000;
constexpr std::uint64_t kMaxCoverageWork = 60'000'000;
constexpr std::uint64_t kMaxSimplifyWork = 60'000'000;
constexpr double kFieldUnit = 1'000'000;  // field units per mm
constexpr double kLevelShare = 0.65;
constexpr double kCoverShare = 0.35;
// The fourth check is the last that can succeed, so at most three rounds of added lines count.
constexpr int kCoverageChecks = 4;
constexpr double kDegenerate = 1e-18;
constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kCoverageMessage =
    "Contour coverage could not be completed within the planning budget. Increase feature size or stepover.";

struct P2 {
  double x, y;
};

// Clamping t keeps the nearest point on the segment, so past an end the distance is to that end.
// When a and b practically coincide, the distance to a is taken and nothing is divided by zero;
// closed paths in simplify_and_resample_paths rely on this.
double segment_distance(P2 p, P2 a, P2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 <= kDegenerate) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Appends a, exclusive, to b in max(1, ceil(|b - a| / spacing)) equal steps.
void append_steps(ReliefPath& path, P2 a, P2 b, double spacing) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  // A length of 2.5 at spacing 1 gives three steps of 0.83. A zero length still gives one step, so
  // b is appended even where it repeats a.
  const std::uint64_t n = std::max<std::uint64_t>(1, relief_saturating_count(std::ceil(length / spacing)));
  for (std::uint64_t s = 1; s <= n; ++s) {
    const double t = static_cast<double>(s) / static_cast<double>(n);
    path.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0});
  }
}

std::uint64_t point_count(const std::vector<ReliefPath>& paths) {
  std::uint64_t n = 0;
  for (const ReliefPath& p : paths) n = relief_saturating_add(n, p.size());
  return n;
}

// The result is at least 1 even for a cap of 0, since the batch loop advances by it.
std::size_t batch_width(std::size_t cap) {
  return std::max<std::size_t>(1, std::min<std::size_t>({available_parallelism(), MAX_WORKERS, cap}));
}

}  // namespace

// Marching triangles: every grid cell is split along a diagonal, a triangle the level passes
// through joins the crossings on two of its edges, and the joined vertices are walked into
// polylines with Z 0. A closed line repeats its first point at the end; one that runs off the grid
// stays open. Fewer than two rows or columns, or too few values, give an empty list and not a
// failure.
Result<std::vector<ReliefPath>> trace_iso_contours(const std::vector<double>& values, std::size_t columns,
                                                   std::size_t rows, double cx, double cy, double offset,
                                                   double point_spacing, double level) {
  std::vector<ReliefPath> paths;
  if (columns < 2 || rows < 2 || values.size() < columns * rows) return paths;
  // An edge's vertex is looked up by where the edge lies in the row of cells
  // being visited: its horizontals below and above, its verticals and each
  // cell's diagonal. An edge is only ever met again in the same or the next
  // row of cells, so two rows of indices stand in for a map over the grid,
  // and vertices are still numbered in the order their edges are first met.
  constexpr std::uint32_t kNoVertex = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> lower(columns - 1, kNoVertex), upper(columns - 1, kNoVertex), sides(columns, kNoVertex);
  std::vector<P2> vertices;
  // Every edge lies in at most two triangles, so a vertex has at most two
  // neighbours, kept in the order they were joined.
  struct Neighbours {
    std::uint32_t at[2];
    std::uint8_t count = 0;
  };
  std::vector<Neighbours> neighbours;
  bool too_many = false;
  const auto position = [&](std::size_t n) {
    // NOLINTNEXTLINE(bugprone-integer-division): the node's row, a whole number
    return P2{static_cast<double>(n % columns) * cx + offset, static_cast<double>(n / columns) * cy + offset};
  };
  const auto crossing = [&](std::size_t a, std::size_t b, std::uint32_t& slot) -> std::uint32_t {
    // A value equal to the level counts as above it. The ends of a crossed edge therefore always
    // differ and the division below cannot be by zero: values 0 and 4 at level 1 put the vertex a
    // quarter of the way along.
    if ((values[a] < level) == (values[b] < level)) return kNoVertex;
    if (slot == kNoVertex) {
      // Every vertex ends up in a path of at least one point of its own, so
      // past the point budget the call fails whatever comes; failing here
      // keeps the vertices themselves within it.
      if (vertices.size() >= kMaxPoints) {
        too_many = true;
        return kNoVertex;
      }
      slot = static_cast<std::uint32_t>(vertices.size());
      const double t = (level - values[a]) / (values[b] - values[a]);
      const P2 pa = position(a), pb = position(b);
      vertices.push_back({pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y)});
      neighbours.emplace_back();
    }
    return slot;
  };
  const auto join = [&](std::uint32_t v, std::uint32_t w) {
    Neighbours& n = neighbours[v];
    if (n.count < 2) n.at[n.count++] = w;
  };
  // Edges in the order (a, b), (b, c), (c, a) of the triangle (a, b, c).
  const auto triangle = [&](std::size_t a, std::size_t b, std::size_t c, std::uint32_t& ab, std::uint32_t& bc,
                            std::uint32_t& ca) {
    std::uint32_t found[2];
    int count = 0;
    for (const std::uint32_t v : {crossing(a, b, ab), crossing(b, c, bc), crossing(c, a, ca)}) {
      if (v == kNoVertex) continue;
      if (count < 2) found[count] = v;
      ++count;
    }
    // Three corners on two sides of a level give no crossing or two. A single one can only appear
    // once the vertex budget has run out, and then the whole call fails anyway.
    if (count != 2) return;
    join(found[0], found[1]);
    join(found[1], found[0]);
  };
  for (std::size_t j = 0; j + 1 < rows && !too_many; ++j) {
    for (std::size_t i = 0; i + 1 < columns; ++i) {
      const std::size_t m = j * columns + i;
      std::uint32_t diagonal = kNoVertex;
      // Both triangles use the slot of the diagonal from m to m + columns + 1, so they meet in one
      // vertex. In the same way sides[i + 1] becomes the left edge of the next cell.
      triangle(m, m + 1, m + columns + 1, lower[i], sides[i + 1], diagonal);
      triangle(m, m + columns + 1, m + columns, diagonal, upper[i], sides[i]);
    }
    // The top edges of this row are the bottom edges of the next. The other two arrays must be
    // emptied, or the next row would pick up vertices of edges already left behind.
    std::swap(lower, upper);
    std::fill(upper.begin(), upper.end(), kNoVertex);
    std::fill(sides.begin(), sides.end(), kNoVertex);
  }
  if (too_many) return fail(kReliefBudgetMessage);

  std::vector<std::size_t> starts;
  starts.reserve(vertices.size());
  // Vertices with one neighbour are the ends of open lines and go first, because a walk begun in
  // the middle of an open line would split it in two. What is still unvisited after them lies on
  // closed loops.
  for (std::size_t v = 0; v < vertices.size(); ++v)
    if (neighbours[v].count == 1) starts.push_back(v);
  for (std::size_t v = 0; v < vertices.size(); ++v)
    if (neighbours[v].count != 1) starts.push_back(v);
  std::vector<bool> visited(vertices.size(), false);
  std::uint64_t points = 0;
  for (const std::size_t start : starts) {
    if (visited[start]) continue;
    std::vector<std::size_t> chain{start};
    visited[start] = true;
    std::size_t previous = std::numeric_limits<std::size_t>::max();
    std::size_t current = start;
    for (;;) {
      std::optional<std::size_t> next;
      const Neighbours& around = neighbours[current];
      for (std::uint8_t k = 0; k < around.count; ++k) {
        const std::size_t n = around.at[k];
        // The start may be entered again although it is visited, which closes a loop. Excluding
        // the previous vertex keeps the second vertex of a chain from turning straight back and
        // closing it too early.
        if (n != previous && (n == start || !visited[n])) {
          next = n;
          break;
        }
      }
      if (!next) break;
      visited[*next] = true;
      chain.push_back(*next);
      previous = current;
      current = *next;
      if (*next == start) break;
    }
    if (chain.size() < 2) continue;
    ReliefPath path{{vertices[chain[0]].x, vertices[chain[0]].y, 0}};
    for (std::size_t k = 1; k < chain.size(); ++k)
      append_steps(path, vertices[chain[k - 1]], vertices[chain[k]], point_spacing);
    points = relief_saturating_add(points, path.size());
    paths.push_back(std::move(path));
    if (points > kMaxPoints) return fail(kReliefBudgetMessage);
  }
  return paths;
}

// Maps the distance of each grid node from the panel edge or the nearest height boundary, traces
// lines at evenly spaced distances, adds the panel outline, and then puts lines around whatever is
// still uncovered. The paths come back with Z 0, neither simplified nor put in cutting order.
Result<std::vector<ReliefPath>> plan_pattern_contours(const ReliefJob& job, double point_spacing,
                                                      std::size_t worker_cap) {
  const double W = job.width, H = job.height;
  // With cells of at most an eighth of the stepover, the gap between two lines spans at least 5.2
  // cells and the coverage radius at least 2.8.
  const double h = std::min(job.resolution, 0.125 * job.job_stepover);
  const std::uint64_t columns64 = relief_saturating_add(relief_saturating_count(std::ceil(W / h)), 1);
  const std::uint64_t rows64 = relief_saturating_add(relief_saturating_count(std::ceil(H / h)), 1);
  // Arrays of this many entries are indexed by j * columns + i below, so relief_pattern_grid_nodes
  // has to agree with the two counts above, cell size and rounding included.
  const std::uint64_t nodes64 = relief_pattern_grid_nodes(W, H, job.resolution, job.job_stepover);
  if (nodes64 > kReliefPatternGridMaxNodes || columns64 < 2 || rows64 < 2) return fail(kReliefBudgetMessage);
  const std::size_t columns = columns64, rows = rows64, nodes = nodes64;
  // Cells shrink to fit, so that the last node lies on the panel edge: 100 mm at h = 0.3 gives 335
  // columns, 100 / 334 = 0.2994 apart.
  const double cx = W / static_cast<double>(columns - 1), cy = H / static_cast<double>(rows - 1);

  const ReliefTextureFrame frame = relief_texture_frame(job);
  std::vector<double> heights(nodes);
  parallel_for_chunks_capped(
      heights,
      [&](std::size_t n, double& z) {
        check_cancelled();
        // NOLINTNEXTLINE(bugprone-integer-division): the node's row, a whole number
        z = relief_surface_height(frame, static_cast<double>(n % columns) * cx, static_cast<double>(n / columns) * cy);
      },
      worker_cap);

  const auto [low_it, high_it] = std::minmax_element(heights.begin(), heights.end());
  const double low = *low_it, high = *high_it;
  const double k = job.pattern == ReliefPattern::scallop ? 0.8 : 0.45;
  // With heights from -10 to 0 the boundary lies at -4.5, or at -8 for scallops. If the sampled
  // heights are practically equal there is no range to divide, and the job's depth is used
  // instead.
  const double threshold = high - low > 1e-6 ? high - (high - low) * k : -job.depth * k;

  std::vector<std::uint64_t> distance(nodes, kUnreached);
  using Entry = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < columns; ++i) {
      const std::size_t n = j * columns + i;
      const bool below = heights[n] < threshold;
      // The rim tests come first so that n + 1 and n + columns stay inside the grid. As the whole
      // rim is seeded, the search below reaches every node even when no height crosses the
      // threshold.
      const bool seed = i == 0 || j == 0 || i + 1 == columns || j + 1 == rows ||
                        below != (heights[n + 1] < threshold) || below != (heights[n + columns] < threshold);
      if (seed) {
        distance[n] = 0;
        heap.push({0, n});
      }
    }
  }
  std::uint64_t step_cost[3][3];
  // Whole-number costs add up exactly, so routes of the same steps give equal distances in
  // whatever order they are taken. With 0.25 mm cells a straight step costs 250000 and a diagonal
  // one 353553.
  for (int di = 0; di < 3; ++di)
    for (int dj = 0; dj < 3; ++dj)
      step_cost[di][dj] = relief_saturating_count(std::round(std::hypot(di * cx, dj * cy) * kFieldUnit));
  // Dijkstra's search from all seeds at once, over eight neighbours. An improved node is pushed
  // again and its older entry stays in the heap, to be dropped when it surfaces.
  while (!heap.empty()) {
    check_cancelled();
    const auto [d, n] = heap.top();
    heap.pop();
    if (d != distance[n]) continue;  // a stale entry
    const std::int64_t i = static_cast<std::int64_t>(n % columns), j = static_cast<std::int64_t>(n / columns);
    for (int dj = -1; dj <= 1; ++dj) {
      for (int di = -1; di <= 1; ++di) {
        if (di == 0 && dj == 0) continue;
        const std::int64_t ni = i + di, nj = j + dj;
        if (ni < 0 || nj < 0 || ni >= static_cast<std::int64_t>(columns) || nj >= static_cast<std::int64_t>(rows))
          continue;
        const std::size_t m = static_cast<std::size_t>(nj) * columns + static_cast<std::size_t>(ni);
        const std::uint64_t nd = relief_saturating_add(d, step_cost[std::abs(di)][std::abs(dj)]);
        if (nd < distance[m]) {
          distance[m] = nd;
          heap.push({nd, m});
        }
      }
    }
  }

  std::uint64_t largest = 0;
  for (const std::uint64_t d : distance)
    if (d != kUnreached) largest = std::max(largest, d);
  const double spacing = kLevelShare * job.job_stepover;
  // At stepover 1 the spacing is 0.65, and a largest distance of 2 mm gives ceil(3.08) = 4 levels.
  const std::uint64_t levels = relief_saturating_count(std::ceil(static_cast<double>(largest) / kFieldUnit / spacing));
  if (relief_saturating_mul(levels, nodes) > kMaxLevelWork) return fail(kReliefBudgetMessage);
  const std::vector<double> field(distance.begin(), distance.end());

  std::vector<ReliefPath> result;
  const std::size_t width = batch_width(worker_cap);
  for (std::uint64_t first = 0; first < levels; first += width) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(width, levels - first));
    std::vector<std::optional<Result<std::vector<ReliefPath>>>> slots(count);
    const auto trace = [&](std::size_t s) {
      // The half step keeps the first line off the seeds, where the distance is 0, and leaves one
      // full spacing between the lines on either side of a boundary. Spacing 0.65 gives 0.325,
      // 0.975, 1.625 and so on; a last level above the largest distance traces nothing.
      const double level = (static_cast<double>(first + s) + 0.5) * spacing * kFieldUnit;
      slots[s].emplace(trace_iso_contours(field, columns, rows, cx, cy, 0, point_spacing, level));
    };
    if (count == 1 || width == 1) {
      for (std::size_t s = 0; s < count; ++s) trace(s);
    } else {
      // The threads join when this block ends, which must be before the slots are read. Each
      // thread fills only its own slot and the slots are gathered in level order, so the order of
      // the paths does not depend on the number of workers.
      std::vector<std::jthread> workers;
      workers.reserve(count);
      for (std::size_t s = 0; s < count; ++s) workers.emplace_back(trace, s);
    }
    for (auto& slot : slots) {
      if (!*slot) return slot->failure();
      for (ReliefPath& path : slot->value()) result.push_back(std::move(path));
    }
    if (point_count(result) > kMaxPoints) return fail(kReliefBudgetMessage);
  }

  // The closed outline runs along the rim itself, where no level lies because the distance there
  // is 0.
  result.push_back({{0, 0, 0}, {W, 0, 0}, {W, H, 0}, {0, H, 0}, {0, 0, 0}});

  const double R = kCoverShare * job.job_stepover;
  std::vector<std::uint8_t> covered(nodes, 0);
  std::uint64_t work = 0;
  std::size_t marked = 0;
  for (int attempt = 0;; ++attempt) {
    if (attempt >= kCoverageChecks) return fail(kCoverageMessage);
    // The index marked outlives the rounds: each round draws only the paths added since the last
    // one, and covered keeps the earlier marks.
    for (; marked < result.size(); ++marked) {
      const ReliefPath& path = result[marked];
      for (std::size_t s = 1; s < path.size(); ++s) {
        check_cancelled();
        const P2 a{path[s - 1].x, path[s - 1].y}, b{path[s].x, path[s].y};
        const auto clamp_index = [](double v, std::size_t n) {
          return static_cast<std::size_t>(
              std::clamp<std::int64_t>(relief_saturating_index(v), 0, static_cast<std::int64_t>(n) - 1));
        };
        // Only nodes in the segment's bounding box, widened by R and cut to the grid, can lie
        // within R of it. The box is charged to the budget before it is scanned.
        const std::size_t i0 = clamp_index(std::floor((std::min(a.x, b.x) - R) / cx), columns);
        const std::size_t i1 = clamp_index(std::ceil((std::max(a.x, b.x) + R) / cx), columns);
        const std::size_t j0 = clamp_index(std::floor((std::min(a.y, b.y) - R) / cy), rows);
        const std::size_t j1 = clamp_index(std::ceil((std::max(a.y, b.y) + R) / cy), rows);
        work = relief_saturating_add(work, relief_saturating_mul(i1 - i0 + 1, j1 - j0 + 1));
        if (work > kMaxCoverageWork) return fail(kReliefBudgetMessage);
        for (std::size_t j = j0; j <= j1; ++j) {
          for (std::size_t i = i0; i <= i1; ++i) {
            std::uint8_t& c = covered[j * columns + i];
            if (!c && segment_distance({static_cast<double>(i) * cx, static_cast<double>(j) * cy}, a, b) <= R) c = 1;
          }
        }
      }
    }
    if (std::all_of(covered.begin(), covered.end(), [](std::uint8_t c) { return c != 0; })) return result;
    // Uncovered nodes become 1 and covered ones 0, so level 0.5 runs midway between them. That is
    // at most a sixteenth of the stepover from the gap's outer nodes, well within R, so each round
    // covers at least the border of a gap.
    std::vector<double> gaps(nodes);
    for (std::size_t n = 0; n < nodes; ++n) gaps[n] = covered[n] ? 0.0 : 1.0;
    Result<std::vector<ReliefPath>> more = trace_iso_contours(gaps, columns, rows, cx, cy, 0, point_spacing, 0.5);
    if (!more) return more.failure();
    for (ReliefPath& path : more.value()) result.push_back(std::move(path));
    if (point_count(result) > kMaxPoints) return fail(kReliefBudgetMessage);
  }
}

// Drops points that lie within a twentieth of the spacing of a straight chord (Douglas-Peucker,
// with a stack in place of recursion), refills the remaining stretches evenly, and orders the
// paths. Every Z is reset to 0. Paths are rewritten one at a time, so after a failure the list is
// partly changed and the caller should not use it.
Status simplify_and_resample_paths(std::vector<ReliefPath>& paths, double point_spacing) {
  const double tolerance = 0.05 * point_spacing;
  std::uint64_t work = 0;
  for (ReliefPath& path : paths) {
    if (path.size() < 2) {
      for (ReliefPoint& p : path) p.z = 0;
      continue;
    }
    std::vector<bool> keep(path.size(), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, path.size() - 1}};
    while (!spans.empty()) {
      const auto [a, e] = spans.back();
      spans.pop_back();
      if (e <= a + 1) continue;
      double farthest = -1;
      std::size_t at = a;
      for (std::size_t k = a + 1; k < e; ++k) {
        if (++work > kMaxSimplifyWork) return fail(kReliefBudgetMessage);
        // On a closed path the first chord has no length, so this is the distance from the start
        // point, and the loop is split at its far side instead of collapsing.
        const double d = segment_distance({path[k].x, path[k].y}, {path[a].x, path[a].y}, {path[e].x, path[e].y});
        if (d > farthest) farthest = d, at = k;
      }
      // At spacing 1 a point 0.04 off the chord goes with all others of its span, while one 0.06
      // off is kept and both halves are examined again.
      if (farthest > tolerance) {
        keep[at] = true;
        spans.emplace_back(at, e);
        spans.emplace_back(a, at);
      }
    }
    ReliefPath rebuilt{{path[0].x, path[0].y, 0}};
    P2 last{path[0].x, path[0].y};
    for (std::size_t k = 1; k < path.size(); ++k) {
      if (!keep[k]) continue;
      const P2 next{path[k].x, path[k].y};
      append_steps(rebuilt, last, next, point_spacing);
      last = next;
    }
    path = std::move(rebuilt);
  }
  order_paths_nearest(paths);
  return ok_status();
}

// Greedy ordering: from the end of the last path, go to the nearest path end and reverse that path
// if its last point is the nearer. The first path, if it has points, keeps its place and
// direction, being at distance 0 from the starting position.
void order_paths_nearest(std::vector<ReliefPath>& paths) {
  constexpr std::size_t kWindow = 512;
  if (paths.empty()) return;
  const auto first_point = [&]() -> std::optional<P2> {
    if (paths[0].empty()) return std::nullopt;
    return P2{paths[0].front().x, paths[0].front().y};
  };
  std::optional<P2> here = first_point();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (here) {
      double best = std::numeric_limits<double>::infinity();
      std::size_t chosen = i;
      bool reverse = false;
      // Looking at no more than 512 paths ahead keeps the cost proportional to the number of
      // paths, at the price of missing a nearer one further down the list.
      const std::size_t end = std::min(paths.size(), i + kWindow);
      for (std::size_t k = i; k < end; ++k) {
        if (paths[k].empty()) continue;
        const double to_first = std::hypot(paths[k].front().x - here->x, paths[k].front().y - here->y);
        if (to_first < best) best = to_first, chosen = k, reverse = false;
        // The strict comparison leaves closed and single-point paths unreversed, as both their
        // ends are equally far.
        const double to_last = std::hypot(paths[k].back().x - here->x, paths[k].back().y - here->y);
        if (to_last < best) best = to_last, chosen = k, reverse = paths[k].size() > 1;
      }
      std::swap(paths[i], paths[chosen]);
      if (reverse) std::reverse(paths[i].begin(), paths[i].end());
    }
    // An empty path leaves the position as it was. If the list starts with empty paths, there is
    // no position yet, and they stay in place until the first path with points sets one.
    if (!paths[i].empty()) here = P2{paths[i].back().x, paths[i].back().y};
  }
}

}  // namespace carvolane
