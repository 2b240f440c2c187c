// Project files of 10 MB and 50 MB decoded and encoded, beside a bare parse
// and dump of the same text by the JSON library; the geometry fingerprint of
// a million points beside sha256sum of the same canonical text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "domain/projects/geometry_fingerprint.hpp"
#include "domain/projects/project_codec.hpp"

namespace carvolane::app {
namespace {

// A project whose design text takes about `bytes`, written like a traced
// drawing: path data with quotes and line breaks to escape.
ProjectDocument projectOf(std::size_t bytes) {
  ProjectDocument d = ProjectDocument::createDefault();
  std::string& svg = d.design.svgContent;
  svg.reserve(bytes + 100);
  svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 225\">\n";
  for (int i = 0; svg.size() < bytes; ++i) {
    svg +=
        "<path d=\"M" + std::to_string(i % 3000) + " 1490 c-136 -24 -210 -99 -210 -215 0 -110 54 -167 215 -230\"/>\n";
  }
  svg += "</svg>";
  return d;
}

const std::string& textOf(std::size_t megabytes) {
  // The design's quotes and line breaks grow by escaping; 96 % of the size
  // keeps the 50 MB file under the reader's limit.
  static std::string ten = ProjectCodec::encode(projectOf(9'600'000)).value();
  static std::string fifty = ProjectCodec::encode(projectOf(48'000'000)).value();
  return megabytes == 10 ? ten : fifty;
}

void BM_Decode(benchmark::State& state) {
  const std::string& text = textOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ProjectResult<ProjectDocument> d = ProjectCodec::decode(text);
    if (!d.ok()) state.SkipWithError(d.error().message.c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BareParse(benchmark::State& state) {
  const std::string& text = textOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Encode(benchmark::State& state) {
  const ProjectDocument d = *ProjectCodec::decode(textOf(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ProjectCodec::encode(d));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * textOf(static_cast<std::size_t>(state.range(0))).size()));
}

void BM_BareDump(benchmark::State& state) {
  const nlohmann::ordered_json tree = nlohmann::ordered_json::parse(textOf(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(tree.dump(2));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * textOf(static_cast<std::size_t>(state.range(0))).size()));
}

BENCHMARK(BM_Decode)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDump)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

const SvgGeometry& millionPoints() {
  static const SvgGeometry g = [] {
    SvgGeometry out{{}, 300, 225};
    for (int p = 0; p < 1000; ++p) {
      SvgPath path;
      path.closed = p % 2 == 0;
      for (int i = 0; i < 1000; ++i) path.points.push_back({p * 0.3 + i * 1e-4, 225.0 - i * 0.2251});
      out.paths.push_back(std::move(path));
    }
    return out;
  }();
  return g;
}

void BM_FingerprintMillionPoints(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GeometryFingerprint::compute(millionPoints()));
}

// The same canonical text hashed by the system's sha256sum, started once per
// iteration on a file written beforehand (process start included).
void BM_Sha256sumOfCanonicalText(benchmark::State& state) {
  const std::string path = "/tmp/carvolane_fingerprint_bench.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << GeometryFingerprint::canonicalText(millionPoints());
  }
  const std::string command = "sha256sum " + path + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  std::remove(path.c_str());
}

void BM_CanonicalTextOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GeometryFingerprint::canonicalText(millionPoints()));
}

BENCHMARK(BM_FingerprintMillionPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sumOfCanonicalText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
