#pragma once

// One function per engine operation the application uses. Each reads this
// thread's EngineLib first and fails with the not-initialised state failure
// before encoding anything when it is not bound. Synchronous functions block
// the calling thread: the heavy ones belong on EngineCamBackend's workers.
// Session handles and their calls are in engine_handles.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ground/bindings/engine_result.hpp"
#include "types/relief_estimate.hpp"
#include "types/types.hpp"

namespace carvolane::app {

using Bytes = std::vector<std::uint8_t>;

// ---- generator ----

EngineResult<std::string> generateGcode(const Toolpath& toolpath, const GeneratorSettings& settings);
EngineResult<RoutedToolpath> generateRoutedToolpath(const SvgGeometry& geometry, const GeneratorSettings& settings,
                                                    const PathRouting& routing);
// Infallible in the engine: problems are inside the result.
EngineResult<GeometryDiagnostics> getGeometryDiagnostics(const SvgGeometry& geometry,
                                                         const GeneratorSettings& settings);
// `closureThreshold` (mm): a path of three or more points whose ends lie this
// close counts as closed.
EngineResult<SvgGeometry> parseSvg(const std::string& svg, double closureThreshold);

// ---- relief ----

EngineResult<RoutedToolpath> generateReliefToolpath(const std::string& reliefJson, const GeneratorSettings& settings);
EngineResult<std::vector<ReliefOperation>> generateReliefOperations(const std::string& reliefJson,
                                                                    const GeneratorSettings& settings);
EngineResult<ReliefReach> analyzeReliefReach(const std::string& reliefJson, const Tool& tool);
EngineResult<ReliefPreview> previewRelief(const std::string& reliefJson);
// `quality`: "fast", "balanced" or "fine".
// Every check generation makes, and the moves and time the job will come to.
EngineResult<ReliefEstimate> validateReliefJob(const std::string& reliefJson, const GeneratorSettings& settings);
EngineResult<ReliefRecommendation> recommendReliefSettings(const std::string& reliefJson,
                                                           const GeneratorSettings& settings,
                                                           const std::string& quality);
EngineResult<std::string> reliefDefaultDefinition(const std::string& pattern);
EngineResult<std::vector<ReliefTextureSchema>> reliefTextureSchemas();

// ---- gcode_import ----

// Infallible in the engine: a broken program comes back with diagnostics.
EngineResult<ImportedProgram> interpretGcode(const std::string& program, const std::optional<ProgramPoint>& start);
EngineResult<std::vector<ProgramDiagnostic>> validateImportedProgram(const ImportedProgram& program,
                                                                     const ProgramSetup& setup);

// ---- dxf ----

// `unitScale`: mm per drawing unit; `layers`: the layers to import.
EngineResult<SvgGeometry> parseDxf(const Bytes& dxf, double unitScale, const std::vector<std::string>& layers);
EngineResult<DxfInfo> inspectDxf(const Bytes& dxf);

// ---- preflight ----

EngineResult<PreflightReport> preflightJob(const GeneratorSettings& settings,
                                           const std::optional<std::string>& reliefJson);

// ---- sketch (asynchronous in the engine) ----

QCoro::Task<EngineResult<std::string>> compileSketchDesign(std::string sketchJson);

// ---- text ----

EngineResult<std::string> generateOutlineTextSvg(const Bytes& font, const std::string& text, double letterHeight,
                                                 double tracking, double lineSpacing, std::optional<double> maxWidth,
                                                 const std::string& alignment);

}  // namespace carvolane::app
