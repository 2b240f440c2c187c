/*
 * Stands in for the simulation and the shader readiness behind the viewport state, with public
 * fields that a test sets and the overrides read back. The calls that can be held are coroutines
 * that suspend on a gate, so a test can inspect the state in between and then open the gate to let
 * them finish. Call counters go up before any wait, so they count calls started, not completed.
 */
#pragma once

// A simulation and a shader side whose answers a test controls: refreshes and
// detail renders can be held open, failed and counted.

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorosignal.h>
#include <QObject>

#include "widgets/dashboard_viewport/dashboard_viewport_state.hpp"

namespace carvolane::app::testing {

// Keeps no memory of having been opened: open() wakes only those already waiting, and a coroutine
// that arrives later waits for the next one.
class Gate : public QObject {
  Q_OBJECT
 public:
  void open() { emit opened(); }
 signals:
  void opened();
};

class FakeSimulation final : public ViewportSimulation {
 public:
  bool session = true;
  bool playing = false;
  std::shared_ptr<const SimulationUpdate> update;
  render::StockAtlasLayout layout{8, 8, 128};
  int ensureCalls = 0, refreshCalls = 0, detailCalls = 0;
  bool holdRefresh = false, holdDetail = false;
  // Used up from the front, one for each refresh: with two entries, the first two refreshes fail
  // and the third succeeds.
  std::deque<std::string> refreshFailures;
  std::vector<double> uploadTimes;
  std::optional<double> jump;  // a long jump's figure
  Gate refreshGate, detailGate;

  bool hasSession() const override { return session; }
  bool isPlaying() const override { return playing; }
  std::shared_ptr<const SimulationUpdate> currentUpdate() const override { return update; }
  render::StockAtlasLayout atlasLayout() const override { return layout; }
  QCoro::Task<EngineStatus> ensureSimFrame() override {
    ++ensureCalls;
    co_return EngineStatus(EngineUnit{});
  }
  QCoro::Task<EngineStatus> refreshSimulationFrame() override {
    ++refreshCalls;
    // The flag is read once, on entry; clearing it later does not release a held call, only the
    // gate does. Failures are looked up after the wait, so one can still be queued while the call
    // is held.
    if (holdRefresh) co_await qCoro(&refreshGate, &Gate::opened);
    if (!refreshFailures.empty()) {
      std::string why = refreshFailures.front();
      refreshFailures.pop_front();
      co_return EngineStatus(engineError(why));
    }
    co_return EngineStatus(EngineUnit{});
  }
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(render::DetailRegion region) override {
    ++detailCalls;
    if (holdDetail) co_await qCoro(&detailGate, &Gate::opened);
    DetailPatch patch;
    patch.columns = region.columns;
    patch.rows = region.rows;
    // A flat patch of the size asked for: 4 columns by 3 rows give 12 heights of 100. The cast
    // comes first so that the product is formed in size_t.
    patch.heights.assign(std::size_t(region.columns) * region.rows, 100);
    co_return EngineResult<std::optional<DetailPatch>>(std::optional<DetailPatch>(std::move(patch)));
  }
  void reportGpuUploadTime(double ms) override { uploadTimes.push_back(ms); }
  double avgGpuUploadTimeMs() const override { return 1.5; }
  double maxGpuUploadTimeMs() const override { return 3; }
  double frameBudgetUsed() const override { return 0.25; }
  std::optional<double> jumpProgress() const override { return jump; }

  // A new update object: a new frame with one changed tile.
  void newFrame(std::uint32_t moveIndex = 0) {
    auto u = std::make_shared<SimulationUpdate>();
    u->frame.moveIndex = moveIndex;
    u->frame.tiles.push_back({0, 128, 128, std::vector<std::uint16_t>(128 * 128, 60000)});
    u->stats.stepTime = {1, 2, 4};
    u->stats.restoreTime = {0.5, 0.75, 1};
    u->stats.tilesPerFrame = {1, 1.5, 2};
    update = std::move(u);
  }
};

class FakeReadiness final : public RenderReadiness {
 public:
  bool ready = false;
  bool drawn = false;
  int prepareCalls = 0;
  // Stays set, unlike the queued refresh failures: prepareForRender fails and leaves ready alone
  // until a test resets it.
  std::optional<std::string> prepareFailure;
  Gate drawGate;

  bool programsReady() const override { return ready; }
  bool firstShaderDrawDone() const override { return drawn; }
  QCoro::Task<Status> prepareForRender() override {
    ++prepareCalls;
    if (prepareFailure) co_return fail(*prepareFailure);
    ready = true;
    co_return ok_status();
  }
  // Waits for the gate even if drawn is already true, and sets drawn only after it opens.
  QCoro::Task<void> nextShaderDraw() override {
    co_await qCoro(&drawGate, &Gate::opened);
    drawn = true;
  }
  QCoro::Task<void> waitForRasterIdle() override { co_return; }
};

}  // namespace carvolane::app::testing
