// Stroke text at its limit: 120 gothic characters over eight lines, drawn
// and assessed as the sheet does on every keystroke.

#include <benchmark/benchmark.h>

#include "domain/design/cnc_text.hpp"

namespace {

using carvolane::app::CncTextFont;
using carvolane::app::CncTextSpec;

CncTextSpec gothic120() {
  CncTextSpec spec;
  std::string text;
  const std::string line = "GOTHIC ÅÄÖ ÆẞΣ!";  // 15 characters
  for (int i = 0; i < 7; ++i) text += line + "\n";
  text += "CARVOLAN";  // 7 x 16 + 8 = 120 units on eight lines
  spec.text = text;
  spec.font = CncTextFont::gothic;
  spec.letterHeight = 20;
  spec.maximumWidth = 300;
  return spec;
}

void BM_GothicToSvgAndAssess(benchmark::State& state) {
  const CncTextSpec spec = gothic120();
  if (!spec.validate().ok()) {
    state.SkipWithError(spec.validate().error().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto svg = spec.toSvg();
    auto assessment = spec.assess();
    bytes = svg->size();
    benchmark::DoNotOptimize(assessment->segmentCount);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GothicToSvgAndAssess)->Unit(benchmark::kMillisecond);

}  // namespace
