// Chaining of open strokes: the indexed walk against the full scan it replaced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "cam/profile/open_path_chains.hpp"

namespace carvolane {
namespace {

// The scanning version: every extension looks at every path end.
std::vector<OpenPathChain> chain_by_scanning(const std::vector<OpenPath>& paths) {
  const auto meet = [](const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y) <= 1e-6; };
  std::vector<OpenPath> pool = paths;
  // Counts in the full input, not in the shrinking pool, so a junction remains one after some of
  // its strokes are used. One means a free end, two a plain joint, and three or more a branch
  // where chains stop.
  const auto count = [&](const Point2D& p) {
    int n = 0;
    for (const OpenPath& r : paths) n += meet(r.points.front(), p) + meet(r.points.back(), p);
    return n;
  };
  const auto find = [&](const Point2D& p) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (meet(pool[i].points.front(), p) || meet(pool[i].points.back(), p)) return static_cast<long>(i);
    }
    return -1L;
  };
  std::vector<OpenPathChain> chains;
  while (!pool.empty()) {
    // Seeds the chain with the last remaining stroke, which can be removed without shifting the
    // others.
    std::vector<Point2D> chain = pool.back().points;
    pool.pop_back();
    for (;;) {
      // Extends the back as far as it goes; the code after this loop then adds one stroke at the
      // front, and the outer loop tries the back again.
      for (;;) {
        const Point2D e = chain.back();
        if (count(e) != 2 || pool.empty()) break;
        const long i = find(e);
        // A closed chain ends here: its end still counts two, but both strokes have already left
        // the pool.
        if (i < 0) break;
        std::vector<Point2D> pts = pool[i].points;
        pool.erase(pool.begin() + i);
        // Orients the stroke to begin at e, whose copy is then skipped. A chain ending at (1, 0)
        // that meets {(2, 0), (1.5, 0.3), (1, 0)} gains (1.5, 0.3) and (2, 0).
        if (meet(pts.back(), e)) std::reverse(pts.begin(), pts.end());
        chain.insert(chain.end(), pts.begin() + 1, pts.end());
      }
      const Point2D s = chain.front();
      if (count(s) != 2 || pool.empty()) break;
      const long i = find(s);
      if (i < 0) break;
      std::vector<Point2D> pts = pool[i].points;
      pool.erase(pool.begin() + i);
      // The mirror case: the stroke must end at s, and its last point is dropped because the chain
      // already holds it.
      if (meet(pts.front(), s)) std::reverse(pts.begin(), pts.end());
      pts.pop_back();
      chain.insert(chain.begin(), pts.begin(), pts.end());
    }
    OpenPathChain out{0, chain};
    // The first match in input order wins, whatever the order of strokes within the chain.
    for (const OpenPath& p : paths) {
      if (std::find(chain.begin(), chain.end(), p.points.front()) != chain.end()) {
        out.source = p.source;
        break;
      }
    }
    chains.push_back(out);
  }
  return chains;
}

// A hatch drawing: `n` strokes of 1 mm cut from polylines of 10 strokes each,
// shuffled, some reversed, as a plotter-style export leaves them.
std::vector<OpenPath> strokes(int n) {
  std::vector<OpenPath> paths;
  for (int i = 0; i < n; ++i) {
    // Stroke 23 runs from (3, 4) to (4, 4), where stroke 24 begins. Rows lie 2 apart, so strokes
    // from different polylines do not touch.
    const double y = 2.0 * (i / 10);
    const double x = i % 10;
    paths.push_back({static_cast<std::uint32_t>(i), {{x, y}, {x + 0.5, y + 0.3}, {x + 1, y}}});
  }
  // The fixed seed gives both benchmarks the same input for a given n.
  std::mt19937 rng(3);
  std::shuffle(paths.begin(), paths.end(), rng);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Renumbered after the shuffle, so a source is again the position in the list.
    paths[i].source = static_cast<std::uint32_t>(i);
    if (i % 3 == 0) std::reverse(paths[i].points.begin(), paths[i].points.end());
  }
  return paths;
}

void BM_ChainIndexed(benchmark::State& state) {
  const auto paths = strokes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chain_open_paths(paths));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChainIndexed)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ChainScanning(benchmark::State& state) {
  const auto paths = strokes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chain_by_scanning(paths));
  state.SetComplexityN(state.range(0));
}
// Stops at 10,000 strokes, a tenth of the indexed run's limit, because each extension scans all
// paths and the time grows quadratically.
BENCHMARK(BM_ChainScanning)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace carvolane
