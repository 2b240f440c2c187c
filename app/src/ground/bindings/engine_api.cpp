/*
 * Binds typed C++ functions to numbered engine operations. Each one names the operation's id, its
 * name for messages, whether it may answer with an error, and an encoder for its arguments. The
 * reply comes back as the declared result type or as a failure. The id, the argument order and the
 * result type must agree with the engine, and the compiler cannot check any of them against it.
 */
#include "ground/bindings/engine_api.hpp"

#include "ground/bindings/engine_calls.hpp"
#include "wire/relief_estimate_codec.hpp"

namespace carvolane::app {

using calls::callSync;
using calls::encodeArguments;

namespace {
// Decides how openReply treats reply code 1: for a fallible operation its text becomes the engine
// error, for an infallible one it is a protocol failure with a hex preview. An infallible call can
// still fail, for instance through a panic reply or an engine that is not bound.
constexpr bool kFallible = true;
constexpr bool kInfallible = false;
}  // namespace

// ---- generator ----

EngineResult<std::string> generateGcode(const Toolpath& toolpath, const GeneratorSettings& settings) {
  // Encoding sits in a lambda so that it runs only once the engine is known to be bound. Capturing
  // by reference is enough because the call blocks until the lambda is no longer needed.
  return callSync<std::string>(19, "generate_gcode", kFallible, [&] { return encodeArguments(toolpath, settings); });
}

EngineResult<RoutedToolpath> generateRoutedToolpath(const SvgGeometry& geometry, const GeneratorSettings& settings,
                                                    const PathRouting& routing) {
  return callSync<RoutedToolpath>(23, "generate_routed_toolpath", kFallible,
                                  [&] { return encodeArguments(geometry, settings, routing); });
}

EngineResult<GeometryDiagnostics> getGeometryDiagnostics(const SvgGeometry& geometry,
                                                         const GeneratorSettings& settings) {
  return callSync<GeometryDiagnostics>(30, "get_geometry_diagnostics", kInfallible,
                                       [&] { return encodeArguments(geometry, settings); });
}

EngineResult<SvgGeometry> parseSvg(const std::string& svg, double closureThreshold) {
  // The argument order here is the order on the wire, so reordering it changes what the engine
  // reads.
  return callSync<SvgGeometry>(36, "parse_svg", kFallible, [&] { return encodeArguments(svg, closureThreshold); });
}

// ---- relief ----

EngineResult<RoutedToolpath> generateReliefToolpath(const std::string& reliefJson, const GeneratorSettings& settings) {
  // The relief definition travels as text and is not parsed here; whatever the engine rejects in
  // it comes back as a failure.
  return callSync<RoutedToolpath>(22, "generate_relief_toolpath", kFallible,
                                  [&] { return encodeArguments(reliefJson, settings); });
}

EngineResult<std::vector<ReliefOperation>> generateReliefOperations(const std::string& reliefJson,
                                                                    const GeneratorSettings& settings) {
  return callSync<std::vector<ReliefOperation>>(21, "generate_relief_operations", kFallible,
                                                [&] { return encodeArguments(reliefJson, settings); });
}

EngineResult<ReliefReach> analyzeReliefReach(const std::string& reliefJson, const Tool& tool) {
  // Takes a single tool where the neighbouring calls take the whole generator settings, so the
  // encoded layouts are not interchangeable.
  return callSync<ReliefReach>(16, "analyze_relief_reach", kFallible,
                               [&] { return encodeArguments(reliefJson, tool); });
}

EngineResult<ReliefPreview> previewRelief(const std::string& reliefJson) {
  return callSync<ReliefPreview>(43, "preview_relief", kFallible, [&] { return encodeArguments(reliefJson); });
}

EngineResult<ReliefRecommendation> recommendReliefSettings(const std::string& reliefJson,
                                                           const GeneratorSettings& settings,
                                                           const std::string& quality) {
  // The quality word is passed on unchecked.
  return callSync<ReliefRecommendation>(44, "recommend_relief_settings", kFallible,
                                        [&] { return encodeArguments(reliefJson, settings, quality); });
}

EngineResult<ReliefEstimate> validateReliefJob(const std::string& reliefJson, const GeneratorSettings& settings) {
  return callSync<ReliefEstimate>(52, "validate_relief_job", kFallible,
                                  [&] { return encodeArguments(reliefJson, settings); });
}

EngineResult<std::string> reliefDefaultDefinition(const std::string& pattern) {
  return callSync<std::string>(45, "relief_default_definition", kFallible, [&] { return encodeArguments(pattern); });
}

EngineResult<std::vector<ReliefTextureSchema>> reliefTextureSchemas() {
  // There is nothing to capture. When the encoded bytes are empty, toEngineBuffer allocates
  // nothing and passes a null pointer with size 0.
  return callSync<std::vector<ReliefTextureSchema>>(46, "relief_texture_schemas", kInfallible,
                                                    [] { return encodeArguments(); });
}

// ---- gcode_import ----

EngineResult<ImportedProgram> interpretGcode(const std::string& program, const std::optional<ProgramPoint>& start) {
  return callSync<ImportedProgram>(34, "interpret_gcode", kInfallible, [&] { return encodeArguments(program, start); });
}

EngineResult<std::vector<ProgramDiagnostic>> validateImportedProgram(const ImportedProgram& program,
                                                                     const ProgramSetup& setup) {
  // Problems found in the program are the successful result here, so callers must look at the list
  // as well as at whether the call succeeded.
  return callSync<std::vector<ProgramDiagnostic>>(51, "validate_imported_program", kInfallible,
                                                  [&] { return encodeArguments(program, setup); });
}

// ---- dxf ----

EngineResult<SvgGeometry> parseDxf(const Bytes& dxf, double unitScale, const std::vector<std::string>& layers) {
  // The drawing is copied into the encoded arguments. Only that copy is freed once it is in the
  // engine's memory; the caller's bytes stay untouched.
  return callSync<SvgGeometry>(35, "parse_dxf", kFallible, [&] { return encodeArguments(dxf, unitScale, layers); });
}

EngineResult<DxfInfo> inspectDxf(const Bytes& dxf) {
  return callSync<DxfInfo>(33, "inspect_dxf", kFallible, [&] { return encodeArguments(dxf); });
}

// ---- preflight ----

EngineResult<PreflightReport> preflightJob(const GeneratorSettings& settings,
                                           const std::optional<std::string>& reliefJson) {
  // The relief text is optional, so a job without a relief can be checked by the same call.
  return callSync<PreflightReport>(42, "preflight_job", kInfallible,
                                   [&] { return encodeArguments(settings, reliefJson); });
}

// ---- sketch ----

QCoro::Task<EngineResult<std::string>> compileSketchDesign(std::string sketchJson) {
  // callAsync takes bytes that are already encoded, not an encoder, so the binding has to be
  // tested here to keep the rule that nothing is encoded for an unbound engine. The text is a
  // by-value parameter so that it lives in the coroutine's frame and not in the caller's.
  if (!EngineLib::instance().isInitialized()) co_return EngineLib::notInitializedFailure();
  QCoro::Task<EngineResult<std::string>> call =
      calls::callAsync<std::string>(17, "compile_sketch_design", kFallible, encodeArguments(sketchJson));
  // The local task owns the inner coroutine and must stay alive until this await ends.
  co_return co_await call;
}

// ---- text ----

EngineResult<std::string> generateOutlineTextSvg(const Bytes& font, const std::string& text, double letterHeight,
                                                 double tracking, double lineSpacing, std::optional<double> maxWidth,
                                                 const std::string& alignment) {
  // Letter height, tracking and line spacing are three doubles in a row: swapping two of them
  // still compiles and would only show in the resulting outlines.
  return callSync<std::string>(20, "generate_outline_text_svg", kFallible, [&] {
    return encodeArguments(font, text, letterHeight, tracking, lineSpacing, maxWidth, alignment);
  });
}

}  // namespace carvolane::app
