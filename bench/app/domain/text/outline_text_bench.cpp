// Outline text per keystroke: the engine lays out the whole text with the
// whole font on every change; with the text unchanged the last reply is
// reused. The bundled Noto Sans and a TrueType collection.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "domain/design/cnc_outline_text.hpp"
#include "ground/bindings/engine_lib.hpp"

namespace {

using namespace carvolane::app;

FontBytes readFont(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
}

bool engineReady() {
  auto& engine = EngineLib::instance();
  if (engine.isInitialized()) return true;
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  return engine.initBlocking().ok();
}

void outlinePerKeystroke(benchmark::State& state, const char* path, bool sameText) {
  const FontBytes font = readFont(path);
  if (!font) {
    state.SkipWithError("font not installed (scripts/install-deps)");
    return;
  }
  if (!engineReady()) {
    state.SkipWithError("engine library did not open");
    return;
  }
  OutlineTextGenerator generator;
  CncOutlineTextSpec spec;
  spec.fontBytes = font;
  const std::string typed = "Carvolane outline text, typed one key at a time 0123456789";
  std::size_t n = 0;
  for (auto _ : state) {
    // Each keystroke adds a character; a rebuild without an edit asks again.
    spec.text = sameText ? typed : typed.substr(0, 1 + n % typed.size());
    auto result = generator.generate(spec);
    if (!result.ok()) {
      state.SkipWithError(result.text().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->pathCount);
    ++n;
  }
  state.counters["font_bytes"] = static_cast<double>(font->size());
  state.counters["engine_calls"] = generator.engineCalls();
}

void BM_OutlineKeystrokeNotoSans(benchmark::State& state) { outlinePerKeystroke(state, CARVOLANE_SOURCE_FONT, false); }
void BM_OutlineKeystrokeMicroHeiTtc(benchmark::State& state) {
  outlinePerKeystroke(state, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", false);
}
void BM_OutlineRebuildUnchangedMicroHeiTtc(benchmark::State& state) {
  outlinePerKeystroke(state, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", true);
}
BENCHMARK(BM_OutlineKeystrokeNotoSans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineKeystrokeMicroHeiTtc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineRebuildUnchangedMicroHeiTtc)->Unit(benchmark::kMicrosecond);

}  // namespace
