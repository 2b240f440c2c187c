/*
 * Runs the operations of the two engine session types as coroutines over the asynchronous call
 * layer. Creating a session encodes the arguments, awaits a reply that carries an address, and
 * wraps that address in a shared handle whose last copy calls the release export. Later operations
 * copy the handle into the call's coroutine frame and send its address ahead of their own
 * arguments. The thread must have been initialised through EngineLib first; otherwise the outcome
 * is a state failure, as it is for a session without a handle.
 */
#include "ground/bindings/engine_handles.hpp"

#include <cstring>

#include "ground/bindings/engine_calls.hpp"

namespace carvolane::app {

namespace {

constexpr bool kFallible = true;
constexpr bool kInfallible = false;

// The retain and release exports of one handle kind, looked up once per
// thread through that thread's binding.
struct HandleKind {
  HandleFn retain = nullptr;
  HandleFn release = nullptr;
};

// Stops at the first failure: no binding, then a missing retain export, then a missing release
// export. Both must resolve, so a library that lacks only the release export also fails operations
// that would use only retain.
EngineResult<HandleKind> kindFor(const char* retainName, const char* releaseName) {
  EngineResult<const EngineLibApiImpl*> api = EngineLib::instance().api();
  if (!api) return api.failure();
  auto retain = (*api)->handleFunction(retainName);
  if (!retain) return retain.failure();
  auto release = (*api)->handleFunction(releaseName);
  if (!release) return release.failure();
  return HandleKind{*retain, *release};
}

EngineResult<HandleKind> simulationKind() {
  return kindFor("engine_retain_simulation_session", "engine_release_simulation_session");
}
EngineResult<HandleKind> importedKind() {
  return kindFor("engine_retain_imported_simulation", "engine_release_imported_simulation");
}

// A created session whose reply nobody reads any more still holds the
// engine's reference: give it back.
calls::UnreadReply releaseUnread(HandleFn release) {
  // Captures only the function pointer, so it stays usable after the coroutine that made it has
  // ended.
  return [release](const PostedReply& reply) {
    // The address is read only from a reply of at least 9 bytes: a leading 0, then 8 bytes of
    // address. A reply of 8 bytes, or one that starts with another value, is left alone.
    if (reply.size() < 1 + 8 || reply.data()[0] != 0) return;
    try {
      // Skips the leading byte: a 13-byte reply leaves 12 for the reader, and only the first 8 of
      // those are read here.
      wire::WireReader reader(reply.data() + 1, reply.size() - 1);
      release(reader.read_u64());
    } catch (...) {
    }
  };
}

// Takes over the reference that came with the reply and does not retain another. Call it once per
// reply: a second handle made from the same address would release that reference twice.
EngineHandle makeHandle(const wire::HandleReply& reply, HandleFn release) {
  return std::make_shared<const EngineHandleRef>(reply.id, reply.sizeHint, release);
}

// For "SimulationSession" the message is "This SimulationSession holds no engine session", which
// text() prefixes with "Bad state: ".
EngineFailure emptyHandle(const char* type) {
  return stateFailure(std::string("This ") + type + " holds no engine session");
}

// One operation on a session: the coroutine keeps its own copy of the handle,
// so the application's reference outlives the call even when every other
// copy is dropped while it runs.
template <class R, class... A>
QCoro::Task<EngineResult<R>> sessionCall(EngineHandle handle, EngineResult<HandleKind> (*kind)(), const char* type,
                                         std::int32_t id, const char* function, bool fallible, A... args) {
  // The binding is checked before the handle, so an empty session in an uninitialised thread
  // reports the missing init.
  if (!EngineLib::instance().isInitialized()) co_return EngineLib::notInitializedFailure();
  if (!handle) co_return emptyHandle(type);
  EngineResult<HandleKind> functions = kind();
  if (!functions) co_return functions.failure();
  // The handle goes first, then the operation's arguments in the order given. The retain function
  // travels with the address because the engine drops one reference when the call ends, and that
  // must not be the one `handle` owns.
  QCoro::Task<EngineResult<R>> call = calls::callAsync<R>(
      id, function, fallible,
      calls::encodeHandleArguments(calls::HandleArgument{handle->address(), functions->retain}, args...));
  co_return co_await call;
}

// A new session of `kind` made by export `id` from the encoded arguments. A
// reply nobody reads any more gives the engine's reference back.
QCoro::Task<EngineResult<EngineHandle>> createHandle(EngineResult<HandleKind> (*kind)(), std::int32_t id,
                                                     const char* function, EngineResult<calls::Arguments> arguments) {
  // The caller encoded the arguments before this check; a failed encoding is still inside
  // `arguments` and goes on to callAsync.
  if (!EngineLib::instance().isInitialized()) co_return EngineLib::notInitializedFailure();
  EngineResult<HandleKind> functions = kind();
  if (!functions) co_return functions.failure();
  // The release function serves two owners: this hook when the reply goes unread, and the handle
  // made below when it is read. Only one of them may give the reference back.
  QCoro::Task<EngineResult<wire::HandleReply>> call = calls::callAsync<wire::HandleReply>(
      id, function, kFallible, std::move(arguments), releaseUnread(functions->release));
  EngineResult<wire::HandleReply> reply = co_await call;
  if (!reply) co_return reply.failure();
  co_return makeHandle(*reply, functions->release);
}

}  // namespace

// ---- SimulationSession ----

QCoro::Task<EngineResult<SimulationSession>> SimulationSession::newInstance(Toolpath toolpath,
                                                                            GeneratorSettings settings,
                                                                            double stockWidth, double stockHeight,
                                                                            double stockThickness, double safeZ,
                                                                            std::uint32_t tileResolution) {
  EngineResult<EngineHandle> handle = co_await createHandle(
      &simulationKind, 11, "SimulationSession_new",
      calls::encodeArguments(toolpath, settings, stockWidth, stockHeight, stockThickness, safeZ, tileResolution));
  if (!handle) co_return handle.failure();
  co_return SimulationSession(std::move(*handle));
}

QCoro::Task<EngineResult<SimulationSession>> SimulationSession::fromOperations(std::vector<ReliefOperation> operations,
                                                                               std::uint32_t tileResolution) {
  EngineResult<EngineHandle> handle = co_await createHandle(&simulationKind, 5, "SimulationSession_from_operations",
                                                            calls::encodeArguments(operations, tileResolution));
  if (!handle) co_return handle.failure();
  co_return SimulationSession(std::move(*handle));
}

// Not a coroutine itself: handle_ is copied into sessionCall, so the task does not depend on this
// object, which may be destroyed while the call runs.
QCoro::Task<EngineResult<SimulationUpdate>> SimulationSession::advanceToTime(double seconds) const {
  return sessionCall<SimulationUpdate>(handle_, &simulationKind, "SimulationSession", 4,
                                       "SimulationSession_advance_to_time", kFallible, seconds);
}

QCoro::Task<EngineResult<SimulationUpdate>> SimulationSession::seek(std::uint32_t moveIndex) const {
  // The zero is typed because sessionCall deduces each argument's type; a bare 0 would be passed
  // on as an int. seek(250) sends the handle, 250 and 0.
  return sessionCall<SimulationUpdate>(handle_, &simulationKind, "SimulationSession", 14, "SimulationSession_seek",
                                       kFallible, moveIndex, std::uint32_t{0});
}

QCoro::Task<EngineResult<std::uint32_t>> SimulationSession::getIndexForTime(double seconds) const {
  return sessionCall<std::uint32_t>(handle_, &simulationKind, "SimulationSession", 8,
                                    "SimulationSession_get_index_for_time", kFallible, seconds);
}

// Marked infallible, unlike ImportedSimulation::sceneDetails, but the result can still be a
// failure, for example when the session is empty.
QCoro::Task<EngineResult<SimulationScene>> SimulationSession::getSceneDetails() const {
  return sessionCall<SimulationScene>(handle_, &simulationKind, "SimulationSession", 9,
                                      "SimulationSession_get_scene_details", kInfallible);
}

QCoro::Task<EngineResult<double>> SimulationSession::getTotalDuration() const {
  return sessionCall<double>(handle_, &simulationKind, "SimulationSession", 10, "SimulationSession_get_total_duration",
                             kFallible);
}

// Success can hold an empty optional, so callers must check the result first and then whether
// there is a patch.
QCoro::Task<EngineResult<std::optional<DetailPatch>>> SimulationSession::renderDetail(double originX, double originY,
                                                                                      double texelSize,
                                                                                      std::uint32_t columns,
                                                                                      std::uint32_t rows) const {
  return sessionCall<std::optional<DetailPatch>>(handle_, &simulationKind, "SimulationSession", 12,
                                                 "SimulationSession_render_detail", kFallible, originX, originY,
                                                 texelSize, columns, rows);
}

// ---- ImportedSimulation ----

QCoro::Task<EngineResult<ImportedSimulation>> ImportedSimulation::newInstance(ImportedProgram program,
                                                                              ProgramSetup setup) {
  // The imported kind must be used throughout this class, so that the address is retained and
  // released by the exports that match its creation.
  EngineResult<EngineHandle> handle =
      co_await createHandle(&importedKind, 1, "ImportedSimulation_new", calls::encodeArguments(program, setup));
  if (!handle) co_return handle.failure();
  co_return ImportedSimulation(std::move(*handle));
}

// Copies share one address, so a seek through one copy also counts as the previous seek for the
// others.
QCoro::Task<EngineResult<FrameData>> ImportedSimulation::seek(double seconds) const {
  return sessionCall<FrameData>(handle_, &importedKind, "ImportedSimulation", 3, "ImportedSimulation_seek", kFallible,
                                seconds);
}

QCoro::Task<EngineResult<SimulationScene>> ImportedSimulation::sceneDetails() const {
  return sessionCall<SimulationScene>(handle_, &importedKind, "ImportedSimulation", 2,
                                      "ImportedSimulation_scene_details", kFallible);
}

}  // namespace carvolane::app
