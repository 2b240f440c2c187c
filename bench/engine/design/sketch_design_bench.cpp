// Sketch design compilation as the studio runs it on every edit: each kind
// with its defaults on a 120 x 120 mm canvas, and designs at the 16,000
// element budget (straight accent lines, and lattices with a spiral, which
// write mostly curves).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "design/sketch_design/compiler.hpp"
#include "design/sketch_design/schema.hpp"

namespace {

// Parameters and paths are pasted in unescaped, so they must already be valid JSON: an object for
// the first, comma-separated quoted strings without brackets for the second. Empty paths leave the
// key out altogether.
std::string component(const std::string& id, const std::string& kind, const std::string& parameters,
                      const std::string& paths = "") {
  return R"({"id":")" + id + R"(","label":"L","kind":")" + kind + R"(","parameters":)" + parameters +
         (paths.empty() ? "" : R"(,"paths":[)" + paths + "]") + "}";
}

// Makes a square canvas. std::to_string writes six decimals, so 120 becomes 120.000000, still a
// valid JSON number.
std::string document(double size, const std::vector<std::string>& components) {
  std::string out =
      R"({"version":2,"width":)" + std::to_string(size) + R"(,"height":)" + std::to_string(size) + R"(,"components":[)";
  for (std::size_t k = 0; k < components.size(); ++k) {
    if (k > 0) out += ',';
    out += components[k];
  }
  return out + "]}";
}

// Shared timing loop. The first failed compile ends the benchmark with its message, and the size
// reported is that of the last pass.
void run(benchmark::State& state, const std::string& text) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto result = carvolane::sketch::compile_sketch_design(text);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    bytes = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_KindDefaults(benchmark::State& state) {
  // The argument is a position in the schema, so the range registered below must stay within its
  // length.
  const auto kind = carvolane::sketch::component_schema()[static_cast<std::size_t>(state.range(0))].kind;
  state.SetLabel(std::string(kind));
  // Only the accent kind is handed a path here; the others run on empty parameters alone.
  const std::string paths = kind == "accent" ? R"("M 10 10 Q 60 0 90 60 A 30 30 0 0 1 30 60 Z")" : "";
  run(state, document(120, {component("a", std::string(kind), "{}", paths)}));
}
BENCHMARK(BM_KindDefaults)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond);

void BM_BudgetOfLines(benchmark::State& state) {
  std::string path = "\"M1 1";
  // Numbers after the first pair of an M command are implied line segments. Odd k goes to 2 2 and
  // even k back to 1 1, giving 999 segments a path, and 16 paths give 15,984, just under the
  // budget.
  for (int k = 1; k < 1000; ++k) path += k % 2 ? " 2 2" : " 1 1";
  path += '"';
  std::string paths;
  for (int k = 0; k < 16; ++k) {
    if (k > 0) paths += ',';
    paths += path;
  }
  run(state, document(100, {component("a", "accent", "{}", paths)}));
}
BENCHMARK(BM_BudgetOfLines)->Unit(benchmark::kMillisecond);

void BM_BudgetOfCurves(benchmark::State& state) {
  // 6 x 2,400 lattice elements, 1,554 of a spiral and 35 of wave bands:
  // 15,989 elements, just inside the budget.
  std::vector<std::string> parts;
  for (int k = 0; k < 6; ++k) {
    std::string id = "k", parameters = R"({"rows":10,"columns":10,"style":2,"spacing":0.09,"rotation":)";
    // Gives each lattice its own id, k0 to k5.
    id += std::to_string(k);
    // Even k is turned by 180 and odd k by 0, so neighbouring components in the list differ.
    parameters += std::to_string(k % 2 ? 0 : 180);
    parameters += '}';
    parts.push_back(component(id, "kumiko", parameters));
  }
  parts.push_back(component("s", "spiral", R"({"turns":8,"arms":6,"outer":0.3,"rotation":13})"));
  parts.push_back(component("t", "seigaiha", R"({"rows":1,"columns":1,"rings":5})"));
  run(state, document(200, parts));
}
BENCHMARK(BM_BudgetOfCurves)->Unit(benchmark::kMillisecond);

}  // namespace
