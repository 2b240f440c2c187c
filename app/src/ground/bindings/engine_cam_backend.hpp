#pragma once

// The heavy synchronous engine calls, run off the calling thread. Each call
// copies its arguments into a task on the backend's own thread pool; a pool
// thread whose bindings are not set up runs EngineLib::initBlocking() first
// (and again on its next call when that failed); the value or failure comes
// back whole to the awaiting coroutine on the caller's thread. Nothing is
// thrown across the pool boundary.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_calls.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/types.hpp"

class QThreadPool;

namespace carvolane::app {

class EngineCamBackend {
 public:
  // A backend with its own pool of `maxThreads` workers (0: one per core).
  explicit EngineCamBackend(int maxThreads = 0);
  ~EngineCamBackend();
  EngineCamBackend(const EngineCamBackend&) = delete;
  EngineCamBackend& operator=(const EngineCamBackend&) = delete;

  QCoro::Task<EngineResult<RoutedToolpath>> generateRoutedToolpath(SvgGeometry geometry, PathRouting routing,
                                                                   GeneratorSettings settings) const;
  QCoro::Task<EngineResult<GeometryDiagnostics>> getGeometryDiagnostics(SvgGeometry geometry,
                                                                        GeneratorSettings settings) const;
  QCoro::Task<EngineResult<std::string>> generateGcode(GeneratorSettings settings, Toolpath toolpath) const;
  QCoro::Task<EngineResult<SvgGeometry>> parseSvg(std::string svg, double closureThreshold) const;
  QCoro::Task<EngineResult<SvgGeometry>> parseSvg(std::shared_ptr<const std::string> svg,
                                                  double closureThreshold) const;
  QCoro::Task<EngineResult<SvgGeometry>> parseDxf(Bytes dxf, std::vector<std::string> layers, double unitScale) const;
  QCoro::Task<EngineResult<DxfInfo>> inspectDxf(Bytes dxf) const;
  QCoro::Task<EngineResult<ImportedProgram>> interpretGcode(std::string program,
                                                            std::optional<ProgramPoint> start) const;
  QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> validateImported(ImportedProgram program,
                                                                             ProgramSetup setup) const;

  // Runs `computation` on a pool thread with initialised bindings.
  // The engine calls it makes run under the caller's CallCancel, if any: a
  // cancel then stops them on the pool thread too.
  template <class T>
  QCoro::Task<EngineResult<T>> compute(std::function<EngineResult<T>()> computation) const {
    auto out = std::make_shared<std::optional<EngineResult<T>>>();
    // Named, not temporaries: GCC 12 mishandles temporaries with destructors
    // inside a co_await expression.
    // Moved, not copied: a computation may hold a whole file's text.
    std::function<void()> job = [out, computation = std::move(computation), cancel = calls::CallCancel::current()] {
      calls::CancelBinding bound(cancel);
      out->emplace(computation());
    };
    QCoro::Task<std::optional<EngineFailure>> running = runOnPool(std::move(job));
    const std::optional<EngineFailure> failed = co_await running;
    if (failed) co_return *failed;
    if (!out->has_value()) co_return enginePanic("The background engine call ended without a result");
    co_return std::move(**out);
  }

 private:
  // Initialises the pool thread's bindings, then runs `job`; the failure of
  // the initialisation or an exception of `job` comes back as the failure.
  QCoro::Task<std::optional<EngineFailure>> runOnPool(std::function<void()> job) const;

  std::unique_ptr<QThreadPool> pool_;
};

}  // namespace carvolane::app
