#pragma once

// A backend and simulation sessions that answer from memory. Any call can be
// held at a gate until the test opens it, so a test decides exactly which
// replies arrive, when, and in which order.

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controllers/pipeline_backend.hpp"
#include "ground/bindings/engine_calls.hpp"
#include "ground/utils/completion.hpp"

namespace carvolane::app::testing {

// The calls a test holds: each waits on its own completion, opened by name
// in arrival order.
class Gates {
 public:
  void hold(const std::string& call) { held_[call] = true; }
  void pass(const std::string& call) { held_[call] = false; }
  bool holds(const std::string& call) const {
    auto it = held_.find(call);
    return it != held_.end() && it->second;
  }
  QCoro::Task<> enter(const std::string& call) {
    calls.push_back(call);
    if (!holds(call)) co_return;
    auto gate = std::make_shared<machine::Completion>();
    waiting_[call].push_back(gate);
    co_await machine::waitUntilDone(*gate);
  }
  std::size_t waiting(const std::string& call) const {
    auto it = waiting_.find(call);
    return it == waiting_.end() ? 0 : it->second.size();
  }
  // Opens the oldest (or newest) held call of that name.
  bool release(const std::string& call, bool newest = false) {
    auto& queue = waiting_[call];
    if (queue.empty()) return false;
    std::shared_ptr<machine::Completion> gate = newest ? queue.back() : queue.front();
    if (newest) {
      queue.pop_back();
    } else {
      queue.pop_front();
    }
    gate->complete();
    return true;
  }
  std::size_t count(const std::string& call) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }
  std::vector<std::string> calls;

 private:
  std::map<std::string, bool> held_;
  std::map<std::string, std::deque<std::shared_ptr<machine::Completion>>> waiting_;
};

inline void spin(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A session of `duration` seconds, one move per second; every frame carries a
// tile whose index is the whole second it reached, so merged frames show
// which steps they hold.
class FakeSession final : public SimulationSessionContract, public std::enable_shared_from_this<FakeSession> {
 public:
  FakeSession(std::shared_ptr<Gates> gates, double duration, std::uint32_t tileResolution)
      : gates_(std::move(gates)), duration_(duration), resolution_(tileResolution) {}

  QCoro::Task<EngineResult<SimulationScene>> getSceneDetails() override {
    auto keep = shared_from_this();
    co_await gates_->enter("scene");
    SimulationScene scene;
    scene.tilesAcross = 4;
    scene.tilesDown = 2;
    scene.tileResolution = resolution_;
    co_return scene;
  }
  QCoro::Task<EngineResult<double>> getTotalDuration() override { co_return duration_; }
  QCoro::Task<EngineResult<int>> getIndexForTime(double seconds) override { co_return static_cast<int>(seconds); }
  QCoro::Task<EngineResult<SimulationUpdate>> seek(int moveIndex) override {
    auto keep = shared_from_this();
    lastCancel_ = calls::CallCancel::current();
    co_await gates_->enter("seek");
    co_return frameAt(moveIndex, 1000 + static_cast<std::uint32_t>(moveIndex));
  }
  QCoro::Task<EngineResult<SimulationUpdate>> advanceToTime(double seconds) override {
    auto keep = shared_from_this();
    lastCancel_ = calls::CallCancel::current();
    co_await gates_->enter("advance");
    if (failAdvance) co_return engineError("advance failed");
    advancedTo.push_back(seconds);
    co_return frameAt(seconds, static_cast<std::uint32_t>(seconds));
  }
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(double, double, double, int, int) override {
    auto keep = shared_from_this();
    co_await gates_->enter("detail");
    co_return std::optional<DetailPatch>(DetailPatch{});
  }

  // Reports to whoever the latest seek or advance was begun to report to, as
  // the engine's long cut does.
  bool report(std::uint64_t done, std::uint64_t total) {
    if (!lastCancel_ || !lastCancel_->progress()) return false;
    lastCancel_->progress()(CallProgressReport{done, total});
    return true;
  }

  std::vector<double> advancedTo;
  bool failAdvance = false;

 private:
  std::shared_ptr<calls::CallCancel> lastCancel_;
  static SimulationUpdate frameAt(double time, std::uint32_t tile) {
    SimulationUpdate update;
    update.frame.time = time;
    update.frame.removedVolume = time;
    update.frame.tiles.push_back(TileUpdate{tile, 1, 1, {static_cast<std::uint16_t>(tile)}});
    update.stats.stepTime.mean = 2;
    update.stats.restoreTime.mean = 1;
    return update;
  }
  std::shared_ptr<Gates> gates_;
  double duration_;
  std::uint32_t resolution_;
};

// Answers every call from the fields below. Generation calls echo what they
// were given so a test can tell which run's values reached the engine.
class FakeBackend final : public PipelineBackend {
 public:
  explicit FakeBackend(std::shared_ptr<Gates> g = std::make_shared<Gates>()) : gates(std::move(g)) {}

  EngineResult<PreflightReport> preflightJob(const GeneratorSettings&, const std::optional<std::string>&) override {
    gates->calls.push_back("preflight");
    return preflight;
  }
  QCoro::Task<EngineResult<RoutedToolpath>> generateRoutedToolpath(SvgGeometry, PathRouting,
                                                                   GeneratorSettings settings) override {
    co_await gates->enter("route");
    if (routeError) co_return engineError(*routeError);
    RoutedToolpath routed;
    // The cut depth travels as the plunge depth, so a published toolpath
    // shows the settings it was made from.
    routed.toolpath.moves = {Move::rapid(10, 10), Move::linear(10, 10, -settings.engraveDepth, 100),
                             Move::linear(20, 10, -settings.engraveDepth, 100)};
    routed.rapidLength = 14;
    routed.baselineRapidLength = 30;
    routed.notes = routeNotes;
    co_return routed;
  }
  QCoro::Task<EngineResult<GeometryDiagnostics>> getGeometryDiagnostics(SvgGeometry, GeneratorSettings) override {
    co_await gates->enter("diagnostics");
    co_return GeometryDiagnostics{};
  }
  QCoro::Task<EngineResult<std::string>> generateGcode(GeneratorSettings settings, Toolpath) override {
    co_await gates->enter("gcode");
    if (gcodeText) co_return std::string(*gcodeText);
    co_return "G1 Z-" + std::to_string(settings.engraveDepth) + "\n";
  }
  QCoro::Task<EngineResult<SvgGeometry>> parseSvg(std::shared_ptr<const std::string> text, double) override {
    co_await gates->enter("parse");
    if (whileParsing) whileParsing();
    const std::string& svg = *text;
    if (svg.find("<svg") == std::string::npos) co_return engineError("Failed to parse SVG: not an SVG document");
    if (svg.find("one-point") != std::string::npos) co_return SvgGeometry{{SvgPath{{{1, 1}}, false}}, 10, 10};
    // An SVG root with nothing in it (a new project's drawing) has no paths.
    const std::size_t rootEnd = svg.find('>', svg.find("<svg"));
    if (rootEnd != std::string::npos && svg.compare(rootEnd + 1, std::string::npos, "</svg>") == 0) {
      co_return SvgGeometry{{}, 100, 100};
    }
    co_return SvgGeometry{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}}, 10, 10};
  }
  QCoro::Task<EngineResult<SvgGeometry>> parseDxf(std::vector<std::uint8_t>, std::vector<std::string> layers,
                                                  double) override {
    co_await gates->enter("dxf");
    if (layers.empty()) co_return engineError("Select at least one DXF layer");
    co_return SvgGeometry{{SvgPath{{{0, 0}, {40, 0}, {40, 20}, {0, 20}}, true}}, 40, 20};
  }
  QCoro::Task<EngineResult<ImportedProgram>> interpretGcode(std::string, std::optional<ProgramPoint>) override {
    co_await gates->enter("interpret");
    co_return program;
  }
  QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> validateImported(ImportedProgram, ProgramSetup) override {
    co_await gates->enter("validate");
    co_return std::vector<ProgramDiagnostic>{};
  }
  QCoro::Task<EngineResult<std::vector<ReliefOperation>>> reliefOperations(std::string, GeneratorSettings) override {
    co_await gates->enter("reliefOperations");
    co_return reliefOps;
  }
  QCoro::Task<EngineResult<RoutedToolpath>> reliefToolpath(std::string, GeneratorSettings) override {
    co_await gates->enter("reliefToolpath");
    co_return RoutedToolpath{};
  }
  QCoro::Task<EngineResult<SimulationContractPtr>> createSession(GeneratorSettings, int tileResolution,
                                                                 Toolpath) override {
    sessionCancels.push_back(calls::CallCancel::current());
    co_await gates->enter("session");
    auto session = std::make_shared<FakeSession>(gates, sessionDuration, static_cast<std::uint32_t>(tileResolution));
    sessions.push_back(session);
    co_return SimulationContractPtr(session);
  }
  QCoro::Task<EngineResult<SimulationContractPtr>> createOperationSession(std::vector<ReliefOperation>,
                                                                          int tileResolution) override {
    sessionCancels.push_back(calls::CallCancel::current());
    co_await gates->enter("session");
    auto session = std::make_shared<FakeSession>(gates, sessionDuration, static_cast<std::uint32_t>(tileResolution));
    sessions.push_back(session);
    co_return SimulationContractPtr(session);
  }
  QCoro::Task<EngineResult<SimulationContractPtr>> createImportedSession(std::shared_ptr<const ImportedProgram>,
                                                                         ProgramSetup) override {
    co_await gates->enter("session");
    auto session = std::make_shared<FakeSession>(gates, sessionDuration, 128);
    sessions.push_back(session);
    co_return SimulationContractPtr(session);
  }

  std::shared_ptr<Gates> gates;
  PreflightReport preflight;
  std::optional<std::string> routeError;
  std::function<void()> whileParsing;    // run inside each SVG parse
  std::vector<JobNote> routeNotes;       // the notes of every routed toolpath
  std::optional<std::string> gcodeText;  // the written program; none: one line of the depth
  ImportedProgram program;
  std::vector<ReliefOperation> reliefOps;
  double sessionDuration = 10;
  std::vector<std::shared_ptr<FakeSession>> sessions;
  // The cancel each session creation was begun under (null: none).
  std::vector<std::shared_ptr<calls::CallCancel>> sessionCancels;
};

}  // namespace carvolane::app::testing
