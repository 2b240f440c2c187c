/*
 * Runs heavy engine calls on a private thread pool and gives their outcome to the awaiting
 * coroutine. The public methods move their arguments into a closure and pass it to compute, which
 * wraps it in a job for runOnPool. The job leaves its value in a slot shared with compute, so the
 * pool task itself reports only whether the job could run to its end. Large SVG texts also get
 * their memory given back on the worker that parsed them.
 */
#include "ground/bindings/engine_cam_backend.hpp"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

#include "ground/bindings/engine_lib.hpp"
#include "ground/bindings/reply_memory.hpp"

namespace carvolane::app {

// Zero or a negative count leaves QThreadPool's default limit in place.
EngineCamBackend::EngineCamBackend(int maxThreads) : pool_(std::make_unique<QThreadPool>()) {
  if (maxThreads > 0) pool_->setMaxThreadCount(maxThreads);
}

// Blocks until queued and running jobs have ended, so a long engine call holds up the destruction.
EngineCamBackend::~EngineCamBackend() { pool_->waitForDone(); }

// An empty result means the job ran to its end, not that the engine call succeeded: that answer is
// in the job's own slot.
QCoro::Task<std::optional<EngineFailure>> EngineCamBackend::runOnPool(std::function<void()> job) const {
  QFuture<std::optional<EngineFailure>> done =
      QtConcurrent::run(pool_.get(), [job = std::move(job)]() -> std::optional<EngineFailure> {
        try {
          EngineLib& lib = EngineLib::instance();
          // A thread whose earlier initialisation failed tries again here.
          if (!lib.isInitialized()) {
            // A pool worker runs no event loop, so the wait for the initialisation has to block
            // it.
            EngineStatus ready = lib.initBlocking();
            if (!ready) return ready.failure();
          }
          job();
          return std::nullopt;
        } catch (const std::exception& e) {
          // An exception that left the task would be stored in the future and surface where the
          // result is taken.
          return enginePanic(std::string("A background engine call failed: ") + e.what());
        } catch (...) {
          return enginePanic("A background engine call failed");
        }
      });
  // QCoro resumes this through a QFutureWatcher, so the calling thread needs a running event loop.
  co_return co_await done;
}

QCoro::Task<EngineResult<RoutedToolpath>> EngineCamBackend::generateRoutedToolpath(SvgGeometry geometry,
                                                                                   PathRouting routing,
                                                                                   GeneratorSettings settings) const {
  return compute<RoutedToolpath>(
      [geometry = std::move(geometry), routing = std::move(routing), settings = std::move(settings)] {
        // The app:: qualifier selects the free function; unqualified, the name would find this
        // member. Settings come before routing here, the reverse of the method's order.
        return app::generateRoutedToolpath(geometry, settings, routing);
      });
}

QCoro::Task<EngineResult<GeometryDiagnostics>> EngineCamBackend::getGeometryDiagnostics(
    SvgGeometry geometry, GeneratorSettings settings) const {
  return compute<GeometryDiagnostics>([geometry = std::move(geometry), settings = std::move(settings)] {
    return app::getGeometryDiagnostics(geometry, settings);
  });
}

QCoro::Task<EngineResult<std::string>> EngineCamBackend::generateGcode(GeneratorSettings settings,
                                                                       Toolpath toolpath) const {
  return compute<std::string>([settings = std::move(settings), toolpath = std::move(toolpath)] {
    // The toolpath goes first here, while the method takes the settings first.
    return app::generateGcode(toolpath, settings);
  });
}

QCoro::Task<EngineResult<SvgGeometry>> EngineCamBackend::parseSvg(std::string svg, double closureThreshold) const {
  // Moves the text into shared ownership, so both overloads parse along one path.
  return parseSvg(std::make_shared<const std::string>(std::move(svg)), closureThreshold);
}

QCoro::Task<EngineResult<SvgGeometry>> EngineCamBackend::parseSvg(std::shared_ptr<const std::string> svg,
                                                                  double closureThreshold) const {
  // The job holds its own reference, so the caller may drop the text while it is parsed. The
  // pointer must not be null.
  return compute<SvgGeometry>([svg = std::move(svg), closureThreshold] {
    const bool large = svg->size() >= kLargeImportBytes;
    std::optional<ReleaseAsFreed> releasing;
    if (large) releasing.emplace();
    EngineResult<SvgGeometry> parsed = app::parseSvg(*svg, closureThreshold);
    // Ended before releaseFreedMemory runs rather than at the end of the lambda.
    releasing.reset();
    // The call's argument buffer and the engine's copies of a large text
    // were freed on this thread, into its own arena.
    if (large) releaseFreedMemory();
    return parsed;
  });
}

QCoro::Task<EngineResult<SvgGeometry>> EngineCamBackend::parseDxf(Bytes dxf, std::vector<std::string> layers,
                                                                  double unitScale) const {
  return compute<SvgGeometry>(
      [dxf = std::move(dxf), layers = std::move(layers), unitScale] { return app::parseDxf(dxf, unitScale, layers); });
}

QCoro::Task<EngineResult<DxfInfo>> EngineCamBackend::inspectDxf(Bytes dxf) const {
  return compute<DxfInfo>([dxf = std::move(dxf)] { return app::inspectDxf(dxf); });
}

QCoro::Task<EngineResult<ImportedProgram>> EngineCamBackend::interpretGcode(std::string program,
                                                                            std::optional<ProgramPoint> start) const {
  return compute<ImportedProgram>(
      [program = std::move(program), start] { return app::interpretGcode(program, start); });
}

QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> EngineCamBackend::validateImported(ImportedProgram program,
                                                                                             ProgramSetup setup) const {
  return compute<std::vector<ProgramDiagnostic>>([program = std::move(program), setup = std::move(setup)] {
    return app::validateImportedProgram(program, setup);
  });
}

}  // namespace carvolane::app
