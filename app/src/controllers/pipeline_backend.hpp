#pragma once

// Every engine call the dashboard's pipelines make, behind one interface so
// tests can hold each call at a gate and release replies in any order. The
// real backend runs the heavy calls on EngineCamBackend's workers and the
// simulation calls through EngineSimulationBackend.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ground/bindings/engine_result.hpp"
#include "ground/bindings/simulation_backend.hpp"
#include "types/types.hpp"

namespace carvolane::app {

class PipelineBackend {
 public:
  virtual ~PipelineBackend() = default;

  // Synchronous, on the caller's thread: the run waits for nothing here.
  virtual EngineResult<PreflightReport> preflightJob(const GeneratorSettings& settings,
                                                     const std::optional<std::string>& reliefJson) = 0;
  virtual QCoro::Task<EngineResult<RoutedToolpath>> generateRoutedToolpath(SvgGeometry geometry, PathRouting routing,
                                                                           GeneratorSettings settings) = 0;
  virtual QCoro::Task<EngineResult<GeometryDiagnostics>> getGeometryDiagnostics(SvgGeometry geometry,
                                                                                GeneratorSettings settings) = 0;
  virtual QCoro::Task<EngineResult<std::string>> generateGcode(GeneratorSettings settings, Toolpath toolpath) = 0;
  // Shared, not copied: the caller keeps the text it hands the engine.
  virtual QCoro::Task<EngineResult<SvgGeometry>> parseSvg(std::shared_ptr<const std::string> svg,
                                                          double closureThreshold) = 0;
  virtual QCoro::Task<EngineResult<SvgGeometry>> parseDxf(std::vector<std::uint8_t> dxf,
                                                          std::vector<std::string> layers, double unitScale) = 0;
  virtual QCoro::Task<EngineResult<ImportedProgram>> interpretGcode(std::string program,
                                                                    std::optional<ProgramPoint> start) = 0;
  virtual QCoro::Task<EngineResult<std::vector<ProgramDiagnostic>>> validateImported(ImportedProgram program,
                                                                                     ProgramSetup setup) = 0;
  virtual QCoro::Task<EngineResult<std::vector<ReliefOperation>>> reliefOperations(std::string reliefJson,
                                                                                   GeneratorSettings settings) = 0;
  virtual QCoro::Task<EngineResult<RoutedToolpath>> reliefToolpath(std::string reliefJson,
                                                                   GeneratorSettings settings) = 0;

  virtual QCoro::Task<EngineResult<SimulationContractPtr>> createSession(GeneratorSettings settings, int tileResolution,
                                                                         Toolpath toolpath) = 0;
  virtual QCoro::Task<EngineResult<SimulationContractPtr>> createOperationSession(
      std::vector<ReliefOperation> operations, int tileResolution) = 0;
  virtual QCoro::Task<EngineResult<SimulationContractPtr>> createImportedSession(
      std::shared_ptr<const ImportedProgram> program, ProgramSetup setup) = 0;
};

class EngineCamBackend;

// The engine library through the bindings, its heavy calls on `cam`'s
// workers (a pool of its own when empty).
std::shared_ptr<PipelineBackend> enginePipelineBackend(std::shared_ptr<const EngineCamBackend> cam = nullptr);

}  // namespace carvolane::app
