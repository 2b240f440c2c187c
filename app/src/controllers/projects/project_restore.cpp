/*
 * Turns a loaded project and its parsed geometry into a restore plan or an error, without touching
 * the open document. The plan is built from the fit, the checked curve selection and the hint
 * decoded for its source type, all gathered into one RestoredProject. Only the studio and relief
 * checks refuse a plan; a selection that does not match, or an unreadable text or sketch sheet, is
 * dropped and the rest is still restored.
 */
#include "controllers/projects/project_restore.hpp"

#include "domain/design/svg_fit_calculator.hpp"
#include "domain/models/material_type.hpp"
#include "domain/projects/geometry_fingerprint.hpp"
#include "domain/projects/project_mapper.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "domain/studio/studio_draft.hpp"

namespace carvolane::app {

// The callback shares ownership of the engine, but the studio is held by a bare pointer and must
// outlive the returned services.
ProjectRestoreServices applicationRestoreServices(StudioController& studio,
                                                  std::shared_ptr<const EngineCamBackend> engine) {
  return ProjectRestoreServices{&studio, [engine](ReliefDesign design, ReliefMachining machining) {
                                  return ReliefService(*engine).preview(std::move(design), machining);
                                }};
}

std::optional<std::vector<std::uint32_t>> verifiedSelection(const ProjectSelection& selection,
                                                            const SvgGeometry& geometry,
                                                            std::optional<std::string>& validationError) {
  validationError.reset();
  if (!selection.selectedPocketIndices) return std::nullopt;
  const std::vector<std::int64_t>& stored = *selection.selectedPocketIndices;
  // Answered before the fingerprint, which reads the whole geometry and could not change an empty
  // result.
  if (stored.empty()) return std::vector<std::uint32_t>{};
  const auto pathCount = static_cast<std::int64_t>(geometry.paths.size());
  bool matches =
      selection.geometryFingerprint && *selection.geometryFingerprint == GeometryFingerprint::compute(geometry);
  std::vector<std::uint32_t> kept;
  kept.reserve(stored.size());
  // One bad index rejects the whole selection: with 3 paths, the indices 0, 2 and 5 keep nothing,
  // rather than a part of what was saved.
  for (std::int64_t index : stored) {
    if (!matches) break;
    if (index < 0 || index >= pathCount) {
      matches = false;
      break;
    }
    // The range check has to come before this narrowing to 32 bits, where -1 would turn into
    // 4294967295.
    kept.push_back(static_cast<std::uint32_t>(index));
  }
  if (!matches) {
    validationError = kSelectionMismatch;
    return std::vector<std::uint32_t>{};
  }
  return kept;
}

Result<ProjectRestorePlan> planProjectRestore(const ProjectDocument& project, GeometryPtr geometry) {
  CARVOLANE_INVARIANT(geometry != nullptr);
  const ProjectDesign& design = project.design;
  const ProjectPlacement& placement = project.placement;
  // Any text other than "manual", an unknown one included, is read as both.
  const SvgFitMode mode = placement.fitMode == "manual" ? SvgFitMode::manual : SvgFitMode::both;
  const SvgFitResult fit =
      SvgFitCalculator::calculate(mode, geometry.get(), placement.preserveAspectRatio, placement.scaleFactor,
                                  placement.margin, project.machining.field(StockToolField::stockHeight).value,
                                  project.machining.field(StockToolField::stockWidth).value);

  ProjectRestorePlan plan;
  RestoredProject& r = plan.project;
  // Also sets r.validationError on a mismatch; the plan still succeeds and carries the message
  // along.
  const std::optional<std::vector<std::uint32_t>> selection =
      verifiedSelection(project.selection, *geometry, r.validationError);

  if (design.sourceType == "studio") {
    // A studio source is nothing without its draft, so a missing or unreadable one fails the plan,
    // unlike the text and sketch sheets below.
    if (!design.sourceHint) return fail("FormatException: Missing studio draft");
    auto relief = reliefDesignOfDraftHint(design.sourceHint->view());
    if (!relief) return relief.failure();
    plan.reliefToPreview = std::move(relief).value();
  } else if (design.sourceType == "text" && design.sourceHint) {
    // A damaged sheet state costs the sheet, never the design.
    Result<TextStudioState> state = TextStudioState::fromJson(design.sourceHint->view());
    if (state) plan.textState = std::move(state).value();
  } else if (design.sourceType == "sketch" && design.sourceHint) {
    Result<SketchStudioState> state = SketchStudioState::fromJson(design.sourceHint->view());
    if (state) plan.sketchState = std::move(state).value();
  }
  // Refused here rather than inside the install, so nothing is cleared first.
  if (ReliefDocumentController::isReliefSource(design.sourceType, design.sourceHint) && !project.machining.relief) {
    return fail("FormatException: Relief project has no machining settings");
  }

  r.settings = ProjectMapper::toGeneratorSettings(project, selection);
  // Must follow the mapping, because the fit's scale replaces the one the mapping put there.
  r.settings.scaleFactor = fit.scale;
  r.svgContent = design.svgContent;
  r.sourceHint = design.sourceHint;
  r.sourceType = design.sourceType;
  r.filename = design.svgFilename;
  r.fitMode = mode;
  r.closureThreshold = project.parsing.closureThreshold;
  r.margin = placement.margin;
  r.xScale = fit.xScale;
  r.yScale = fit.yScale;
  // Moved only now that the fit and the selection check have read it.
  r.geometry = std::move(geometry);
  r.preserveAspectRatio = placement.preserveAspectRatio;
  r.reliefMachining = project.machining.relief;
  // An unknown material name falls back to pine instead of failing the restore.
  r.renderMaterialType = materialTypeFromName(project.workspace.renderMaterialType).value_or(MaterialType::pine);
  r.toolSetups = project.machining.toolSetups;
  return plan;
}

}  // namespace carvolane::app
