// The relief preview mesh at the view's cap of 240 cells a side: building it
// from a grid, and the per-frame work of an orbit step (projection and the
// radix sort) against a zoom step (projection alone).

#include <benchmark/benchmark.h>

#include <cmath>

#include "widgets/studio/relief_preview_mesh.hpp"

namespace {

carvolane::ReliefPreview waves(std::uint32_t columns, std::uint32_t rows) {
  carvolane::ReliefPreview p;
  p.columns = columns;
  p.rows = rows;
  p.heights.resize(std::size_t(columns) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      p.heights[std::size_t(r) * columns + c] = -2 - 1.5 * std::sin(c * 0.05) * std::cos(r * 0.07);
    }
  }
  return p;
}

void BM_ReliefMeshBuild(benchmark::State& state) {
  const auto grid = waves(600, 400);
  for (auto _ : state) {
    carvolane::app::ReliefPreviewMesh mesh(grid, 240, 300, 200);
    benchmark::DoNotOptimize(mesh.colors().data());
  }
}
BENCHMARK(BM_ReliefMeshBuild)->Unit(benchmark::kMillisecond);

void BM_ReliefMeshOrbitStep(benchmark::State& state) {
  const auto grid = waves(600, 400);
  carvolane::app::ReliefPreviewMesh mesh(grid, 240, 300, 200);
  double yaw = -0.5;
  for (auto _ : state) {
    yaw += 0.008;  // one pixel of drag: projection and sort
    benchmark::DoNotOptimize(mesh.project(800, 600, yaw, 0.8, 1));
  }
  state.counters["triangles"] = double(mesh.triangleCount());
}
BENCHMARK(BM_ReliefMeshOrbitStep)->Unit(benchmark::kMillisecond);

void BM_ReliefMeshZoomStep(benchmark::State& state) {
  const auto grid = waves(600, 400);
  carvolane::app::ReliefPreviewMesh mesh(grid, 240, 300, 200);
  double zoom = 1;
  for (auto _ : state) {
    zoom *= 1.0001;  // projection only, the order kept
    benchmark::DoNotOptimize(mesh.project(800, 600, -0.5, 0.8, zoom));
  }
}
BENCHMARK(BM_ReliefMeshZoomStep)->Unit(benchmark::kMillisecond);

}  // namespace
