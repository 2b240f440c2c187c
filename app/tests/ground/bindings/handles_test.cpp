// Session handles and the simulation contract against the fake engine: one
// release per handle, after the last copy and after any call still running.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <cmath>

#include "fake_library.hpp"
#include "ground/bindings/engine_handles.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/bindings/simulation_backend.hpp"
#include "wire/codec.hpp"

namespace carvolane::app {
namespace {

// Runs on the base fixture's fresh, initialised library copy, so counters and events start with
// the reply to init.
class FakeSessions : public testing::FakeEngineTest {
 protected:
  // Reports a failure with EXPECT and returns an empty session, because ASSERT's bare return does
  // not compile in a function that returns a value.
  SimulationSession newSession() {
    EngineResult<SimulationSession> made =
        QCoro::waitFor(SimulationSession::newInstance(Toolpath{}, GeneratorSettings{}, 100, 100, 10, 5, 64));
    EXPECT_TRUE(made.ok()) << made.text();
    return made.ok() ? std::move(made).value() : SimulationSession{};
  }
};

TEST_F(FakeSessions, DroppingTheOnlyReferenceDuringACallReleasesOnceAfterTheReply) {
  std::optional<SimulationSession> session(newSession());
  fake().holdReplies(true);
  {
    // A QCoro task starts at once, so the call has already reached the fake engine, and holds its
    // own reference, before the next line drops the session.
    QCoro::Task<EngineResult<SimulationUpdate>> running = session->advanceToTime(1.5);
    session.reset();
    // The held reply keeps the call unfinished; a release here would free the session while the
    // engine still uses it.
    EXPECT_EQ(fake().counters().releases, 0);

    // Must come before waitFor, which would otherwise wait for a reply that is not posted.
    fake().holdReplies(false);
    const EngineResult<SimulationUpdate> update = QCoro::waitFor(running);
    ASSERT_TRUE(update.ok()) << update.text();
    EXPECT_EQ(update->frame.time, 1.5);
  }
  // The finished call was the last holder.
  EXPECT_EQ(fake().counters().releases, 1);
  // Post 32 is the reply to init and post 11 the one that delivers the new session. The retain
  // belongs to the advance call, whose reply is post 4; the release has to follow that post.
  EXPECT_EQ(fake().events(), "post 32,post 11,retain,post 4,release");
}

// Four handles exist at the end of the block, the first and its three copies, yet they account for
// one release and no retain: copying does not call the engine. The event log in the test above
// shows a retain only for a call in progress.
TEST_F(FakeSessions, CopiesShareOneReferenceReleasedWhenTheLastGoes) {
  {
    SimulationSession first = newSession();
    std::vector<SimulationSession> copies(3, first);
    EXPECT_EQ(copies[2], first);
  }
  EXPECT_EQ(fake().counters().releases, 1);
  EXPECT_EQ(fake().counters().retains, 0);
}

TEST_F(FakeSessions, CreateSessionSendsTheMaterialsStockAndSafeZ) {
  GeneratorSettings settings;
  settings.material = Material{"Birch", 300, 200, 18, 5};
  Toolpath toolpath{{Move::rapid(1, 2), Move::linear(1, 2, -1, 600)}};
  const EngineResult<SimulationContractPtr> made =
      QCoro::waitFor(EngineSimulationBackend{}.createSession(settings, 128, toolpath));
  ASSERT_TRUE(made.ok()) << made.text();

  const auto [id, bytes] = fake().lastCall();
  ASSERT_EQ(id, 11);
  // The reader moves forward with each read, so the reads below must keep the order in which the
  // arguments were written: toolpath, settings, four doubles, then the 32-bit value.
  wire::WireReader r(bytes.data(), bytes.size());
  EXPECT_EQ(wire::decode<Toolpath>(r), toolpath);
  EXPECT_EQ(wire::decode<GeneratorSettings>(r), settings);
  // Declarators in one declaration are initialised from left to right, so these reads are in
  // order; as arguments of one function call they would not be.
  const double width = r.read_f64(), height = r.read_f64(), thickness = r.read_f64(), safeZ = r.read_f64();
  EXPECT_EQ(width, 300.0);
  EXPECT_EQ(height, 200.0);
  EXPECT_EQ(thickness, 18.0);
  EXPECT_EQ(safeZ, 5.0);
  EXPECT_EQ(r.read_u32(), 128u);
}

// ---- The imported program's adapter ----

std::shared_ptr<const ImportedProgram> programOfDurations(const std::vector<double>& durations) {
  // The total is kept equal to the sum of the motions: {1, 2, 3} gives three motions and a total
  // of 6.
  ImportedProgram program;
  double total = 0;
  for (double d : durations) {
    ProgramMotion m;
    m.duration = d;
    total += d;
    program.motions.push_back(m);
  }
  program.totalDuration = total;
  return std::make_shared<const ImportedProgram>(std::move(program));
}

class ImportedAdapter : public FakeSessions {
 protected:
  // The engine is given an empty program, while the adapter holds a local one of 6 seconds, so
  // answers about durations can only come from the local copy.
  std::shared_ptr<ImportedSimulationSessionAdapter> adapter() {
    EngineResult<ImportedSimulation> made =
        QCoro::waitFor(ImportedSimulation::newInstance(ImportedProgram{}, ProgramSetup{}));
    EXPECT_TRUE(made.ok()) << made.text();
    return ImportedSimulationSessionAdapter::create(std::move(made).value(), programOfDurations({1, 2, 3}));
  }
};

TEST_F(ImportedAdapter, SeekReturnsTheLatestTileOfEachIndexInFirstSeenOrder) {
  auto sim = adapter();
  ASSERT_TRUE(QCoro::waitFor(sim->advanceToTime(1.0)).ok());
  const EngineResult<SimulationUpdate> second = QCoro::waitFor(sim->advanceToTime(2.0));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->frame.tiles.size(), 2u);  // only this step's tiles

  const EngineResult<SimulationUpdate> seek = QCoro::waitFor(sim->seek(0));
  ASSERT_TRUE(seek.ok()) << seek.text();
  std::vector<std::uint32_t> order;
  std::vector<std::uint16_t> heights;
  for (const TileUpdate& t : seek->frame.tiles) {
    order.push_back(t.tileIndex);
    heights.push_back(t.heights.at(0));
  }
  // Tile 3 comes from the first step alone and keeps height 100. Tile 5 is replaced by the second
  // step's 200 but keeps its place, and tile 8 is added at the end.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 5, 8}));
  EXPECT_EQ(heights, (std::vector<std::uint16_t>{100, 200, 200}));  // tile 5 is the newer one
  // The argument 0 does not rewind anything: the frame carries the time and tool position of the
  // last advance.
  EXPECT_EQ(seek->frame.time, 2.0);
  EXPECT_EQ(seek->frame.toolX, 20.0);
  EXPECT_EQ(seek->stats, zeroSimulationStats());
}

TEST_F(ImportedAdapter, SeekBeforeAnyAdvanceFirstAdvancesToTimeZero) {
  auto sim = adapter();
  const EngineResult<SimulationUpdate> seek = QCoro::waitFor(sim->seek(7));
  ASSERT_TRUE(seek.ok()) << seek.text();
  const auto [id, bytes] = fake().lastCall();
  EXPECT_EQ(id, 3);
  wire::WireReader r(bytes.data(), bytes.size());
  // Skips the 64-bit value that precedes the time in the arguments.
  r.read_u64();
  EXPECT_EQ(r.read_f64(), 0.0);
  EXPECT_EQ(seek->frame.time, 0.0);
}

TEST_F(ImportedAdapter, DurationDetailAndIndexNeverAskTheEngine) {
  auto sim = adapter();
  // Init and the creation of the simulation have already counted as asynchronous calls, so only
  // the difference matters.
  const int callsBefore = fake().counters().async_calls;
  EXPECT_EQ(QCoro::waitFor(sim->getTotalDuration()).value(), 6.0);
  EXPECT_FALSE(QCoro::waitFor(sim->renderDetail(0, 0, 0.1, 10, 10)).value().has_value());
  EXPECT_EQ(QCoro::waitFor(sim->getIndexForTime(1.5)).value(), 1);
  EXPECT_EQ(fake().counters().async_calls, callsBefore);
}

TEST(ImportedIndexForTime, WalksTheRunningSumOfDurations) {
  const auto program = programOfDurations({1, 2, 3});
  // The motions end at 1, 3 and 6. A time on a boundary belongs to the motion that ends there, so
  // 1 gives index 0 and 1.5 gives 1. Times past the end, and NaN, give the last index, 2.
  const std::vector<std::pair<double, int>> cases = {{0, 0}, {1, 0}, {1.5, 1}, {6, 2}, {10, 2}, {NAN, 2}};
  for (const auto& [time, index] : cases) {
    EXPECT_EQ(ImportedSimulationSessionAdapter::indexForTime(*program, time), index) << "time " << time;
  }
  EXPECT_EQ(ImportedSimulationSessionAdapter::indexForTime(ImportedProgram{}, 3), 0);
}

}  // namespace
}  // namespace carvolane::app
