/*
 * Times formatting a double with text::shortest and with text::fixed at three decimals, nudging
 * the value after each call so the input keeps changing.
 */
#include <benchmark/benchmark.h>

#include "common/number_text.hpp"

namespace {

void BM_Shortest(benchmark::State& state) {
  double v = 123.456789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(carvolane::text::shortest(v));
    v += 0.001;
  }
}
BENCHMARK(BM_Shortest);

void BM_Fixed3(benchmark::State& state) {
  double v = 123.456789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(carvolane::text::fixed(v, 3));
    v += 0.001;
  }
}
BENCHMARK(BM_Fixed3);

}  // namespace
