// The curve card over a traced design of 20,000 curves: making the card,
// toggling one curve and "Select All", each with the card's rebuild; and the
// tool library over 500 bits, one search keystroke at a time. Each against a
// 16.7 ms frame.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "widgets/sidebar/tool_picker_model.hpp"
#include "widgets/sidebar/vector_selection_card.hpp"

namespace {

using namespace carvolane;
using namespace carvolane::app;

// The design is the document of a coordinator over the engine's pipeline,
// which the card's rebuilds never call.
struct TracedDesign {
  TracedDesign() : coordinator(DashboardCoordinator::create(enginePipelineBackend())) {
    auto g = std::make_shared<SvgGeometry>();
    for (int i = 0; i < 20000; ++i) {
      const double x = (i % 200) * 3.0;
      // NOLINTNEXTLINE(bugprone-integer-division): a square's row is the whole quotient
      const double y = (i / 200) * 3.0;
      g->paths.push_back(SvgPath{{{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}}, true});
    }
    g->width = 600;
    g->height = 300;
    LoadedDesign design;
    design.actualSize = true;
    design.filename = "traced.svg";
    design.geometry = g;
    (void)coordinator->document().commitLoadedGeometry(design);
  }
  ~TracedDesign() { coordinator->dispose(); }
  std::shared_ptr<DashboardCoordinator> coordinator;
};

void BM_VectorCardBuild(benchmark::State& state) {
  TracedDesign design;
  for (auto _ : state) {
    sidebar::VectorSelectionCard card(*design.coordinator);
    benchmark::DoNotOptimize(card.model().entries().size());
  }
}
BENCHMARK(BM_VectorCardBuild)->Unit(benchmark::kMillisecond);

void BM_VectorCardToggleOne(benchmark::State& state) {
  TracedDesign design;
  sidebar::VectorSelectionCard card(*design.coordinator);
  std::uint32_t curve = 0;
  for (auto _ : state) {
    card.model().toggle(curve);
    curve = (curve + 7919) % 20000;
  }
}
BENCHMARK(BM_VectorCardToggleOne)->Unit(benchmark::kMillisecond);

void BM_VectorCardSelectAll(benchmark::State& state) {
  TracedDesign design;
  sidebar::VectorSelectionCard card(*design.coordinator);
  for (auto _ : state) {
    card.model().clearAll();
    card.model().selectAll();
  }
}
BENCHMARK(BM_VectorCardSelectAll)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// 500 bits across every kind, three makers and three materials, as a large
// vendor library would give.
std::vector<carvolane::app::ToolPreset> largeCatalogue() {
  static const char* kinds[] = {"flat", "ball_nose", "v_bit", "chamfer", "tapered_ball_nose"};
  static const char* makers[] = {"Acme Tools", "Bitworks", "Taper Co"};
  std::string text = R"({"schema_version":1,"tools":[)";
  for (int i = 0; i < 500; ++i) {
    const std::string kind = kinds[i % 5];
    const double d = 1 + (i % 23) * 0.5;
    std::string geometry = R"("diameter_mm":)" + std::to_string(d) + R"(,"shank_mm":)" + std::to_string(d + 6.35) +
                           R"(,"flute_length_mm":20,"flutes":2)";
    if (kind == "v_bit" || kind == "chamfer")
      geometry += R"(,"included_angle_deg":)" + std::to_string(30 + (i % 4) * 30);
    if (kind == "tapered_ball_nose") geometry += R"(,"taper_angle_deg":)" + std::to_string(1 + (i % 9));
    if (i > 0) text += ",";
    text += R"({"id":"p)" + std::to_string(i) + R"(","vendor":")" + makers[i % 3] + R"(","sku":"S)" +
            std::to_string(i) + R"(","name":"bit )" + std::to_string(i) + R"(","source":"bench","type":")" + kind +
            R"(","geometry":{)" + geometry +
            R"(},"presets":{"HARDWOOD":{"rpm":18000,"feed_xy_mm_min":2000,"plunge_z_mm_min":600},)"
            R"("MDF/LAMINATE":{"rpm":18000,"feed_xy_mm_min":2500,"plunge_z_mm_min":700},)"
            R"("PLASTIC":{"rpm":16000,"feed_xy_mm_min":1500,"plunge_z_mm_min":400}}})";
  }
  text += "]}";
  auto decoded = carvolane::app::ToolCatalog::decode(text);
  if (!decoded.ok()) std::abort();
  return decoded.value();
}

// One keystroke of a search: the filter transition, then the options, the
// results and their sort that the redraw recomputes.
void BM_ToolPickerSearchKeystroke(benchmark::State& state) {
  carvolane::app::sidebar::ToolPickerModel model(largeCatalogue(), std::nullopt, std::nullopt);
  model.setTypeFilter(std::string("v_bit"));
  const QString texts[] = {QStringLiteral("a"), QStringLiteral("ac"), QStringLiteral("acm"), QStringLiteral("acme 6")};
  std::size_t i = 0;
  for (auto _ : state) {
    model.setSearchText(texts[i++ % 4]);
    benchmark::DoNotOptimize(model.options().materials.size());
    benchmark::DoNotOptimize(model.results().size());
  }
}
BENCHMARK(BM_ToolPickerSearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
