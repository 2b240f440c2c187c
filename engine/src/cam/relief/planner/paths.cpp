#include "cam/relief/planner/paths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cam/relief/counts.hpp"
#include "cam/relief/planner/budget.hpp"
#include "common/cancellation.hpp"

namespace carvolane {

namespace {

constexpr double kRasterPointBudget = 2'000'000;

struct Clip {
  double t0 = -std::numeric_limits<double>::infinity();
  double t1 = std::numeric_limits<double>::infinity();
  bool empty = false;
};

// Narrows the line's parameter range to 0 <= base + t × dir <= extent along one axis.
void clip_axis(Clip& clip, double base, double dir, double extent) {
  if (std::abs(dir) >= 1e-12) {
    const double a = (0 - base) / dir;
    const double b = (extent - base) / dir;
    clip.t0 = std::max(clip.t0, std::min(a, b));
    clip.t1 = std::min(clip.t1, std::max(a, b));
  } else if (base < -1e-8 || base > extent + 1e-8) {
    clip.empty = true;
  }
}

}  // namespace

Result<std::vector<ReliefPath>> raster_lines(double width, double height, double angle_degrees, double line_spacing,
                                             double point_spacing) {
  const double a = angle_degrees * std::numbers::pi / 180;
  const double s = std::sin(a);
  const double c = std::cos(a);
  const auto offset = [&](double x, double y) { return y * c - x * s; };
  const double corners[] = {offset(0, 0), offset(width, 0), offset(0, height), offset(width, height)};
  const double low = *std::min_element(std::begin(corners), std::end(corners));
  const double high = *std::max_element(std::begin(corners), std::end(corners));
  const double range = high - low;

  // The estimate is judged in reals first: a tiny spacing or a NaN makes the
  // line count meaningless as an integer, and must fail, not wrap; so must a
  // NaN angle, which would leave no line count at all.
  const double quotient = relief_ceil_whole(range / line_spacing);
  if (!(quotient >= 0)) return fail(kReliefBudgetMessage);
  const double lines_real = std::max(1.0, quotient);
  const double estimate = (std::hypot(width, height) / point_spacing + 2) * (lines_real + 1);
  if (!(estimate <= kRasterPointBudget)) return fail(kReliefBudgetMessage);
  const std::uint64_t n = std::max<std::uint64_t>(1, relief_saturating_count(lines_real));

  std::vector<ReliefPath> lines;
  for (std::uint64_t k = 0; k <= n; ++k) {
    const double q = low + static_cast<double>(k) * range / static_cast<double>(n);
    const double bx = -q * s;
    const double by = q * c;
    Clip clip;
    clip_axis(clip, bx, c, width);
    clip_axis(clip, by, s, height);
    if (clip.empty || !std::isfinite(clip.t0) || !std::isfinite(clip.t1) || clip.t1 - clip.t0 < 1e-8) continue;

    const double length = clip.t1 - clip.t0;
    const std::uint64_t m =
        std::max<std::uint64_t>(1, relief_saturating_count(relief_ceil_whole(length / point_spacing)));
    ReliefPath line;
    line.reserve(m + 1);
    for (std::uint64_t j = 0; j <= m; ++j) {
      const double t = clip.t0 + static_cast<double>(j) * length / static_cast<double>(m);
      line.push_back({std::clamp(bx + t * c, 0.0, width), std::clamp(by + t * s, 0.0, height), 0.0});
    }
    if (k % 2 == 1) std::reverse(line.begin(), line.end());
    lines.push_back(std::move(line));
  }
  return lines;
}

void lift_paths_onto_surface(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid, double radius, double margin,
                             const ReliefCutter& cutter, std::size_t worker_cap) {
  parallel_for_chunks_capped(
      paths,
      [&](std::size_t, ReliefPath& path) {
        check_cancelled();
        for (ReliefPoint& p : path) p.z = relief_grid_tool_contact(grid, p.x, p.y, radius, margin, cutter);
      },
      worker_cap);
}

namespace {

struct ChordRefiner {
  const ReliefHeightGrid& grid;
  double radius;
  const ReliefCutter& cutter;
  std::uint64_t queries = 0;

  double contact(double x, double y) {
    check_cancelled();
    ++queries;
    return relief_grid_surface_contact(grid, x, y, radius, cutter);
  }

  // Appends the points strictly between a and b that keep the move from a
  // to b on or above the cutter's contact, in order.
  void refine(const ReliefPoint& a, const ReliefPoint& b, int depth, ReliefPath& out) {
    const ReliefPoint mid{(a.x + b.x) / 2, (a.y + b.y) / 2, contact((a.x + b.x) / 2, (a.y + b.y) / 2)};
    // Ends with no contact (off the panel) leave the chord as it is.
    if (!std::isfinite(mid.z) || !std::isfinite(a.z) || !std::isfinite(b.z)) return;
    // Above the chord the move would cut into the surface; below it, over a
    // hollow, it would leave its sag standing.
    if (!(std::abs(mid.z - (a.z + b.z) / 2) > kReliefChordTolerance)) return;
    if (depth > 1) refine(a, mid, depth - 1, out);
    out.push_back(mid);
    if (depth > 1) refine(mid, b, depth - 1, out);
  }
};

}  // namespace

std::uint64_t lift_paths_onto_relief(std::vector<ReliefPath>& paths, const ReliefHeightGrid& grid, double radius,
                                     const ReliefCutter& cutter, std::size_t worker_cap) {
  std::vector<std::uint64_t> queries(paths.size(), 0);
  parallel_for_chunks_capped(
      paths,
      [&](std::size_t k, ReliefPath& path) {
        ChordRefiner refiner{grid, radius, cutter};
        for (ReliefPoint& p : path) p.z = refiner.contact(p.x, p.y);
        ReliefPath refined;
        refined.reserve(path.size());
        for (std::size_t n = 0; n < path.size(); ++n) {
          if (n > 0) refiner.refine(path[n - 1], path[n], 3, refined);
          refined.push_back(path[n]);
        }
        path = std::move(refined);
        queries[k] = refiner.queries;
      },
      worker_cap);
  std::uint64_t total = 0;
  for (const std::uint64_t q : queries) total = relief_saturating_add(total, q);
  return total;
}

}  // namespace carvolane
