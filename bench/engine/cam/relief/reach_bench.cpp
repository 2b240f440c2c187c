// The tool-reach analysis: a 6 mm ball over the default 150 mm scallop, and a
// 19 mm ball whose work estimate (about 55M) is close to the 60M limit.

#include <benchmark/benchmark.h>

#include "cam/relief/reach.hpp"
#include "cam/relief/schema.hpp"

namespace carvolane {
namespace {

void BM_Reach(benchmark::State& state) {
  const ReliefSpec spec = read_relief_spec_json(*relief_default_definition("scallop")).value();
  Tool tool;
  tool.toolType = ToolType::ballNose;
  tool.diameter = static_cast<double>(state.range(0));
  tool.fluteLength = 30;
  for (auto _ : state) {
    Result<ReliefReach> reach = analyze_reach(spec, tool);
    if (!reach) {
      state.SkipWithError(reach.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(reach->maximumStockLeft);
  }
}
BENCHMARK(BM_Reach)->Arg(6)->Arg(19)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane
