// Streaming a short-segment program over a real pseudo-terminal to a GRBL
// responder: answering "ok" at once, how many lines per second the
// character-counting pump gets through when the controller never makes it
// wait; answering at the pace of a 115200-baud wire, how close the pump
// comes to what the wire allows and how often it let the board's buffer run
// below half. The far side's 128-byte buffer bounds what is in flight.
#include <benchmark/benchmark.h>

#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "support/grbl_pty_responder.hpp"
#include "support/machine_test_rig.hpp"

#include <QEventLoop>
#include <QTimer>

namespace carvolane::machine::testing {
namespace {

// The tests' settle() sleeps 10 ms between event batches, which would be all
// this measured: here the loop runs flat out and only looks up every 1 ms.
bool runUntil(const std::function<bool()>& done, int boundMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(1);
  loop.exec();
  return done();
}

QByteArray shortSegments(int lines) {
  QByteArray text = "G21 G90 G54\nG0 Z5\nG1 Z-0.5 F600\n";
  for (int i = 0; i < lines; ++i) {
    text += "G1 X" + QByteArray::number((i % 9973) * 0.013, 'f', 3) + " Y" +
            QByteArray::number((i % 7919) * 0.017, 'f', 3) + " Z-" + QByteArray::number((i % 97) * 0.005, 'f', 3) +
            "\n";
  }
  text += "G0 Z5\nM30\n";
  return text;
}

// A controller connected to the responder over the pseudo-terminal, Idle,
// with `lines` short segments loaded and validated.
struct StreamingRig {
  MachineTestRig rig;
  GrblPtyResponder far;
  MachineController& c = *rig.controller;
  QByteArray program;
  int blocks = 0;

  void poll() {
    const int before = far.statusQueries();
    rig.clock->advance(MachineController::kPollPeriodMs);
    settle([&] { return far.statusQueries() > before; }, 1000);
    drain(5);
  }
  // The reason it could not be made ready, or nothing.
  const char* prepare(int lines) {
    run(c.link().connectSerial(DesktopSerialTransport::endpointFor(far.devicePath(), QStringLiteral("responder"))));
    settle([&] { return c.link().linesInFlight() == 0; });
    poll();
    if (!settle([&] { return c.link().snapshot().isIdle(); })) return "the responder never reported Idle";
    program = shortSegments(lines);
    run(c.runner().loadImportedJobInBackground(QByteArray(program), QStringLiteral("bench.nc")));
    if (!c.runner().job() || !c.runner().job()->isValid()) return "the program did not validate";
    blocks = static_cast<int>(c.runner().job()->blockCount());
    return nullptr;
  }
};

void BM_StreamInstantOk(benchmark::State& state) {
  StreamingRig r;
  if (const char* problem = r.prepare(static_cast<int>(state.range(0)))) {
    state.SkipWithError(problem);
    return;
  }
  MachineController& c = r.c;
  GrblPtyResponder& far = r.far;
  const QByteArray& program = r.program;
  const int blocks = r.blocks;
  const auto poll = [&] { r.poll(); };
  int mostHeld = 0;
  for (auto _ : state) {
    run(c.runner().startStreaming());
    if (!runUntil([&] { return c.runner().acknowledgedBlocks() >= blocks; }, 120000)) {
      state.SkipWithError("the run stalled");
      break;
    }
    state.PauseTiming();
    // Completion waits for the Idle report after the last "ok"; that is the
    // poll period, not the pump, so it stays out of the timing.
    for (int i = 0; i < 50 && c.runner().runState() == MachineRunState::running; ++i) poll();
    if (c.runner().runState() != MachineRunState::completed) state.SkipWithError("the run did not complete");
    mostHeld = std::max(mostHeld, far.mostHeldUnanswered());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * blocks);
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(blocks) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["mean_line_bytes"] = static_cast<double>(program.size()) / blocks;
  state.counters["most_unanswered_bytes"] = mostHeld;
  c.dispose();
}
BENCHMARK(BM_StreamInstantOk)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 115200 baud, 8N1: ten bits a byte.
constexpr int kWireBytesPerSecond = 11520;

void BM_StreamAt115200Baud(benchmark::State& state) {
  StreamingRig r;
  if (const char* problem = r.prepare(static_cast<int>(state.range(0)))) {
    state.SkipWithError(problem);
    return;
  }
  MachineController& c = r.c;
  GrblPtyResponder& far = r.far;
  const QByteArray& program = r.program;
  const int blocks = r.blocks;
  const auto poll = [&] { r.poll(); };
  far.setWireRate(kWireBytesPerSecond);
  for (auto _ : state) {
    run(c.runner().startStreaming());
    if (!runUntil([&] { return c.runner().acknowledgedBlocks() >= blocks; }, 600000)) {
      state.SkipWithError("the run stalled");
      break;
    }
    state.PauseTiming();
    for (int i = 0; i < 50 && c.runner().runState() == MachineRunState::running; ++i) poll();
    if (c.runner().runState() != MachineRunState::completed) state.SkipWithError("the run did not complete");
    state.ResumeTiming();
  }
  const double meanLineBytes = static_cast<double>(program.size()) / blocks;
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(blocks) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["wire_limit_lines_per_s"] = kWireBytesPerSecond / meanLineBytes;
  state.counters["mean_line_bytes"] = meanLineBytes;
  state.counters["fell_below_half"] = far.fellBelowHalf();
  state.counters["most_unanswered_bytes"] = far.mostHeldUnanswered();
  state.counters["bytes_lost"] = far.bytesLost();
  c.dispose();
}
BENCHMARK(BM_StreamAt115200Baud)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace carvolane::machine::testing
