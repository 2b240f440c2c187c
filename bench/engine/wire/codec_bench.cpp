// The codec on the two largest payloads: a long toolpath (argument of the
// G-code and simulation calls) and a frame of full height tiles.

#include <benchmark/benchmark.h>

#include "wire/codec.hpp"

namespace {

using namespace carvolane;

// Measures wire encoding and decoding on synthetic data built before each timed loop, so the loops
// cover only the codec calls and the release of what they return. The moves lie 0.1 apart in rows
// of 1000, the row coming from an integer division: move 12345 lands at x 34.5, y 1.2.
Toolpath long_toolpath(std::size_t moves) {
  Toolpath t;
  t.moves.reserve(moves);
  for (std::size_t i = 0; i < moves; ++i) {
    const double x = static_cast<double>(i % 1000) * 0.1;
    const double y = static_cast<double>(i / 1000) * 0.1;
    t.moves.push_back(i % 50 == 0 ? Move::rapid(x, y) : Move::linear(x, y, -1.5, 1200));
  }
  return t;
}

FrameData frame_of_tiles(std::size_t tiles) {
  FrameData f;
  for (std::size_t i = 0; i < tiles; ++i) {
    // Each tile holds 128 x 128 = 16384 two-byte samples, 32 KiB, so the 16 tiles of the benchmark
    // carry 512 KiB of heights.
    f.tiles.push_back(
        TileUpdate{static_cast<std::uint32_t>(i), 128, 128, std::vector<std::uint16_t>(std::size_t{128} * 128, 40000)});
  }
  return f;
}

void BM_EncodeToolpath(benchmark::State& state) {
  const Toolpath t = long_toolpath(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(wire::encode_to_bytes(t));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeToolpath)->Arg(100000);

void BM_DecodeToolpath(benchmark::State& state) {
  const auto bytes = wire::encode_to_bytes(long_toolpath(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(wire::decode_exact<Toolpath>(bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeToolpath)->Arg(100000);

void BM_EncodeFrame(benchmark::State& state) {
  const FrameData f = frame_of_tiles(static_cast<std::size_t>(state.range(0)));
  std::int64_t size = 0;
  for (auto _ : state) {
    auto bytes = wire::encode_to_bytes(f);
    // The encoded length is known only after a pass; since each pass encodes the same frame, the
    // last one stands for them all.
    size = static_cast<std::int64_t>(bytes.size());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_EncodeFrame)->Arg(16);

}  // namespace
