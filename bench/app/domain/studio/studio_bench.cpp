// The studio's records and builds at the sizes users reach: edits and
// comparisons of a design holding the largest accepted height map (24 MiB of
// PNG, 32 MiB of base64), and one edit of a 150 by 150 mm texture through the
// real engine's preview to a finished build.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "controllers/studio/studio_builder.hpp"
#include "domain/studio/relief/relief_schemas.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/json.hpp"
#include "support/engine_bench_main.hpp"

namespace carvolane::app {
namespace {

// A PNG header for a 4096 x 4096 image padded to the 24 MiB limit: the
// records check the header only, so the padding stands in for the pixels.
std::string largestPng() {
  std::string bytes(25165824, '\x5a');
  const unsigned char header[24] = {137, 80,  78,  71,  13, 10, 26, 10, 0, 0, 0,  13,
                                    'I', 'H', 'D', 'R', 0,  0,  16, 0,  0, 0, 16, 0};
  for (std::size_t i = 0; i < sizeof header; ++i) bytes[i] = static_cast<char>(header[i]);
  return bytes;
}

const ReliefDesign& imageDesign() {
  static const ReliefDesign design = [] {
    auto image = HeightmapSource::fromPng(largestPng(), "large.png");
    if (!image) {
      std::fprintf(stderr, "%s\n", image.error().c_str());
      std::abort();
    }
    auto read = ReliefSchemas::heightmapDesign(*image);
    if (!read) {
      std::fprintf(stderr, "%s\n", read.error().c_str());
      std::abort();
    }
    return std::move(read).value();
  }();
  return design;
}

void BM_WithFieldOnLargeHeightmap(benchmark::State& state) {
  const ReliefDesign& design = imageDesign();
  double depth = 3;
  for (auto _ : state) {
    depth = depth == 3 ? 4 : 3;
    auto edited = design.withField("depth", depth);
    benchmark::DoNotOptimize(edited);
  }
  state.SetLabel(std::to_string(design.heightmap()->png.size() >> 20) + " MiB base64");
}
BENCHMARK(BM_WithFieldOnLargeHeightmap)->Unit(benchmark::kMicrosecond);

// Equal designs: one sharing the image, one holding an equal copy read from
// its own text, and one that differs only in depth.
void BM_EqualityOnLargeHeightmap(benchmark::State& state) {
  const ReliefDesign& design = imageDesign();
  static const ReliefDesign shared = design.withField("depth", design.depth()).value();
  static const ReliefDesign copied = ReliefDesign::fromText(design.text()).value();
  static const ReliefDesign deeper = design.withField("depth", design.depth() + 1).value();
  const ReliefDesign* other = state.range(0) == 0 ? &shared : state.range(0) == 1 ? &copied : &deeper;
  for (auto _ : state) {
    bool equal = design == *other;
    benchmark::DoNotOptimize(equal);
  }
  state.SetLabel(state.range(0) == 0 ? "shared image" : state.range(0) == 1 ? "copied image" : "other depth");
}
BENCHMARK(BM_EqualityOnLargeHeightmap)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void spinUntil(const bool& done) {
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// One inspector edit of a 150 mm square texture: the copy-with, the draft,
// the engine preview on a background worker, and the finished result.
void BM_EditBuildResult(benchmark::State& state) {
  const auto waves = StudioCatalog::find("relief_waves")->source();
  if (!waves) {
    state.SkipWithError(waves.error().c_str());
    return;
  }
  const ReliefDesign square = waves->relief()->design().withSize(150, 150).value();
  StudioBuilder builder;
  double depth = 2;
  std::size_t cells = 0;
  for (auto _ : state) {
    depth = depth == 2 ? 2.5 : 2;
    const StudioDraft draft{StudioSource(ReliefSource(square.withField("depth", depth).value()))};
    bool done = false;
    std::optional<StudioBuildOutcome> outcome;
    builder.build(draft, 1).then([&](StudioBuildOutcome built) {
      outcome = std::move(built);
      done = true;
    });
    spinUntil(done);
    if (!outcome->ok()) {
      state.SkipWithError(outcome->error().message.c_str());
      return;
    }
    cells = outcome->result()->surface()->preview().heights.size();
  }
  state.SetLabel(std::to_string(cells) + " preview cells");
}
BENCHMARK(BM_EditBuildResult)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app

int main(int argc, char** argv) { return carvolane::bench::runWithEngine(argc, argv); }
