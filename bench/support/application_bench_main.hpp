#pragma once

// The main of a benchmark program that needs a Qt application object. main
// owns the application on its stack for the run, so it is gone before the
// exit handlers take Qt's own globals down: a function-local static one is
// destroyed after them, and a GUI application crashes there.

#include <benchmark/benchmark.h>

namespace carvolane::bench {

// Runs the benchmarks chosen on the command line: 1 on an argument neither
// Qt nor the benchmark library took, else 0.
inline int runBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Application is QCoreApplication, QGuiApplication or QApplication; it takes
// its own arguments (-platform …) before the benchmark library sees the rest.
template <class Application>
int runWithApplication(int argc, char** argv) {
  Application application(argc, argv);
  return runBenchmarks(argc, argv);
}

}  // namespace carvolane::bench
