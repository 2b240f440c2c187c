/*
 * Puts two kinds of simulation behind one awaitable playback contract: engine sessions, whose
 * calls are forwarded once signed arguments are checked, and opened programs, whose playback state
 * is kept here. For a program, a successful advance merges the returned tiles into a cache and
 * stores the frame, and a seek answers from that cache. Failures travel back as values inside the
 * result. Coroutines that go on after a suspension first take a copy of the session or a shared
 * pointer to themselves, since the caller may drop the adapter meanwhile.
 */
#include "ground/bindings/simulation_backend.hpp"

#include <cmath>
#include <string>

namespace carvolane::app {

namespace {

// Guards the conversion to the engine's unsigned arguments: a plain cast would turn -1 into
// 4294967295.
EngineResult<std::uint32_t> nonNegative(int value, const char* what) {
  if (value < 0) return engineError(std::string("The ") + what + " must not be negative");
  return static_cast<std::uint32_t>(value);
}

SimulationUpdate withZeroStats(FrameData frame) { return SimulationUpdate{std::move(frame), zeroSimulationStats()}; }

}  // namespace

// Built on first use and shared by all callers; the reference stays valid for the rest of the run.
const SimulationStats& zeroSimulationStats() {
  static const SimulationStats zero{};
  return zero;
}

// ---- Engine sessions ----

QCoro::Task<EngineResult<SimulationScene>> EngineSimulationSessionAdapter::getSceneDetails() {
  // Not a coroutine: the engine's own task is handed on, so nothing here touches the adapter after
  // the return.
  return session_.getSceneDetails();
}

QCoro::Task<EngineResult<double>> EngineSimulationSessionAdapter::getTotalDuration() {
  return session_.getTotalDuration();
}

QCoro::Task<EngineResult<int>> EngineSimulationSessionAdapter::getIndexForTime(double seconds) {
  // The copy lives in the coroutine frame; `this` is only a pointer there and may dangle by the
  // time the engine answers.
  SimulationSession session = session_;
  QCoro::Task<EngineResult<std::uint32_t>> call = session.getIndexForTime(seconds);
  EngineResult<std::uint32_t> index = co_await call;
  if (!index) co_return index.failure();
  co_return static_cast<int>(*index);
}

QCoro::Task<EngineResult<SimulationUpdate>> EngineSimulationSessionAdapter::seek(int moveIndex) {
  SimulationSession session = session_;
  EngineResult<std::uint32_t> index = nonNegative(moveIndex, "move index");
  if (!index) co_return index.failure();
  QCoro::Task<EngineResult<SimulationUpdate>> call = session.seek(*index);
  co_return co_await call;
}

QCoro::Task<EngineResult<SimulationUpdate>> EngineSimulationSessionAdapter::advanceToTime(double seconds) {
  return session_.advanceToTime(seconds);
}

QCoro::Task<EngineResult<std::optional<DetailPatch>>> EngineSimulationSessionAdapter::renderDetail(
    double originX, double originY, double texelSize, int columns, int rows) {
  SimulationSession session = session_;
  // Both counts are checked before the engine is called, columns first, so when both are negative
  // the error names the columns.
  EngineResult<std::uint32_t> c = nonNegative(columns, "number of detail columns");
  if (!c) co_return c.failure();
  EngineResult<std::uint32_t> r = nonNegative(rows, "number of detail rows");
  if (!r) co_return r.failure();
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> call =
      session.renderDetail(originX, originY, texelSize, *c, *r);
  co_return co_await call;
}

// ---- Imported programs ----

std::shared_ptr<ImportedSimulationSessionAdapter> ImportedSimulationSessionAdapter::create(
    ImportedSimulation simulation, std::shared_ptr<const ImportedProgram> program) {
  // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is also
  // what makes shared_from_this() work in advanceToTime and seek.
  return std::shared_ptr<ImportedSimulationSessionAdapter>(
      new ImportedSimulationSessionAdapter(std::move(simulation), std::move(program)));
}

// A null program is replaced by a default one, so program_ is never null and the methods
// dereference it unchecked.
ImportedSimulationSessionAdapter::ImportedSimulationSessionAdapter(ImportedSimulation simulation,
                                                                   std::shared_ptr<const ImportedProgram> program)
    : simulation_(std::move(simulation)),
      program_(program ? std::move(program) : std::make_shared<const ImportedProgram>()) {}

// Scans a running sum. With durations 2, 3 and 5 the sums are 2, 5 and 10: time 2 gives index 0,
// since reaching the sum is enough, 2.5 gives 1, and 20 falls through to the last index, 2.
int ImportedSimulationSessionAdapter::indexForTime(const ImportedProgram& program, double seconds) {
  double sum = 0;
  for (std::size_t i = 0; i < program.motions.size(); ++i) {
    sum += program.motions[i].duration;
    if (sum >= seconds) return static_cast<int>(i);
  }
  // Without the empty check, size() - 1 would wrap around.
  return program.motions.empty() ? 0 : static_cast<int>(program.motions.size() - 1);
}

void ImportedSimulationSessionAdapter::remember(const FrameData& frame) {
  for (const TileUpdate& tile : frame.tiles) {
    // The offered slot is the size before the push, which is where push_back puts the tile. For a
    // known index try_emplace keeps the old slot, so tiles 7, 3, 7 leave the newer 7 in slot 0 and
    // 3 in slot 1.
    auto [slot, added] = slotOfTile_.try_emplace(tile.tileIndex, tiles_.size());
    if (added) tiles_.push_back(tile);
    else tiles_[slot->second] = tile;
  }
  lastFrame_ = frame;
}

QCoro::Task<EngineResult<SimulationScene>> ImportedSimulationSessionAdapter::getSceneDetails() {
  return simulation_.sceneDetails();
}

QCoro::Task<EngineResult<double>> ImportedSimulationSessionAdapter::getTotalDuration() {
  co_return program_->totalDuration;
}

QCoro::Task<EngineResult<int>> ImportedSimulationSessionAdapter::getIndexForTime(double seconds) {
  co_return indexForTime(*program_, seconds);
}

QCoro::Task<EngineResult<SimulationUpdate>> ImportedSimulationSessionAdapter::advanceToTime(double seconds) {
  // Held for the whole call: the cache is written after the engine answers.
  std::shared_ptr<ImportedSimulationSessionAdapter> self = shared_from_this();
  QCoro::Task<EngineResult<FrameData>> call = self->simulation_.seek(seconds);
  EngineResult<FrameData> frame = co_await call;
  if (!frame) co_return frame.failure();
  // Reached only with a good frame, so a failed advance leaves the earlier tiles and frame for
  // seek. It must precede the move below, which empties the result.
  self->remember(*frame);
  co_return withZeroStats(std::move(frame).value());
}

QCoro::Task<EngineResult<SimulationUpdate>> ImportedSimulationSessionAdapter::seek(int /*moveIndex*/) {
  std::shared_ptr<ImportedSimulationSessionAdapter> self = shared_from_this();
  // The nested advance fills lastFrame_ through remember(), so after its success the dereference
  // below is valid.
  if (!self->lastFrame_) {
    QCoro::Task<EngineResult<SimulationUpdate>> call = self->advanceToTime(0.0);
    EngineResult<SimulationUpdate> first = co_await call;
    if (!first) co_return first.failure();
  }
  FrameData frame = *self->lastFrame_;
  // The frame's own tiles give way to the whole cache: if the first advance brought tiles 0 and 1
  // and the second only 1, the result holds 0 and the newer 1. Both are copies, so the cache stays
  // intact.
  frame.tiles = self->tiles_;
  co_return withZeroStats(std::move(frame));
}

QCoro::Task<EngineResult<std::optional<DetailPatch>>> ImportedSimulationSessionAdapter::renderDetail(double, double,
                                                                                                     double, int, int) {
  co_return std::optional<DetailPatch>{};
}

// ---- Backend ----

QCoro::Task<EngineResult<SimulationContractPtr>> EngineSimulationBackend::createSession(GeneratorSettings settings,
                                                                                        int tileResolution,
                                                                                        Toolpath toolpath) const {
  EngineResult<std::uint32_t> resolution = nonNegative(tileResolution, "tile resolution");
  if (!resolution) co_return resolution.failure();
  const Material& m = settings.material;
  // Copied out while `settings` is whole: `m` refers into it, and arguments are evaluated in no
  // fixed order, so reading `m` inside the call could meet a moved-from material.
  const double width = m.width, height = m.height, thickness = m.thickness, safeZ = m.safeZ;
  QCoro::Task<EngineResult<SimulationSession>> call = SimulationSession::newInstance(
      std::move(toolpath), std::move(settings), width, height, thickness, safeZ, *resolution);
  EngineResult<SimulationSession> session = co_await call;
  if (!session) co_return session.failure();
  co_return SimulationContractPtr(std::make_shared<EngineSimulationSessionAdapter>(std::move(session).value()));
}

QCoro::Task<EngineResult<SimulationContractPtr>> EngineSimulationBackend::createOperationSession(
    std::vector<ReliefOperation> operations, int tileResolution) const {
  EngineResult<std::uint32_t> resolution = nonNegative(tileResolution, "tile resolution");
  if (!resolution) co_return resolution.failure();
  QCoro::Task<EngineResult<SimulationSession>> call =
      SimulationSession::fromOperations(std::move(operations), *resolution);
  EngineResult<SimulationSession> session = co_await call;
  if (!session) co_return session.failure();
  co_return SimulationContractPtr(std::make_shared<EngineSimulationSessionAdapter>(std::move(session).value()));
}

}  // namespace carvolane::app
