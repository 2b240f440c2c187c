#include "cam/relief/planner.hpp"

#include <algorithm>
#include <cmath>

#include "cam/relief/counts.hpp"
#include "common/cancellation.hpp"

namespace carvolane {

namespace {

// How far along the path an entry may ramp: a full ramp for one level, and
// the point spacing more so that the run ends beyond it.
constexpr double kEntryRampSlope = 0.352;

// One path in one walking direction, each point at its target.
class Walk {
 public:
  Walk(const ReliefPath& path, bool backwards, double floor, double allowance, bool clamp)
      : path_(path), backwards_(backwards), floor_(floor), allowance_(allowance), clamp_(clamp) {}

  std::size_t size() const { return path_.size(); }
  ReliefPoint at(std::size_t m) const {
    const ReliefPoint& v = path_[backwards_ ? path_.size() - 1 - m : m];
    return {v.x, v.y, clamp_ ? std::max(floor_, std::min(v.z + allowance_, 0.0)) : v.z};
  }
  // The points from m on, until their XY length from point m reaches `length`.
  std::vector<ReliefPoint> run_from(std::size_t m, double length) const {
    std::vector<ReliefPoint> run{at(m)};
    double walked = 0;
    for (std::size_t n = m + 1; n < size() && walked < length; ++n) {
      const ReliefPoint p = at(n);
      walked += std::hypot(p.x - run.back().x, p.y - run.back().y);
      run.push_back(p);
    }
    return run;
  }

 private:
  const ReliefPath& path_;
  bool backwards_;
  double floor_;
  double allowance_;
  bool clamp_;
};

struct PassContext {
  ReliefPathWriter& writer;
  ReliefStock& stock;
  double radius;
  double point_spacing;
};

// Cuts the pair (a, b) at their targets: a link and entry first when the cut
// does not continue the previous one.
Status cut_pair(PassContext& pass, const Walk& walk, std::size_t m, bool continuing) {
  const ReliefPoint a = walk.at(m);
  const ReliefPoint b = walk.at(m + 1);
  const ReliefPoint a_cut{a.x, a.y, a.z + kReliefCutLift};
  if (!continuing) {
    const std::vector<ReliefPoint> run =
        walk.run_from(m + 1, pass.writer.pass_depth() / kEntryRampSlope + pass.point_spacing);
    if (Status linked = pass.writer.link_to(a, run, pass.stock, pass.radius, pass.point_spacing); !linked) {
      return linked;
    }
    if (Status cut = pass.stock.cut_segment(a_cut, a_cut, pass.radius); !cut) return cut;
  }
  if (Status fed = pass.writer.feed_to(b); !fed) return fed;
  return pass.stock.cut_segment(a_cut, {b.x, b.y, b.z + kReliefCutLift}, pass.radius);
}

// Cuts a walk pair by pair. A pair that skip(m) says needs no cut (or the
// failure it met) breaks the cut, so the next pair links in anew.
template <class Progress, class Skip>
Status cut_walk(PassContext& pass, const Walk& walk, const Progress& progress, const Skip& skip) {
  bool continuing = false;
  for (std::size_t m = 0; m + 1 < walk.size(); ++m) {
    check_cancelled();
    progress();
    const Result<bool> skipped = skip(m);
    if (!skipped) return skipped.failure();
    if (*skipped) {
      continuing = false;
      continue;
    }
    if (Status cut = cut_pair(pass, walk, m, continuing); !cut) return cut;
    continuing = true;
  }
  return ok_status();
}

}  // namespace

Status cut_paths_in_levels(const std::vector<ReliefPath>& paths, double allowance, double depth,
                           ReliefPathWriter& writer, ReliefStock& stock, double radius, double point_spacing) {
  const double pass_depth = writer.pass_depth();
  const std::uint64_t levels = relief_level_count(depth, pass_depth);
  // The planners refuse this before they build anything; the check here
  // keeps a stray tiny pass depth from looping over levels that skip for free.
  if (levels > kReliefMaxLevels) return fail(kReliefTooManyLevels);
  PassContext pass{writer, stock, radius, point_spacing};
  for (std::uint64_t k = 0; k < levels; ++k) {
    const ReliefLevel level = relief_level(k, levels, depth, pass_depth);
    const bool backwards = k % 2 == 1;
    for (std::size_t n = 0; n < paths.size(); ++n) {
      const Walk walk(paths[backwards ? paths.size() - 1 - n : n], backwards, level.floor, allowance, true);
      const auto progress = [&] { report_progress(k * paths.size() + n, levels * paths.size()); };
      // Above the level's top the earlier levels have cut already.
      const auto skip = [&](std::size_t m) -> Result<bool> {
        const double ta = walk.at(m).z, tb = walk.at(m + 1).z;
        if (k > 0 && ta >= level.top && tb >= level.top) return true;
        return stock.is_clear_at(walk.at(m), radius, point_spacing, std::min(ta, tb));
      };
      if (Status cut = cut_walk(pass, walk, progress, skip); !cut) return cut;
    }
  }
  return ok_status();
}

Status cut_paths_at_surface(const std::vector<ReliefPath>& paths, ReliefPathWriter& writer, ReliefStock& stock,
                            double radius, double point_spacing, bool skip_stock_check) {
  PassContext pass{writer, stock, radius, point_spacing};
  for (std::size_t n = 0; n < paths.size(); ++n) {
    const ReliefPath& path = paths[n];
    const Walk walk(path, false, 0, 0, false);
    const auto progress = [&] { report_progress(n, paths.size()); };
    const auto skip = [&](std::size_t m) -> Result<bool> {
      if (skip_stock_check) return false;
      return stock.is_clear_at(path[m], radius, point_spacing, std::min(path[m].z, path[m + 1].z));
    };
    if (Status cut = cut_walk(pass, walk, progress, skip); !cut) return cut;
  }
  return ok_status();
}

}  // namespace carvolane
