// Loading a program the size users stream: validating 1, 10 and 50 MB of
// short V-carve moves in one pass, then planning its restart checkpoints.
// Peak memory is the process's resident high-water mark after the run, so the
// sizes are registered smallest first.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QByteArray>
#include <QString>

#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/job_restart_planner.hpp"

namespace carvolane::machine {
namespace {

QByteArray vcarveProgram(qsizetype bytes) {
  QByteArray text = "G21 G90 G54\nG0 Z5\nM3 S18000\nG4 P2\n";
  text.reserve(bytes + 64);
  int i = 0;
  while (text.size() < bytes - 16) {
    // Lifts every 200 moves give the planner checkpoints to make.
    if (i % 200 == 0)
      text += "G0 Z5\nG0 X" + QByteArray::number(i % 997) + " Y" + QByteArray::number(i % 491) + "\nG1 Z-0.5 F600\n";
    text += "G1 X" + QByteArray::number((i % 9973) * 0.013, 'f', 3) + " Y" +
            QByteArray::number((i % 7919) * 0.017, 'f', 3) + " Z-" + QByteArray::number((i % 97) * 0.005, 'f', 3) +
            "\n";
    ++i;
  }
  text += "G0 Z5\nM5\nM30\n";
  return text;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ValidateProgram(benchmark::State& state) {
  const QByteArray text = vcarveProgram(state.range(0) * 1000 * 1000);
  qsizetype blocks = 0;
  for (auto _ : state) {
    const CncJob job = GcodeValidator::validate(QByteArrayView(text), false, QStringLiteral("bench.nc"));
    if (!job.isValid()) state.SkipWithError("the program did not validate");
    blocks = job.blockCount();
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["peakRSS_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_ValidateProgram)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestartCheckpoints50MB(benchmark::State& state) {
  const CncJob job = GcodeValidator::validate(QByteArrayView(vcarveProgram(qsizetype{50} * 1000 * 1000)), false,
                                              QStringLiteral("bench.nc"));
  if (!job.isValid()) state.SkipWithError("the program did not validate");
  std::size_t checkpoints = 0;
  for (auto _ : state) {
    const auto planned = JobRestartPlanner::checkpoints(job);
    checkpoints = planned.size();
    benchmark::DoNotOptimize(checkpoints);
  }
  state.counters["checkpoints"] = static_cast<double>(checkpoints);
  state.counters["peakRSS_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_RestartCheckpoints50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace carvolane::machine
