/*
 * Implements the pipeline interface on top of the engine bindings. Calls take one of three routes:
 * preflight runs directly and returns its result, geometry, program and relief work goes to the
 * shared EngineCamBackend, and simulation sessions come from simulation_ or, for an imported
 * program, from ImportedSimulation. Arguments are moved along each asynchronous route, and engine
 * failures travel back inside EngineResult.
 */
#include "controllers/pipeline_backend.hpp"

#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "ground/bindings/engine_handles.hpp"

namespace carvolane::app {

namespace {

class EnginePipelineBackend final : public PipelineBackend {
 public:
  explicit EnginePipelineBackend(std::shared_ptr<const EngineCamBackend> cam) : cam_(std::move(cam)) {}
  EngineResult<PreflightReport> preflightJob(const GeneratorSettings& settings,
                                             const std::optional<std::string>& reliefJson) override {
    // The app:: qualifier is needed: the bare name would find this member first and call itself
    // without end.
    return app::preflightJob(settings, reliefJson);
  }
  QCoro::Task<EngineResult<RoutedToolpath>> generateRoutedToolpath(SvgGeometry geometry, PathRouting routing,
                                                                   GeneratorSettings settings) override {
    // Returns the backend's own task with no coroutine in between, so the inputs are moved
    // straight into that call.
    return cam().generateRoutedToolpath(std::move(geometry), std::move(routing), std::move(settings));
  }
  QCoro::Task<EngineResult<GeometryDiagnostics>> getGeometryDiagnostics(SvgGeometry geometry,
                                                                        GeneratorSettings settings) override {
    return cam().getGeometryDiagnostics(std::move(geometry), std::move(settings));
  }
  QCoro::Task<EngineResult<std::string>> generateGcode(GeneratorSettings settings, Toolpath toolpath) override {
    return cam().generateGcode(std::move(settings), std::move(toolpath));
  }
  QCoro::Task<EngineResult<SvgGeometry>> parseSvg(std::shared_ptr<const std::string> svg,
                                                  double closureThreshold) override {
    // Moves only the shared pointer; the SVG text itself is not copied.
    return cam().parseSvg(std::move(svg), closureThreshold);
  }
  QCoro::Task<EngineResult<SvgGeometry>> parseDxf(std::vector<std::uint8_t> dxf, std::vector<std::string> layers,
                                                  double unitScale) override {
    return cam().parseDxf(std::move(dxf), std::move(layers), unitScale);
  }
  QCoro::Task<EngineResult<ImportedProgram>> interpretGcode(std::string program,
                                                            std::optional<ProgramPoint> start) override {
    return cam().interpretGcode(std::move(program), start);
  }
  QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> validateImported(ImportedProgram program,
                                                                             ProgramSetup setup) override {
    return cam().validateImported(std::move(program), std::move(setup));
  }
  QCoro::Task<EngineResult<std::vector<ReliefOperation>>> reliefOperations(std::string reliefJson,
                                                                           GeneratorSettings settings) override {
    // generateReliefOperations is a plain synchronous call, so compute() wraps it as a task. The
    // lambda owns the JSON and the settings through its captures, because this method has returned
    // by the time a worker may run it; capturing by reference would leave it reading dead
    // parameters.
    return cam().compute<std::vector<ReliefOperation>>(
        [json = std::move(reliefJson), s = std::move(settings)] { return generateReliefOperations(json, s); });
  }
  QCoro::Task<EngineResult<RoutedToolpath>> reliefToolpath(std::string reliefJson,
                                                           GeneratorSettings settings) override {
    // Same ownership rule as in reliefOperations, with a single routed toolpath as the result.
    return cam().compute<RoutedToolpath>(
        [json = std::move(reliefJson), s = std::move(settings)] { return generateReliefToolpath(json, s); });
  }
  QCoro::Task<EngineResult<SimulationContractPtr>> createSession(GeneratorSettings settings, int tileResolution,
                                                                 Toolpath toolpath) override {
    return simulation_.createSession(std::move(settings), tileResolution, std::move(toolpath));
  }
  QCoro::Task<EngineResult<SimulationContractPtr>> createOperationSession(std::vector<ReliefOperation> operations,
                                                                          int tileResolution) override {
    return simulation_.createOperationSession(std::move(operations), tileResolution);
  }
  QCoro::Task<EngineResult<SimulationContractPtr>> createImportedSession(std::shared_ptr<const ImportedProgram> program,
                                                                         ProgramSetup setup) override {
    // The program must not be null, as it is dereferenced at once. This method is a coroutine, so
    // its shared pointer stays in the frame and keeps the program alive while the simulation is
    // being built.
    QCoro::Task<EngineResult<ImportedSimulation>> call = ImportedSimulation::newInstance(*program, std::move(setup));
    EngineResult<ImportedSimulation> simulation = co_await call;
    // A failure is passed on before value() is touched, so no adapter is made for a simulation
    // that does not exist.
    if (!simulation) co_return simulation.failure();
    co_return SimulationContractPtr(
        ImportedSimulationSessionAdapter::create(std::move(simulation).value(), std::move(program)));
  }

 private:
  const EngineCamBackend& cam() const { return *cam_; }
  // Shared and const, so several owners can use one backend and its workers; the factory below
  // makes sure it is not null.
  std::shared_ptr<const EngineCamBackend> cam_;
  EngineSimulationBackend simulation_;
};

}  // namespace

std::shared_ptr<PipelineBackend> enginePipelineBackend(std::shared_ptr<const EngineCamBackend> cam) {
  // Without this fallback cam() would dereference a null pointer on the first call.
  if (!cam) cam = std::make_shared<EngineCamBackend>();
  return std::make_shared<EnginePipelineBackend>(std::move(cam));
}

}  // namespace carvolane::app
