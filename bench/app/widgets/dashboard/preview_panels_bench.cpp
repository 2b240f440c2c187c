// The preview panels on the largest inputs users open: the statistics bar
// over a program of 1,000,000 motions (the first count, then a redraw, which
// playback asks for every frame) and the legend with 100,000 Z levels (the
// build, new levels on a shown legend, then one scroll step with its repaint).
// A frame at 60 Hz is 16.7 ms.
#include <benchmark/benchmark.h>

#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"

#include <QListView>
#include <QScrollBar>

#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/preview/legend_panel.hpp"

namespace carvolane::app {
namespace {

ImportedProgram millionMotions() {
  ImportedProgram program;
  constexpr int kMotions = 1000000;
  program.motions.reserve(kMotions);
  ProgramPoint at{0, 0, 5};
  for (int i = 0; i < kMotions; ++i) {
    ProgramMotion m;
    m.kind = i % 50 == 0 ? ProgramMotionKind::rapid : ProgramMotionKind::feed;
    m.from = at;
    // NOLINTNEXTLINE(bugprone-integer-division): a point's row is the whole quotient
    at = {static_cast<double>(i % 1000) * 0.3, static_cast<double>(i / 1000) * 0.3,
          m.kind == ProgramMotionKind::rapid ? 5.0 : -1.0};
    m.to = at;
    m.line = static_cast<std::uint32_t>(i + 1);
    program.motions.push_back(m);
  }
  program.totalDuration = 5400;
  return program;
}

void BM_StatsFirstCount(benchmark::State& state) {
  const ImportedProgram program = millionMotions();
  for (auto _ : state) benchmark::DoNotOptimize(ToolpathStats::fromImportedProgram(program));
}
BENCHMARK(BM_StatsFirstCount)->Unit(benchmark::kMillisecond);

void BM_StatsBarRedraw(benchmark::State& state) {
  DocumentController document;
  GenerationController generation;
  document.commitImportedGcode(ImportedGcode{"big.nc", "G0 X0\n", std::nullopt, {}, true}, millionMotions());
  ToolpathStatsBar bar(generation, document);
  bool generating = false;
  for (auto _ : state) {
    generating = !generating;
    generation.setIsGenerating(generating);  // a redraw that is not a new program
  }
  if (bar.programCounts() != 1) state.SkipWithError("the program was counted more than once");
}
BENCHMARK(BM_StatsBarRedraw)->Unit(benchmark::kMillisecond);

std::vector<double> levels(int count) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) out.push_back(-0.001 * i);
  return out;
}

void BM_LegendBuild(benchmark::State& state) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  const std::vector<double> many = levels(100000);
  for (auto _ : state) {
    LegendPanel legend({ViewMode::view3D, many, ProfileType::pocket, -2});
    legend.setExpanded(true);
    legend.show();
    benchmark::DoNotOptimize(legend.grab());
  }
}
BENCHMARK(BM_LegendBuild)->Unit(benchmark::kMillisecond);

// A new program's levels reaching a legend already on screen.
void BM_LegendNewLevels(benchmark::State& state) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  LegendPanel legend({ViewMode::view3D, levels(100000), ProfileType::pocket, -2});
  legend.setExpanded(true);
  legend.show();
  const std::vector<double> other = levels(99999);
  const std::vector<double> first = levels(100000);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    legend.setInputs({ViewMode::view3D, flip ? other : first, ProfileType::pocket, -2});
    benchmark::DoNotOptimize(legend.levelView()->viewport()->grab());
  }
}
BENCHMARK(BM_LegendNewLevels)->Unit(benchmark::kMillisecond);

void BM_LegendScrollStep(benchmark::State& state) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  LegendPanel legend({ViewMode::view3D, levels(100000), ProfileType::pocket, -2});
  legend.setExpanded(true);
  legend.show();
  QScrollBar* bar = legend.levelView()->verticalScrollBar();
  int value = 0;
  for (auto _ : state) {
    value = value + kLegendRowHeight > bar->maximum() ? 0 : value + kLegendRowHeight;
    bar->setValue(value);
    benchmark::DoNotOptimize(legend.levelView()->viewport()->grab());
  }
}
BENCHMARK(BM_LegendScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
