// The curve card over a traced design of 20,000 curves: making the card,
// toggling one curve and "Select All", each with the card's rebuild, against
// a 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_application.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "widgets/sidebar/vector_selection_card.hpp"

namespace {

using namespace carvolane;
using namespace carvolane::app;

struct TracedDesign {
  TracedDesign() : selection(document) {
    auto g = std::make_shared<SvgGeometry>();
    // The squares form a grid of 200 columns and 100 rows, 2 wide at a pitch of 3, so neighbours
    // never touch. The last, i = 19999, starts at (597, 297) and ends at (599, 299), inside the
    // 600 by 300 size set below.
    for (int i = 0; i < 20000; ++i) {
      const double x = (i % 200) * 3.0;
      const double y = (i / 200) * 3.0;
      g->paths.push_back(SvgPath{{{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}}, true});
    }
    g->width = 600;
    g->height = 300;
    LoadedDesign design;
    design.actualSize = true;
    design.filename = "traced.svg";
    design.geometry = g;
    (void)document.commitLoadedGeometry(design);
  }
  // Declared before selection, whose constructor takes it: members are built in this order and
  // destroyed in reverse.
  DocumentController document;
  SelectionController selection;
};

void BM_VectorCardBuild(benchmark::State& state) {
  carvolane::bench::benchApplication();
  TracedDesign design;
  for (auto _ : state) {
    // Built and destroyed in each iteration, so the time covers both; the design stays outside the
    // loop.
    sidebar::VectorSelectionCard card(&design.document, &design.selection, nullptr);
    benchmark::DoNotOptimize(card.model().entries().size());
  }
}
BENCHMARK(BM_VectorCardBuild)->Unit(benchmark::kMillisecond);

void BM_VectorCardToggleOne(benchmark::State& state) {
  carvolane::bench::benchApplication();
  TracedDesign design;
  sidebar::VectorSelectionCard card(&design.document, &design.selection, nullptr);
  std::uint32_t curve = 0;
  for (auto _ : state) {
    card.model().toggle(curve);
    // 7919 shares no factor with 20000, so the walk (0, 7919, 15838, 3757, …) reaches every index
    // once before repeating.
    curve = (curve + 7919) % 20000;
  }
}
BENCHMARK(BM_VectorCardToggleOne)->Unit(benchmark::kMillisecond);

void BM_VectorCardSelectAll(benchmark::State& state) {
  carvolane::bench::benchApplication();
  TracedDesign design;
  sidebar::VectorSelectionCard card(&design.document, &design.selection, nullptr);
  for (auto _ : state) {
    // Clearing is timed too; without it, later iterations would select what is already selected.
    card.model().clearAll();
    card.model().selectAll();
  }
}
BENCHMARK(BM_VectorCardSelectAll)->Unit(benchmark::kMillisecond);

}  // namespace
