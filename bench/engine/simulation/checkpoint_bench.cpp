// Session creation (the timeline; its checkpoints are taken as the first
// playback passes their places) and whole-program playback for 200k moves at
// 0.2 mm texels, against a naive stamp of the same moves into a float grid at
// the same cell size. The program clears a 280 x 180 mm pocket in a 300 x 200
// mm board, 10 mm deep in 1 mm steps, with a 6 mm flat end mill at 2.4 mm
// stepover in 1 mm moves: the short segments of flattened curves, and a stock
// that is all cut after the first level.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench_programs.hpp"
#include "simulation/session.hpp"

namespace carvolane {
namespace {

constexpr double kBoardW = 300, kBoardH = 200, kBoardT = 18;
// 10 x 7 tiles of 150 texels: 0.2 mm across, 0.19 mm down.
constexpr std::uint32_t kTileRes = 150;
constexpr std::size_t kMoves = 200000;
constexpr double kToolRadius = 3;

std::vector<Move> pocket_program(std::size_t count) {
  std::vector<Move> moves;
  moves.reserve(count);
  int level = 1;
  while (moves.size() < count) {
    moves.push_back(Move::rapid(10, 10));
    moves.push_back(Move::linear(10, 10, -level, 300));
    double dir = 1;
    for (double y = 10; y <= 190 && moves.size() < count; y += 2.4) {
      if (y > 10) moves.push_back(Move::linear(dir > 0 ? 10 : 290, y, -level, 1500));
      for (int k = 1; k <= 280 && moves.size() < count; ++k)
        moves.push_back(Move::linear(dir > 0 ? 10 + k : 290 - k, y, -level, 1500));
      dir = -dir;
    }
    moves.push_back(Move::linear(moves.back().x, moves.back().y, 5, 1500));
    level = level % 10 + 1;
  }
  moves.resize(count);
  return moves;
}

std::shared_ptr<SimulationSession> make_session(std::vector<Move> moves, std::size_t workers = MAX_WORKERS) {
  GeneratorSettings settings;
  settings.tool = bench::bench_tool(ToolType::flat);
  auto s = SimulationSession_new(Toolpath{std::move(moves)}, settings, kBoardW, kBoardH, kBoardT, 5, kTileRes, workers);
  if (!s) throw std::runtime_error(s.error());
  return *s;
}

// The whole program in 600 frames of time playback, about 333 moves a frame:
// forward replay from the current state, as when the user plays it through.
void play_through(SimulationSession& s) {
  const double total = *SimulationSession_get_total_duration(s);
  for (int k = 1; k <= 600; ++k) {
    auto u = SimulationSession_advance_to_time(s, total * k / 600);
    benchmark::DoNotOptimize(u);
  }
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void report_checkpoints(benchmark::State& state, const SimulationSession& s) {
  state.counters["checkpoint_MiB"] = static_cast<double>(s.engine.checkpointBytes) / 1048576.0;
  state.counters["checkpoints"] = static_cast<double>(s.engine.checkpoints.size());
  // Whole moves cut per move of the program: how often its cutting was paid for.
  state.counters["cuts_per_move"] =
      static_cast<double>(s.engine.movesCut) / static_cast<double>(std::max<std::size_t>(1, s.engine.moves.size()));
}

void pocket_session_creation(benchmark::State& state) {
  const auto moves = pocket_program(kMoves);
  std::shared_ptr<SimulationSession> s;
  for (auto _ : state) {
    s = make_session(moves);
    benchmark::DoNotOptimize(s.get());
  }
  report_checkpoints(state, *s);
}

void pocket_playback(benchmark::State& state) {
  const auto moves = pocket_program(kMoves);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = make_session(moves);
    state.ResumeTiming();
    play_through(*s);
  }
}

void pocket_creation_and_playback(benchmark::State& state) {
  const auto moves = pocket_program(kMoves);
  std::shared_ptr<SimulationSession> s;
  for (auto _ : state) {
    s = make_session(moves);
    play_through(*s);
  }
  report_checkpoints(state, *s);
}

// The reference: each linear move's capsule stamped into a float grid of
// 0.2 mm cells, lowering a cell to the tip height at its closest point.
std::vector<float> naive_stamp(const std::vector<Move>& moves) {
  constexpr double cell = 0.2;
  const auto nx = static_cast<std::int64_t>(kBoardW / cell), ny = static_cast<std::int64_t>(kBoardH / cell);
  std::vector<float> grid(static_cast<std::size_t>(nx * ny), 0.0f);
  double px = 0, py = 0, pz = 5;
  for (const Move& m : moves) {
    const double qx = m.x, qy = m.y, qz = m.is_rapid() ? 5.0 : m.z;
    if (!m.is_rapid() && (pz < 0 || qz < 0)) {
      const double dx = qx - px, dy = qy - py, u = dx * dx + dy * dy;
      const auto i0 = std::max<std::int64_t>(0, static_cast<std::int64_t>((std::min(px, qx) - kToolRadius) / cell));
      const auto i1 =
          std::min<std::int64_t>(nx - 1, static_cast<std::int64_t>((std::max(px, qx) + kToolRadius) / cell));
      const auto j0 = std::max<std::int64_t>(0, static_cast<std::int64_t>((std::min(py, qy) - kToolRadius) / cell));
      const auto j1 =
          std::min<std::int64_t>(ny - 1, static_cast<std::int64_t>((std::max(py, qy) + kToolRadius) / cell));
      for (std::int64_t j = j0; j <= j1; ++j) {
        const double cy = (static_cast<double>(j) + 0.5) * cell;
        float* row = grid.data() + j * nx;
        for (std::int64_t i = i0; i <= i1; ++i) {
          const double cx = (static_cast<double>(i) + 0.5) * cell;
          const double t = u > 0 ? std::clamp(((cx - px) * dx + (cy - py) * dy) / u, 0.0, 1.0) : 0.0;
          const double ex = cx - (px + t * dx), ey = cy - (py + t * dy);
          if (ex * ex + ey * ey > kToolRadius * kToolRadius) continue;
          const auto z = static_cast<float>(pz + t * (qz - pz));
          if (z < row[i]) row[i] = z;
        }
      }
    }
    px = qx;
    py = qy;
    pz = qz;
  }
  return grid;
}

void pocket_naive_stamp(benchmark::State& state) {
  const auto moves = pocket_program(kMoves);
  for (auto _ : state) {
    std::vector<float> grid = naive_stamp(moves);
    benchmark::DoNotOptimize(grid.data());
  }
}

// ---- Memory ----

// A field of /proc/self/status in bytes (VmRSS, VmHWM); 0 when absent.
double status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024.0;
  }
  return 0;
}

// Runs `work` once in a forked child, whose heap holds nothing freed that the
// work could take back, and reports the child's peak resident memory and how
// far the work raised it above what the child held when it began: the memory
// the method itself needs beside the program it is given. The program is made
// before the measure starts and handed over as each method takes it (the
// stamp reads it, a session takes it by value).
void measure_in_child(benchmark::State& state, const std::function<void(std::vector<Move>)>& work) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      std::vector<Move> moves = pocket_program(kMoves);
      moves.shrink_to_fit();
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
      double figures[2] = {status_bytes("VmRSS"), 0};
      work(std::move(moves));
      figures[1] = status_bytes("VmHWM");
      const bool sent = write(fds[1], figures, sizeof figures) == sizeof figures;
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    double figures[2] = {0, 0};
    const bool got = child > 0 && read(fds[0], figures, sizeof figures) == sizeof figures;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (!got || figures[1] <= 0) {
      state.SkipWithError("the child did not report its memory");
      return;
    }
    state.counters["peak_MiB"] = figures[1] / 1048576.0;
    state.counters["added_MiB"] = (figures[1] - figures[0]) / 1048576.0;
  }
}

void pocket_naive_stamp_memory(benchmark::State& state) {
  measure_in_child(state, [](const std::vector<Move>& moves) { benchmark::DoNotOptimize(naive_stamp(moves)); });
}

void pocket_creation_and_playback_memory(benchmark::State& state) {
  measure_in_child(state, [](std::vector<Move> moves) {
    GeneratorSettings settings;
    settings.tool = bench::bench_tool(ToolType::flat);
    auto s = SimulationSession_new(Toolpath{std::move(moves)}, settings, kBoardW, kBoardH, kBoardT, 5, kTileRes);
    if (!s) throw std::runtime_error(s.error());
    play_through(**s);
  });
}

// ---- Naive stamp and session, alternately ----

// FNV-1a over the bytes of a height grid.
template <class T>
std::uint64_t hash_values(std::span<const T> values, std::uint64_t h = 14695981039346656037ull) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  for (std::size_t k = 0; k < values.size_bytes(); ++k) h = (h ^ bytes[k]) * 1099511628211ull;
  return h;
}

struct RunFigures {
  double ms = 0;
  double cpuMs = 0;  // on all threads
  double peakBytes = 0;
  std::uint64_t hash = 0;
};

// One run of `work` in a forked child, so that each run starts from the same
// fresh heap whichever ran before it: its wall time, the child's peak
// resident memory with the program already made, and the hash it returns.
RunFigures run_in_child(const std::function<std::uint64_t(std::vector<Move>)>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::vector<Move> moves = pocket_program(kMoves);
    moves.shrink_to_fit();
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    RunFigures f;
    f.hash = work(std::move(moves));
    f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.cpuMs = static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    f.peakBytes = status_bytes("VmHWM");
    const bool sent = write(fds[1], &f, sizeof f) == sizeof f;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  RunFigures f;
  const bool got = child > 0 && read(fds[0], &f, sizeof f) == sizeof f;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return got ? f : RunFigures{};
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The naive stamp and session creation with playback to the end, run in turn
// for `rounds` rounds so that both see the same load on a shared machine;
// medians of each, their ratio, the larger peak memory of each and the hash
// of each one's final heights (the session's over its tiles in index order).
// The argument is the session's worker count.
void pocket_naive_against_session(benchmark::State& state) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  constexpr int kRounds = 5;
  std::vector<double> naiveMs, oursMs, oursCpuMs;
  double naivePeak = 0, oursPeak = 0;
  std::uint64_t naiveHash = 0, oursHash = 0;
  bool mixed = false;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      const RunFigures naive = run_in_child([](const std::vector<Move>& moves) {
        const std::vector<float> grid = naive_stamp(moves);
        return hash_values(std::span<const float>(grid));
      });
      const RunFigures ours = run_in_child([workers](std::vector<Move> moves) {
        auto s = make_session(std::move(moves), workers);
        play_through(*s);
        const MaterialModel& field = *s->engine.material;
        std::uint64_t h = hash_values(std::span<const std::uint16_t>());
        for (std::uint32_t i = 0; !field.tile_heights(i).empty(); ++i) h = hash_values(field.tile_heights(i), h);
        return h;
      });
      if (naive.peakBytes <= 0 || ours.peakBytes <= 0) {
        state.SkipWithError("a child did not report");
        return;
      }
      mixed = mixed || (r > 0 && (naive.hash != naiveHash || ours.hash != oursHash));
      naiveMs.push_back(naive.ms);
      oursMs.push_back(ours.ms);
      oursCpuMs.push_back(ours.cpuMs);
      naivePeak = std::max(naivePeak, naive.peakBytes);
      oursPeak = std::max(oursPeak, ours.peakBytes);
      naiveHash = naive.hash;
      oursHash = ours.hash;
    }
  }
  if (mixed) state.SkipWithError("a method gave different heights in different rounds");
  state.counters["naive_ms"] = median_of(naiveMs);
  state.counters["ours_ms"] = median_of(oursMs);
  state.counters["ours_cpu_ms"] = median_of(oursCpuMs);
  state.counters["time_ratio"] = median_of(oursMs) / median_of(naiveMs);
  state.counters["naive_MiB"] = naivePeak / 1048576.0;
  state.counters["ours_MiB"] = oursPeak / 1048576.0;
  state.counters["memory_ratio"] = oursPeak / naivePeak;
  state.SetLabel("naive " + hex(naiveHash) + " ours " + hex(oursHash));
}

BENCHMARK(pocket_naive_against_session)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pocket_naive_stamp_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pocket_creation_and_playback_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

#define CHECKPOINT_BENCH(fn)             \
  BENCHMARK(fn)                          \
      ->Iterations(1)                    \
      ->Repetitions(5)                   \
      ->ComputeStatistics("min", min_of) \
      ->ReportAggregatesOnly(true)       \
      ->Unit(benchmark::kMillisecond)

CHECKPOINT_BENCH(pocket_naive_stamp);
CHECKPOINT_BENCH(pocket_session_creation);
CHECKPOINT_BENCH(pocket_playback);
CHECKPOINT_BENCH(pocket_creation_and_playback);

}  // namespace
}  // namespace carvolane
