// The finish a new user gets: the default 150 mm scallop panel, the default
// 6.35 mm ball rougher, and the recommendation of each quality applied as the
// recommendation dialog applies it (parallel finishing), for the default ball
// finisher, the catalogue's 0.25 mm tapered tip and a flat end of the ball's
// size at the ball's values. What the finish leaves is measured on the
// cutters' own sweep against the texture's heights, not the planner's grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cam/relief/generate.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/planner/plan.hpp"
#include "cam/relief/recommendations.hpp"
#include "cam/relief/schema.hpp"
#include "carved_panel.hpp"

namespace carvolane {
namespace {

// A new relief job as the application sets it up: the catalogue's 6.35 mm
// ball nose roughing at 0.375 of it, 1.5 mm a level on 19 mm stock.
GeneratorSettings default_job() {
  GeneratorSettings s;
  s.tool.name = "6.35 mm ball nose";
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = 6.35;
  s.tool.shaftDiameter = 6.35;
  s.tool.maxCutDiameter = 6.35;
  s.tool.fluteLength = 19.05;
  s.tool.feedRate = 889;
  s.tool.plungeRate = 304.8;
  s.tool.spindleSpeed = 12000;
  s.tool.spindleDelay = 2;
  s.tool.stepover = 2.381;
  s.material.width = s.material.height = 150;
  s.material.thickness = 19;
  s.material.safeZ = 5;
  s.maxDepthPerPass = 1.5;
  s.pocketStepover = 1.5;
  return s;
}

struct Finisher {
  const char* name;
  FinishingSpec spec;
  bool flat = false;  // cut with a flat end at the ball's recommendation
};

FinishingSpec ball_finisher() {
  FinishingSpec f;
  f.diameter = 6.35, f.shank_diameter = 6.35, f.tip_radius = 3.175, f.flute_length = 19.05;
  f.feed_rate = 889, f.plunge_rate = 304.8, f.spindle_speed = 12000, f.spindle_delay = 2;
  f.stepover = 0.982, f.pass_depth = 1.5, f.allowance = 0;
  return f;
}

// The catalogue's tapered ball as the finishing tool card puts it in: a
// 0.25 mm tip radius, 5.2 degrees a side, on a 6 mm shank with 30.5 mm of
// flutes, at its preset's stepover and the job's pass depth.
FinishingSpec tapered_finisher() {
  FinishingSpec f;
  f.diameter = 6, f.shank_diameter = 6, f.taper_angle = 5.2, f.tip_radius = 0.25, f.flute_length = 30.5;
  f.feed_rate = 640.08, f.plunge_rate = 213.36, f.spindle_speed = 18000, f.spindle_delay = 2;
  f.stepover = 0.05, f.pass_depth = 1.5, f.allowance = 0;
  return f;
}

constexpr double kSpacing = 0.05;

// The square measured, from (from, from): the middle of the panel, the
// texture there away from the border's flat.
struct Window {
  double from, size;
};

struct Measured {
  double mean = 0, p95 = 0, deepest = 0;
  bool ideal = false;  // the ideal raster was carved too
  double ideal_mean = 0, ideal_p95 = 0;
  std::size_t roughing_moves = 0, finishing_moves = 0;
  double seconds = 0;
};

struct BothOperations {
  GeneratorSettings roughing, finishing;
  std::vector<ReliefPlannedOperation> planned;
};

// Both operations planned as generation plans them, with a flat end in place
// of the finisher when `flat`.
Result<BothOperations> plan_both(const ReliefSpec& spec, const GeneratorSettings& settings,
                                 const FinishingSpec& finishing, bool flat) {
  BothOperations out;
  out.roughing = relief_roughing_settings(settings, finishing);
  out.finishing = relief_finishing_settings(settings, finishing);
  if (flat) {
    out.finishing.tool.toolType = ToolType::flat;
    out.finishing.tool.name = "Finishing flat";
  }
  ReliefSpec roughing_spec = spec;
  roughing_spec.strategy = ReliefStrategy::parallel;
  const Result<ReliefJob> roughing_job = validate_relief_job(roughing_spec, out.roughing, true);
  if (!roughing_job) return roughing_job.failure();
  // A flat end passes the job checks only as a roughing tool; the planner
  // takes it as the finisher all the same.
  const Result<ReliefJob> finishing_job = validate_relief_job(spec, out.finishing, flat);
  if (!finishing_job) return finishing_job.failure();
  Result<std::vector<ReliefPlannedOperation>> planned =
      plan_relief_operations(*roughing_job, out.roughing, *finishing_job, out.finishing);
  if (!planned) return planned.failure();
  out.planned = std::move(*planned);
  return out;
}

// The ideal raster of `cutter` at `stepover` over the window: the cutter
// dropped exactly onto the texture's own heights every 0.05 mm, along lines
// along X at the stepover from the panel's edge, as a list of feed moves.
std::vector<Move> ideal_raster(const ReliefSpec& spec, const Window& window, const ReliefCutter& cutter, double radius,
                               double stepover, std::size_t workers) {
  const double margin = radius + kSpacing;
  const double from = window.from - margin, size = window.size + 2 * margin;
  const testing_support::CarvedPanel field(spec, kSpacing, from, from, size, size);
  const ReliefCutterProfile profile(cutter, radius);
  const auto reach = static_cast<std::ptrdiff_t>(std::ceil(radius / kSpacing));
  std::vector<double> ys;
  for (double y = std::ceil((window.from - radius) / stepover) * stepover; y <= window.from + window.size + radius;
       y += stepover) {
    ys.push_back(y);
  }
  const std::size_t along = static_cast<std::size_t>(std::floor((2 * radius + window.size) / kSpacing)) + 1;
  std::vector<Move> moves(ys.size() * (along + 1));
  const auto line = [&](std::size_t l) {
    const double y = ys[l];
    moves[l * (along + 1)] = Move::rapid(window.from - radius, y);
    for (std::size_t k = 0; k < along; ++k) {
      const double x = window.from - radius + static_cast<double>(k) * kSpacing;
      const auto cj = static_cast<std::ptrdiff_t>(std::lround((x - field.x0) / kSpacing));
      const auto ci = static_cast<std::ptrdiff_t>(std::lround((y - field.y0) / kSpacing));
      double top = -1e9;
      for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, ci - reach);
           i <= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(field.rows) - 1, ci + reach); ++i) {
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, cj - reach);
             j <= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(field.columns) - 1, cj + reach); ++j) {
          const double d = std::hypot(field.px(j) - x, field.py(i) - y);
          if (d <= radius) {
            top =
                std::max(top, field.surface[static_cast<std::size_t>(i) * field.columns + static_cast<std::size_t>(j)] -
                                  profile(d));
          }
        }
      }
      moves[l * (along + 1) + 1 + k] = Move::linear(x, y, std::min(top, 0.0), 1000);
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::size_t l = w; l < ys.size(); l += workers) line(l);
    });
  }
  threads.clear();
  return moves;
}

// Both operations carved on a 0.05 mm field over the window, the cutter
// placed every 0.05 mm along each move, and beside them, when asked, the
// ideal raster of the finisher at the same stepover.
Result<Measured> carve(const ReliefSpec& spec, const Window& window, const GeneratorSettings& settings,
                       const FinishingSpec& finishing, bool flat, bool with_ideal) {
  const auto started = std::chrono::steady_clock::now();
  const Result<BothOperations> both = plan_both(spec, settings, finishing, flat);
  if (!both) return both.failure();
  const GeneratorSettings& roughing = both->roughing;
  const GeneratorSettings& finishing_settings = both->finishing;
  const std::vector<ReliefPlannedOperation>& planned = both->planned;

  const std::size_t workers = std::clamp<std::size_t>(available_parallelism(), 1, 8);
  const ReliefCutter finisher = relief_cutter_for(finishing_settings.tool).value();
  const double radius = finishing_settings.tool.diameter / 2;
  testing_support::CarvedPanel panel(spec, kSpacing, window.from, window.from, window.size, window.size);
  panel.cut(planned.at(0).moves, relief_cutter_for(roughing.tool).value(), roughing.tool.diameter / 2, kSpacing,
            workers);
  panel.cut(planned.at(1).moves, finisher, radius, kSpacing, workers);
  const testing_support::CarvedPanel::Left left = panel.left();
  Measured m;
  m.mean = left.mean;
  m.p95 = left.p95;
  m.deepest = panel.deepest_below(0);
  m.roughing_moves = planned.at(0).moves.size();
  m.finishing_moves = planned.at(1).moves.size();

  if (!with_ideal) {
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return m;
  }
  // The ideal raster's cutter reaches only as far as it cuts: a tapered
  // bit's cone stands clear of the surface a little way out from its tip.
  double reach = radius;
  if (finisher.kind == ReliefCutter::Kind::tapered_ball) {
    const ReliefCutterProfile profile(finisher, radius);
    for (double d = 0; d < radius; d += kSpacing / 4) {
      if (profile(d) > spec.depth + 1) {
        reach = d;
        break;
      }
    }
  }
  testing_support::CarvedPanel ideal(spec, kSpacing, window.from, window.from, window.size, window.size);
  ideal.cut(ideal_raster(spec, window, finisher, reach, finishing_settings.pocketStepover, workers), finisher, reach,
            kSpacing, workers);
  const testing_support::CarvedPanel::Left best = ideal.left();
  m.ideal = true;
  m.ideal_mean = best.mean;
  m.ideal_p95 = best.p95;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return m;
}

// Within the scallop the recommendation promises plus 0.01 mm on average and
// twice that at the 95th percentile, for every quality; nothing cut into the
// surface. A flat end leaves no scallop between lines but a step of its
// stepover times the slope across them, which no raster of it avoids: it is
// held to its ideal raster (the small panel's rule) where that stands above
// the ball's promise. Planned on a 60 mm panel of the texture and measured
// on a 10 mm square in its middle: a finish is cut line by line, so a smaller
// panel shows what it leaves as well; the whole table is asked for on the
// default 150 mm panel.
TEST(ReliefDefaultPanelFinish, TheRecommendedFinishStandsWithinItsScallop) {
  ReliefSpec spec = read_relief_spec_json(*relief_default_definition("scallop")).value();
  const Finisher finishers[] = {
      {"6.35 mm ball nose", ball_finisher()},
      {"0.25 mm tapered ball", tapered_finisher()},
      {"6.35 mm flat", ball_finisher(), true},
  };
  std::printf(
      "| finisher | quality | finishing stepover | pass depth | allowance | scallop | mean left | p95 left | "
      "ideal mean | ideal p95 | deepest below | moves | seconds |\n");
  // Each carving takes seconds: the dialog's own quality unless the whole
  // table is asked for.
  const bool table = std::getenv("CARVOLANE_RELIEF_FINISH_TABLE") != nullptr;
  std::vector<const char*> qualities = {"balanced"};
  double side = 60;
  Window window{25, 10};
  if (table) {
    qualities = {"fast", "balanced", "fine"};
    side = 150;
    window = Window{55, 40};
  }
  spec.width = spec.height = side;
  for (const Finisher& finisher : finishers) {
    for (const char* quality : qualities) {
      SCOPED_TRACE(std::string(finisher.name) + ", " + quality);
      spec.finishing = finisher.spec;
      GeneratorSettings settings = default_job();
      settings.material.width = settings.material.height = side;
      const Result<ReliefRecommendation> r = recommend_relief(spec, settings, quality);
      ASSERT_TRUE(r) << r.error();
      GeneratorSettings applied = settings;
      applied.tool.stepover = r->roughingStepover;
      applied.pocketStepover = r->roughingStepover;
      applied.maxDepthPerPass = r->roughingPassDepth;
      FinishingSpec f = finisher.spec;
      f.stepover = r->finishingStepover;
      f.pass_depth = r->finishingPassDepth;
      f.allowance = r->finishingAllowance;
      spec.strategy = ReliefStrategy::parallel;
      const Result<Measured> m = carve(spec, window, applied, f, finisher.flat, finisher.flat || table);
      ASSERT_TRUE(m) << m.error();
      char ideal[64] = "- | -";
      if (m->ideal) std::snprintf(ideal, sizeof ideal, "%.4f | %.4f", m->ideal_mean, m->ideal_p95);
      std::printf("| %s | %s | %.3f | %.3f | %.3f | %.4f | %.4f | %.4f | %s | %.4f | %zu + %zu | %.1f |\n",
                  finisher.name, quality, r->finishingStepover, r->finishingPassDepth, r->finishingAllowance,
                  r->scallopEstimate, m->mean, m->p95, ideal, m->deepest, m->roughing_moves, m->finishing_moves,
                  m->seconds);
      std::fflush(stdout);
      EXPECT_LE(m->deepest, 0.01);
      const double promise = finisher.flat ? std::max(r->scallopEstimate, m->ideal_mean) : r->scallopEstimate;
      EXPECT_LE(m->mean, promise + 0.01);
      EXPECT_LE(m->p95, std::max(2 * (promise + 0.01), finisher.flat ? m->ideal_p95 + 0.02 : 0.0));
    }
  }
}

// The catalogue's tapered tip at 1 mm a pass: no stepover up to the tip's
// radius fits the budget in three levels, so each quality names
// the pass depth that does, and the settings that hold the finishing passes
// below it (the finishing pass goes no deeper than the roughing pass). Set
// as named, the same quality is recommended; the finest of the first row is
// planned too (each plan of this panel takes seconds, and the others are
// alike).
TEST(ReliefDefaultPanelFinish, ATaperedTipThatCannotFitNamesThePassDepthsThatDo) {
  ReliefSpec spec = read_relief_spec_json(*relief_default_definition("scallop")).value();
  const struct {
    const char* name;
    double roughing_pass, finishing_pass;
    const char* named;
    const char* planned;  // the quality also planned as set, if any
  } rows[] = {
      {"both at 1 mm", 1, 1, "Set the roughing and finishing pass depths to ", "fine"},
      {"finishing at 3 mm", 1, 3, "Set the roughing pass depth to ", ""},
      {"roughing at 3 mm", 3, 1, "Set the finishing pass depth to ", ""},
  };
  for (const auto& row : rows) {
    for (const char* quality : {"fast", "balanced", "fine"}) {
      SCOPED_TRACE(std::string(row.name) + ", " + quality);
      GeneratorSettings settings = default_job();
      settings.maxDepthPerPass = row.roughing_pass;
      FinishingSpec f = tapered_finisher();
      f.pass_depth = row.finishing_pass;
      spec.finishing = f;
      const Result<ReliefRecommendation> refused = recommend_relief(spec, settings, quality);
      ASSERT_FALSE(refused);
      const std::size_t at = refused.error().find(row.named);
      ASSERT_NE(at, std::string::npos) << refused.error();
      const double depth = std::stod(refused.error().substr(at + std::string(row.named).size()));
      EXPECT_GT(depth, 1);
      EXPECT_LE(depth, spec.depth);
      settings.maxDepthPerPass = std::max(settings.maxDepthPerPass, depth);
      f.pass_depth = std::max(f.pass_depth, depth);
      spec.finishing = f;
      const Result<ReliefRecommendation> r = recommend_relief(spec, settings, quality);
      ASSERT_TRUE(r) << r.error();
      if (std::string(quality) != row.planned) continue;
      GeneratorSettings applied = settings;
      applied.tool.stepover = r->roughingStepover;
      applied.pocketStepover = r->roughingStepover;
      applied.maxDepthPerPass = r->roughingPassDepth;
      f.stepover = r->finishingStepover;
      f.pass_depth = r->finishingPassDepth;
      f.allowance = r->finishingAllowance;
      const Result<BothOperations> planned = plan_both(spec, applied, f, false);
      EXPECT_TRUE(planned) << planned.error();
    }
  }
}

}  // namespace
}  // namespace carvolane
