/*
 * Drives a SimulationController over a fake backend and a clock moved by hand, to check sessions,
 * seeks, playback, rebuilds and shutdown one step at a time. A session is installed in two steps,
 * prepareSession and then commitSession, which the fixture's install() joins. To catch a call
 * midway, a test holds one of the backend's named gates ("session", "advance", "detail"), acts on
 * the controller, then releases the gate and calls spin() so that the waiting work goes on.
 * Outcomes are read from the controller's getters, the count of changed signals and the times the
 * fake session recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "controllers/simulation_controller.hpp"
#include "fake_machine_clock.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;
using testing::spin;

class SimulationControllerTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so backend and clock must stay above sim,
  // which is handed both.
  SimulationControllerTest()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        sim(backend, clock) {
    QObject::connect(&sim, &BatchedChangeNotifier::changed, [this] { ++notifications; });
  }

  // The result has two layers: the engine call may fail, and a call that worked may still hold no
  // session because it was overtaken. A failure is recorded here and also comes back as an empty
  // optional, so callers check just the optional.
  std::optional<PreparedSimulationSession> prepare() {
    auto prepared = app::testing::wait(sim.prepareSession({}, GeneratorSettings{}, Toolpath{}));
    EXPECT_TRUE(prepared.ok());
    return prepared.ok() ? *prepared : std::nullopt;
  }
  // A failed ASSERT leaves install() but not the test that called it; the test runs on without a
  // session.
  void install() {
    auto prepared = prepare();
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(sim.commitSession(*prepared));
  }

  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  SimulationController sim;
  int notifications = 0;
};

// A prepared session can be committed until a later prepare or a reset overtakes it: the second
// prepare outdates the first, reset() outdates the second, and the third goes in.
TEST_F(SimulationControllerTest, OnlyTheNewestPrepareCommits) {
  auto first = prepare();
  auto second = prepare();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(sim.commitSession(*first));
  sim.reset();
  EXPECT_FALSE(sim.commitSession(*second));
  auto third = prepare();
  ASSERT_TRUE(third);
  EXPECT_TRUE(sim.commitSession(*third));
  EXPECT_EQ(sim.atlasLayout(), (render::StockAtlasLayout{4, 2, 128}));
  EXPECT_EQ(sim.totalDuration(), 10);
  // Sharing the backend and the clock is not enough: a controller refuses a session that another
  // one prepared.
  SimulationController other(backend, clock);
  EXPECT_FALSE(other.commitSession(*third));
}

TEST_F(SimulationControllerTest, PrepareOvertakenWhileWaitingGivesNone) {
  backend->gates->hold("session");
  std::optional<EngineResult<std::optional<PreparedSimulationSession>>> out;
  // The task stores its result in out when it finishes, so out is declared first and outlives it.
  auto task = app::testing::detail::store(sim.prepareSession({}, GeneratorSettings{}, Toolpath{}), &out);
  sim.reset();
  backend->gates->release("session");
  spin();
  // Being overtaken is no error: the result is ok and the optional inside it is empty.
  ASSERT_TRUE(out && out->ok());
  EXPECT_FALSE(out->value().has_value());
}

TEST_F(SimulationControllerTest, TogglePlaybackNeedsADurationAndRestartsAtTheEnd) {
  sim.togglePlayback();
  EXPECT_FALSE(sim.isPlaying());
  // The duration is set before install(), because it is the session made there that takes it up.
  backend->sessionDuration = 0;
  install();
  sim.togglePlayback();
  EXPECT_FALSE(sim.isPlaying());
  backend->sessionDuration = 10;
  install();
  (void)app::testing::wait(sim.setSimProgress(1.0));
  EXPECT_EQ(sim.simProgress(), 1);
  // At progress 1 there is nothing left to play, so the toggle rewinds to 0 and starts from there.
  sim.togglePlayback();
  EXPECT_TRUE(sim.isPlaying());
  EXPECT_EQ(sim.simProgress(), 0);
}

TEST_F(SimulationControllerTest, TicksMoveTheClockBySpeedFromTheSecondTick) {
  install();
  sim.setSimSpeed(2);
  sim.togglePlayback();
  // This reaches the first tick exactly. With no earlier tick to measure from, no simulated time
  // passes.
  clock->advance(16);
  EXPECT_EQ(sim.simTime(), 0);  // the first tick only starts the measure
  clock->advance(1000);
  // 1000 ms of ticks after the first (16 ms apart, so the last lands on 1008).
  EXPECT_NEAR(sim.simTime(), 2 * 0.992, 1e-12);
  // Progress is time over the duration of 10: 1.984 s gives 0.1984.
  EXPECT_NEAR(sim.simProgress(), sim.simTime() / 10, 1e-12);
  EXPECT_TRUE(sim.currentUpdate());
  // Ten more seconds at double speed would pass the end, so time stops at exactly 10 and playback
  // switches itself off.
  clock->advance(10000);
  EXPECT_FALSE(sim.isPlaying());
  EXPECT_EQ(sim.simProgress(), 1);
  EXPECT_EQ(sim.simTime(), 10);
}

TEST_F(SimulationControllerTest, BadSpeedsAreIgnoredAndProgressIsClamped) {
  install();
  // Each bad value must leave the speed at its initial 1; infinity is refused along with NaN, zero
  // and negatives.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    sim.setSimSpeed(bad);
    EXPECT_EQ(sim.simSpeed(), 1);
  }
  (void)app::testing::wait(sim.setSimProgress(1.7));
  EXPECT_EQ(sim.simProgress(), 1);
  (void)app::testing::wait(sim.setSimProgress(-0.2));
  EXPECT_EQ(sim.simProgress(), 0);
  (void)app::testing::wait(sim.setSimProgress(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(sim.simProgress(), 0);
  // The getters alone would not show a NaN passed on to the engine, so the recorded advance times
  // are checked too.
  for (double t : backend->sessions.back()->advancedTo) EXPECT_TRUE(std::isfinite(t));
}

TEST_F(SimulationControllerTest, EndReachedDuringAFetchQueuesTheFinalFrame) {
  install();
  backend->gates->hold("advance");
  sim.setSimSpeed(100);
  sim.togglePlayback();
  clock->advance(16);   // starts the measure and a fetch, held
  // 200 ms at 100x is 20 s of simulated time, beyond the duration of 10, so the end is reached
  // while the earlier fetch still waits.
  clock->advance(200);  // 100x: the end, while the fetch waits
  EXPECT_EQ(sim.simProgress(), 1);
  backend->gates->pass("advance");
  while (backend->gates->release("advance")) spin();
  spin();
  const auto& advanced = backend->sessions.back()->advancedTo;
  ASSERT_FALSE(advanced.empty());
  // The held fetch was begun for an earlier time. Without a further advance to 10 the view would
  // stay on that frame although playback has ended.
  EXPECT_EQ(advanced.back(), 10);
  ASSERT_TRUE(sim.currentUpdate());
  EXPECT_EQ(sim.currentUpdate()->frame.time, 10);
}

TEST_F(SimulationControllerTest, QuickSeeksCoalesceIntoFewEngineCallsAndShowEachOneFinished) {
  install();
  backend->gates->hold("advance");
  std::vector<QCoro::Task<EngineStatus>> seeks;
  seeks.push_back(sim.setSimProgress(0.1));
  spin();  // the loop starts and its first advance waits
  ASSERT_EQ(backend->gates->waiting("advance"), 1u);
  const int before = notifications;
  // Nine more targets, times 2 to 10, arrive while the advance to 1 is held. Just the newest is
  // kept, so the whole run costs two engine calls.
  for (int i = 2; i <= 10; ++i) seeks.push_back(sim.setSimProgress(i / 10.0));
  const int slider = notifications - before;  // one per call, for the slider
  backend->gates->release("advance");
  spin();
  // The step that finished is shown while the newest target is worked on;
  // the slider stays where it was left.
  ASSERT_TRUE(sim.currentUpdate());
  EXPECT_EQ(sim.currentUpdate()->frame.time, 1);
  EXPECT_EQ(sim.simProgress(), 1.0);
  ASSERT_EQ(backend->gates->waiting("advance"), 1u);
  backend->gates->release("advance");
  spin();
  EXPECT_EQ(backend->gates->count("advance"), 2u);
  // With the slider's own signals taken off, two remain: one for the frame at 1 and one for the
  // frame at 10.
  EXPECT_EQ(notifications - before - slider, 2);
  ASSERT_TRUE(sim.currentUpdate());
  // The last frame still holds every tile the run changed, whichever
  // intermediate frame the viewport read.
  std::vector<std::uint32_t> tiles;
  for (const TileUpdate& tile : sim.currentUpdate()->frame.tiles) tiles.push_back(tile.tileIndex);
  EXPECT_EQ(tiles, (std::vector<std::uint32_t>{1, 10}));
  EXPECT_EQ(sim.currentUpdate()->frame.time, 10);
  EXPECT_EQ(sim.simProgress(), 1.0);
}

// A drag of the slider: every move lands while the engine is still on the
// one before. Each finished step reaches the viewport, not only the last.
TEST_F(SimulationControllerTest, AScrubShowsAFrameForMostOfItsSteps) {
  install();
  backend->gates->hold("advance");
  constexpr int kSteps = 20;
  std::vector<QCoro::Task<EngineStatus>> seeks;
  std::vector<std::shared_ptr<const SimulationUpdate>> shown;
  QObject::connect(&sim, &BatchedChangeNotifier::changed, [&] {
    // A slider move also signals, so a frame counts as new when its pointer differs from the last
    // one. Holding the shared pointers keeps old frames alive, so a new frame cannot reuse an
    // address and be missed.
    if (sim.currentUpdate() && (shown.empty() || shown.back() != sim.currentUpdate())) {
      shown.push_back(sim.currentUpdate());
    }
  });
  for (int i = 1; i <= kSteps; ++i) {
    seeks.push_back(sim.setSimProgress(double(i) / kSteps));
    spin();
    backend->gates->release("advance");
  }
  while (backend->gates->release("advance")) spin();
  spin();
  // Of 20 steps at least 10 must show a frame of their own. The exact number is left open; the
  // order is not, since frame times may not go back.
  EXPECT_GE(int(shown.size()), kSteps / 2);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back()->frame.time, 10);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i]->frame.time, shown[i - 1]->frame.time);
}

// A jump that cuts for a while shows how far it got, from the engine's
// reports of the call, until the jump ends, however it ends; a report from a
// call that ended shows nothing.
struct JumpEnd {
  const char* name;
  std::function<void(SimulationController&, testing::FakeSession&)> before;  // then the advance answers
  // Whether currentUpdate() holds a frame once the jump is over.
  bool frameShown;
};

class JumpProgress : public SimulationControllerTest, public ::testing::WithParamInterface<JumpEnd> {};

TEST_P(JumpProgress, IsShownWhileTheJumpCutsAndClearedWhenItEnds) {
  install();
  backend->gates->hold("advance");
  auto seek = sim.setSimProgress(1.0);
  spin();
  ASSERT_EQ(backend->gates->waiting("advance"), 1u);
  testing::FakeSession& session = *backend->sessions.back();
  EXPECT_FALSE(sim.jumpProgress());
  const int before = notifications;
  ASSERT_TRUE(session.report(200, 500)) << "the jump's call was begun to report";
  ASSERT_TRUE(sim.jumpProgress());
  // 200 of 500 is 0.4. The next report, 201 of 500, is 40.2 per cent and so still 40, which is why
  // it sends no signal.
  EXPECT_DOUBLE_EQ(*sim.jumpProgress(), 0.4);
  EXPECT_EQ(notifications - before, 1) << "the view hears of it";
  session.report(201, 500);  // the same whole per cent: nothing to redraw
  EXPECT_EQ(notifications - before, 1);
  session.report(300, 500);
  EXPECT_DOUBLE_EQ(*sim.jumpProgress(), 0.6);

  GetParam().before(sim, session);
  backend->gates->release("advance");
  spin();
  EXPECT_FALSE(sim.jumpProgress());
  EXPECT_EQ(sim.currentUpdate() != nullptr, GetParam().frameShown);
  const int ended = notifications;
  session.report(400, 500);
  EXPECT_FALSE(sim.jumpProgress()) << "a report after the end";
  EXPECT_EQ(notifications, ended);
}

// Of the three endings just the first leaves a frame. The name becomes part of the test's name,
// where GoogleTest takes letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Ends, JumpProgress,
    ::testing::Values(
        JumpEnd{"theFrameArrives", [](SimulationController&, testing::FakeSession&) {}, true},
        JumpEnd{"theJumpFails", [](SimulationController&, testing::FakeSession& s) { s.failAdvance = true; }, false},
        JumpEnd{"theSessionIsDropped", [](SimulationController& c, testing::FakeSession&) { c.reset(); }, false}),
    [](const ::testing::TestParamInfo<JumpEnd>& row) { return std::string(row.param.name); });

TEST_F(SimulationControllerTest, RebuildSwitchesTheLayoutOnlyWithItsFrame) {
  install();
  (void)app::testing::wait(sim.setSimProgress(0.5));
  backend->gates->hold("advance");
  std::vector<std::string> errors;
  sim.setSimTileRes(
      256, [&](const std::string& e) { errors.push_back(e); }, GeneratorSettings{}, Toolpath{});
  // The flag is up as soon as the call returns, before the event loop has run.
  EXPECT_TRUE(sim.isRebuildingSession());
  spin();
  ASSERT_EQ(backend->gates->waiting("advance"), 1u);
  // The new session is installed but its frame is not there yet.
  EXPECT_EQ(sim.atlasLayout().tileResolution, 128u);
  backend->gates->release("advance");
  spin();
  EXPECT_FALSE(sim.isRebuildingSession());
  EXPECT_EQ(sim.atlasLayout().tileResolution, 256u);
  // The rebuilt session goes back to the old position: progress 0.5 of 10 is 5.
  EXPECT_EQ(sim.simTime(), 5);
  EXPECT_TRUE(errors.empty());
  // Asking for the resolution already in use starts no rebuild.
  sim.setSimTileRes(256, nullptr, GeneratorSettings{}, Toolpath{});
  EXPECT_FALSE(sim.isRebuildingSession());
}

// With no toolpath there is nothing to rebuild from: the session is dropped, and the layout stays
// at 128 instead of taking the 64 asked for.
TEST_F(SimulationControllerTest, RebuildWithoutToolpathResetsAndKeepsTheLayout) {
  install();
  sim.setSimTileRes(64, nullptr, GeneratorSettings{}, std::nullopt);
  spin();
  EXPECT_FALSE(sim.session());
  EXPECT_EQ(sim.atlasLayout().tileResolution, 128u);
}

TEST_F(SimulationControllerTest, DetailPatchDroppedWhenTheFrameChanged) {
  install();
  (void)app::testing::wait(sim.ensureSimFrame());
  backend->gates->hold("detail");
  std::optional<EngineResult<std::optional<DetailPatch>>> patch;
  auto task = app::testing::detail::store(sim.renderDetail(render::DetailRegion{0, 0, 0.1, 4, 4}), &patch);
  (void)app::testing::wait(sim.setSimProgress(0.3));
  backend->gates->release("detail");
  spin();
  ASSERT_TRUE(patch && patch->ok());
  EXPECT_FALSE(patch->value().has_value());
  sim.togglePlayback();
  // During playback a detail request gives no patch either.
  EXPECT_FALSE(app::testing::wait(sim.renderDetail(render::DetailRegion{0, 0, 0.1, 4, 4})).value().has_value());
}

TEST_F(SimulationControllerTest, UploadRingAndFrameBudget) {
  EXPECT_EQ(sim.frameBudgetUsed(), 0);
  // The ring holds 60 samples, so the 61st overwrites slot 0 and leaves the cursor at 1. Samples 2
  // to 61 remain, with a mean of (2 + 61) / 2 = 31.5.
  for (int i = 1; i <= 61; ++i) sim.reportGpuUploadTime(i);
  EXPECT_EQ(sim.gpuUploadCursor(), 1u);
  ASSERT_EQ(sim.gpuUploadSamples().size(), 60u);
  EXPECT_EQ(sim.gpuUploadSamples().front(), 61);
  EXPECT_EQ(sim.maxGpuUploadTimeMs(), 61);
  EXPECT_DOUBLE_EQ(sim.avgGpuUploadTimeMs(), 31.5);  // mean of 2 .. 61
  install();
  (void)app::testing::wait(sim.ensureSimFrame());
  for (int i = 0; i < 60; ++i) sim.reportGpuUploadTime(2);
  // Sixty samples of 2 have replaced the old ones, so the upload mean is 2. The 5 ms in all, over
  // a frame of 1000/60 ms, come to 0.3.
  EXPECT_DOUBLE_EQ(sim.frameBudgetUsed(), (2 + 1 + 2) / (1000.0 / 60.0));
}

TEST_F(SimulationControllerTest, DisposeDuringAFetchTouchesNothing) {
  install();
  backend->gates->hold("advance");
  // Held by a raw pointer so that the test picks the moment of deletion, while the fetch and the
  // seek are still under way.
  auto* owned = new SimulationController(backend, clock);
  auto prepared = app::testing::wait(owned->prepareSession({}, GeneratorSettings{}, Toolpath{}));
  ASSERT_TRUE(prepared.ok() && prepared->has_value());
  ASSERT_TRUE(owned->commitSession(**prepared));
  auto fetch = owned->ensureSimFrame();
  auto seek = owned->setSimProgress(0.5);
  owned->dispose();
  delete owned;
  backend->gates->pass("advance");
  while (backend->gates->release("advance")) spin();
  spin();
  // Getting here is the check: work resumed after the deletion must not reach into the controller.
  SUCCEED();
}

}  // namespace
}  // namespace carvolane::app
