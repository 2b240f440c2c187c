/*
 * Keeps the state of one open document and carries out the edits to it. Settings edits run through
 * applySettings, which swaps the cutter on a change of cut kind, keeps the primary slot's setup in
 * step with the tool and then calls recalculateFit. That refit reads the source type, the raw
 * geometry and the stock size, so these must be stored before it runs; it also drops the stretched
 * copy that geometry() builds on demand. Loading a design or restoring a project does the steps
 * that can fail before the first member changes. Public edits notify listeners last, once the
 * state is consistent.
 */
#include "controllers/document_controller.hpp"

#include <algorithm>
#include <cmath>

#include "domain/design/svg_fit_calculator.hpp"
#include "domain/models/job_settings.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "domain/tools/tool_field_edit.hpp"
#include "domain/tools/tool_preset.hpp"
#include "ground/utils/keyed_entries.hpp"

namespace carvolane::app {

namespace {

// The slot whose setup describes settings_.tool, so edits of that tool have to keep this entry in
// step.
constexpr const char* kPrimarySlot = "primary";
// The spindle delay's key in the pending tool-field set.
constexpr const char* kSpindleDelayField = "spindle_delay";
constexpr double kMaxMargin = 100000.0;
// Used when an opened program's tool states no flute length.
constexpr double kImportedFluteLength = 12.0;

// NaN on either side counts as a change.
bool differs(double a, double b) { return !(a == b); }

// A setup that matches its catalogue preset exactly: default material, the preset's flutes and
// locked. applySettings stores it after choosing a tool itself.
ToolSetup lockedSetupOf(const ToolPreset& preset) {
  ToolSetup setup;
  setup.presetId = preset.id();
  setup.material = preset.defaultMaterial();
  setup.flutes = preset.flutes();
  setup.unlocked = false;
  return setup;
}

}  // namespace

// reliefAccess_ is declared before relief_ in the class, so it already exists when the relief half
// receives it. Keep that member order.
DocumentController::DocumentController(QObject* parent)
    : BatchedChangeNotifier(parent),
      settings_(initialSettings()),
      relief_(std::make_unique<ReliefDocumentController>(reliefAccess_)) {}

DocumentController::~DocumentController() = default;

GeneratorSettings DocumentController::initialSettings() { return startSettings(StartDocument::launch); }

// ---- Reading ----

GeometryPtr DocumentController::geometry() const {
  if (!rawGeometry_) return nullptr;
  // With the aspect ratio kept, the uniform scale stays in settings_.scaleFactor and the raw
  // points are returned unscaled.
  if (preserveAspectRatio_) return rawGeometry_;
  if (!fittedGeometry_) fittedGeometry_ = SvgFitCalculator::scaleGeometry(rawGeometry_, xScale_, yScale_);
  return fittedGeometry_;
}

// Returns a copy, so a change to it takes effect only when it is passed back through
// storeToolSetup.
ToolSetup DocumentController::toolSetup(const std::string& slot) const {
  for (const auto& [name, setup] : toolSetups_) {
    if (name == slot) return setup;
  }
  return defaultToolSetup();
}

json::Json DocumentController::toolSetupsJson() const {
  json::Json out = json::Json::object();
  for (const auto& [name, setup] : toolSetups_) out.set(name, setup.toJson());
  return out;
}

// Built afresh from the current settings on each call, so later stock or tool edits show up here;
// the stock origin alone comes from the opened program.
std::optional<ProgramSetup> DocumentController::programSetup() const {
  if (!importedGcode_) return std::nullopt;
  ProgramSetup setup;
  setup.stockWidth = settings_.material.width;
  setup.stockHeight = settings_.material.height;
  setup.stockThickness = settings_.material.thickness;
  setup.stockOrigin = importedGcode_->stockOrigin;
  setup.safeZ = settings_.material.safeZ;
  setup.tool = settings_.tool;
  return setup;
}

// ---- Private helpers ----

bool DocumentController::isRelief() const { return ReliefDocumentController::isReliefSource(sourceType_, sourceHint_); }

// Swaps the source without refitting, moving a revision or notifying; those steps are left to the
// caller. The stretched copy must go, as it was made from the old geometry.
void DocumentController::ReliefAccess::replaceSource(json::Json sourceHint, GeometryPtr geometry,
                                                     std::string svgContent) {
  document_.sourceHint_ = std::move(sourceHint);
  document_.svgContent_ = std::move(svgContent);
  document_.rawGeometry_ = std::move(geometry);
  document_.fittedGeometry_.reset();
}

void DocumentController::advanceBoth() {
  ++documentRevision_;
  ++generationRevision_;
}

// Overwrites an existing slot in place, so it keeps its position in toolSetupsJson; a new slot
// goes to the end.
void DocumentController::storeToolSetup(const std::string& slot, const ToolSetup& setup) {
  for (auto& [name, stored] : toolSetups_) {
    if (name == slot) {
      stored = setup;
      return;
    }
  }
  toolSetups_.emplace_back(slot, setup);
}

// Afterwards toolSetup(slot) gives the default setup. Removing an absent slot does nothing.
void DocumentController::removeToolSetup(const std::string& slot) {
  std::erase_if(toolSetups_, [&](const auto& entry) { return entry.first == slot; });
}

void DocumentController::forgetImportedProgram() {
  importedGcode_.reset();
  importedProgram_.reset();
  importedDiagnostics_.clear();
  importedValidationError_.reset();
}

void DocumentController::recalculateFit() {
  if (isRelief()) {
    // A relief is always cut at its own size.
    fitMode_ = SvgFitMode::manual;
    preserveAspectRatio_ = true;
    xScale_ = 1.0;
    yScale_ = 1.0;
    settings_.scaleFactor = 1.0;
  } else {
    // The current scale factor is both an input and, below, the place the result goes, so
    // settings_ must already hold the values to fit with.
    const SvgFitResult fit =
        SvgFitCalculator::calculate(fitMode_, rawGeometry_.get(), preserveAspectRatio_, settings_.scaleFactor, margin_,
                                    settings_.material.height, settings_.material.width);
    xScale_ = fit.xScale;
    yScale_ = fit.yScale;
    settings_.scaleFactor = fit.scale;
  }
  // The scales may have changed, so the next geometry() call has to stretch the raw geometry
  // again.
  fittedGeometry_.reset();
}

// ---- Design and program ----

Status DocumentController::commitLoadedGeometry(LoadedDesign design) {
  // This can fail, so it runs before the open document is touched.
  auto machining = relief_->machiningFor(design.sourceType, design.sourceHint, design.reliefMachining);
  if (!machining) return machining.failure();

  forgetImportedProgram();
  svgFilename_ = design.filename;
  // Moved: the text of a design near the size limit is held once.
  svgContent_ = std::move(design.svgContent);
  rawGeometry_ = design.geometry;
  sourceType_ = design.sourceType;
  sourceHint_ = design.sourceHint;
  relief_->install(std::move(machining).value(), design.reliefPreview);
  // The saved state belongs to the previous design; undoing a region replacement must not bring
  // that design back.
  replacedGeometry_.reset();
  replacedSvgContent_.reset();
  replacedSvgFilename_.reset();
  validationError_.reset();
  // Actual size wins when both flags are set. With neither flag, the fit mode, margin and path
  // selection of the previous design carry over.
  if (design.actualSize) {
    fitMode_ = SvgFitMode::manual;
    preserveAspectRatio_ = true;
    xScale_ = yScale_ = 1.0;
    settings_.scaleFactor = 1.0;
    settings_.selectedPocketIndices.reset();
  } else if (design.resetFitAndSelection) {
    fitMode_ = SvgFitMode::both;
    preserveAspectRatio_ = true;
    xScale_ = yScale_ = 1.0;
    settings_.selectedPocketIndices.reset();
  }
  // Must follow the source type and hint, which decide whether the design is a relief, and the
  // geometry being measured.
  recalculateFit();
  advanceBoth();
  notifyListeners();
  return ok_status();
}

void DocumentController::commitImportedGcode(const ImportedGcode& file, const ImportedProgram& program,
                                             const std::optional<GeneratorSettings>& settings) {
  importedGcode_ = file;
  importedProgram_ = program;
  svgFilename_ = file.filename;
  svgContent_.reset();
  rawGeometry_.reset();
  sourceType_.reset();
  sourceHint_.reset();
  relief_->install(std::nullopt, std::nullopt);
  replacedGeometry_.reset();
  replacedSvgContent_.reset();
  replacedSvgFilename_.reset();
  pendingToolFields_.clear();
  validationError_.reset();

  // Without settings from the caller, the current ones carry over, including the stock size and
  // tool.
  GeneratorSettings next = settings.value_or(settings_);
  if (!next.tool.fluteLength) next.tool.fluteLength = kImportedFluteLength;
  // An opened program has no design to scale or paths to select, so both values go back to
  // neutral.
  next.scaleFactor = 1.0;
  next.selectedPocketIndices.reset();
  settings_ = std::move(next);
  fittedGeometry_.reset();
  advanceBoth();
  notifyListeners();
}

Status DocumentController::applyRestoredProject(RestoredProject project) {
  if (ReliefDocumentController::isReliefSource(project.sourceType, project.sourceHint) && !project.reliefMachining) {
    return fail("Relief project has no machining settings");
  }
  // Setups are decoded into a local list, so one bad entry fails the restore while the current
  // slots stay intact.
  ToolSetupMap setups;
  for (const auto& [slot, stored] : project.toolSetups) {
    auto setup = ToolSetup::fromJson(stored.view());
    if (!setup) return setup.failure();
    setups.emplace_back(slot, std::move(setup).value());
  }
  // toolSetup stops at the first match, so each slot may appear only once in the installed list.
  keepLastOfEachKey(setups);
  auto machining = relief_->machiningFor(project.sourceType, project.sourceHint, project.reliefMachining);
  if (!machining) return machining.failure();

  pendingToolFields_.clear();
  forgetImportedProgram();
  svgFilename_ = project.filename;
  // Taken, not copied: a project near the size limit holds its text once.
  svgContent_ = std::move(project.svgContent);
  rawGeometry_ = project.geometry;
  settings_ = project.settings;
  toolSetups_ = std::move(setups);
  fitMode_ = project.fitMode;
  margin_ = project.margin;
  preserveAspectRatio_ = project.preserveAspectRatio;
  xScale_ = project.xScale;
  yScale_ = project.yScale;
  closureThreshold_ = project.closureThreshold;
  renderMaterialType_ = project.renderMaterialType;
  sourceType_ = project.sourceType;
  sourceHint_ = project.sourceHint;
  relief_->install(std::move(machining).value(), project.reliefPreview);
  validationError_ = project.validationError;
  replacedGeometry_.reset();
  replacedSvgContent_.reset();
  replacedSvgFilename_.reset();
  // The restored fit values already belong to this geometry: no refit.
  fittedGeometry_.reset();
  advanceBoth();
  notifyListeners();
  return ok_status();
}

// ---- Settings, placement, selection ----

void DocumentController::updateSettings(const GeneratorSettings& incoming) {
  applySettings(incoming);
  notifyListeners();
}

// The material is dropped before applySettings, which reads the primary slot again and builds its
// own changes on what it finds. The check on primary.material avoids adding a slot entry when
// there is nothing to clear.
void DocumentController::editToolField(ToolOperationField field, double value) {
  const ToolFieldEdit edit = withToolField(settings_.tool, field, value);
  if (edit.dropsMaterial) {
    ToolSetup primary = toolSetup(kPrimarySlot);
    if (primary.material) {
      primary.material.reset();
      storeToolSetup(kPrimarySlot, primary);
    }
  }
  GeneratorSettings next = settings_;
  next.tool = edit.tool;
  applySettings(next);
  notifyListeners();
}

void DocumentController::applyPrimaryMaterial(const Tool& tool, const std::string& materialKey) {
  // The setup as it was before the tool changed: choosing a material keeps
  // the lock the user had.
  ToolSetup primary = toolSetup(kPrimarySlot);
  GeneratorSettings next = settings_;
  next.tool = tool;
  applySettings(next);
  // Stored after applySettings, which may have cleared the material, unlocked the slot or removed
  // it because the tool differs. Writing the earlier copy back undoes that and keeps the lock.
  primary.material = materialKey;
  storeToolSetup(kPrimarySlot, primary);
  for (ToolOperationField field :
       {ToolOperationField::feedRate, ToolOperationField::plungeRate, ToolOperationField::spindleSpeed}) {
    // Each field that was pending moves the revision once more: with feed and plunge pending, it
    // rises by two here on top of the step in applySettings.
    if (pendingToolFields_.erase(toolOperationFieldName(field)) > 0) ++generationRevision_;
  }
  notifyListeners();
}

// Works on a copy and compares it with settings_, so settings_ must keep the old values until the
// rules are done. It moves the revisions but leaves notifying to the caller.
void DocumentController::applySettings(const GeneratorSettings& incoming) {
  GeneratorSettings next = incoming;
  const bool kindChanged = next.profileType != settings_.profileType;
  if (kindChanged) {
    const Tool before = next.tool;
    const ToolPreset* swappedIn = nullptr;
    std::string why;
    // Runs even when the tool is already a V-bit, so the slot returns to the locked default preset
    // in that case too.
    if (next.profileType == ProfileType::vCarve) {
      const ToolPreset& preset = ToolCatalog::defaultPresetForType(ToolType::vBit);
      next.tool = ToolCatalog::defaultToolForType(ToolType::vBit, next.tool);
      storeToolSetup(kPrimarySlot, lockedSetupOf(preset));
      swappedIn = &preset;
      why = "V-carving cuts with a V-bit.";
    } else if (settings_.profileType == ProfileType::vCarve || next.tool.toolType == ToolType::vBit) {
      ToolSizeHint hint;
      hint.preferredDiameter = 6.35;
      // The same hint goes to both lookups, so the preset named in the setup and the tool itself
      // follow the same preferred diameter.
      const ToolPreset& preset = ToolCatalog::defaultPresetForType(ToolType::flat, hint);
      next.tool = ToolCatalog::defaultToolForType(ToolType::flat, next.tool, hint);
      storeToolSetup(kPrimarySlot, lockedSetupOf(preset));
      swappedIn = &preset;
      why = "a V-bit is only for V-carving.";
    }
    // The user did not pick this tool: say which one it is and why.
    if (swappedIn && !(before.toolType == next.tool.toolType && sameToolGeometry(before, next.tool))) {
      // The first swap gets serial 1, the next 2, so two swaps with the same text can still be
      // told apart.
      const std::int64_t serial = lastToolSwap_ ? lastToolSwap_->serial + 1 : 1;
      lastToolSwap_ = ToolSwap{"Tool changed to " + swappedIn->name() + ": " + why, serial};
    }
  }
  // A ball nose cannot have a cutting diameter below its own diameter: with diameter 6 and a
  // stored 3, it becomes 6. An unset value stays unset.
  if (next.tool.toolType == ToolType::ballNose && next.tool.maxCutDiameter &&
      *next.tool.maxCutDiameter < next.tool.diameter) {
    next.tool.maxCutDiameter = next.tool.diameter;
  }
  if (differs(next.material.width, settings_.material.width) ||
      differs(next.material.height, settings_.material.height) || differs(next.engraveDepth, settings_.engraveDepth)) {
    // The new sizes are passed as arguments because settings_ still holds the old ones at this
    // point.
    relief_->followStockSize(next.material.width, next.material.height, next.engraveDepth);
  }
  // After a change of kind this is skipped: the slot was already set for the swapped tool, and
  // comparing the tools here would treat the swap as a hand edit and unlock it.
  if (!kindChanged) {
    if (sameToolGeometry(settings_.tool, next.tool)) {
      if (differs(settings_.tool.feedRate, next.tool.feedRate) ||
          differs(settings_.tool.plungeRate, next.tool.plungeRate) ||
          differs(settings_.tool.spindleSpeed, next.tool.spindleSpeed)) {
        // The cutting data no longer matches a catalogue material.
        ToolSetup primary = toolSetup(kPrimarySlot);
        primary.material.reset();
        storeToolSetup(kPrimarySlot, primary);
      }
    } else {
      ToolSetup primary = toolSetup(kPrimarySlot);
      // Without a preset there is nothing to unlock, so the entry goes and the slot reads as the
      // default setup. With one, the preset stays on record and the setup is marked as edited.
      if (!primary.presetId) {
        removeToolSetup(kPrimarySlot);
      } else {
        primary.unlocked = true;
        storeToolSetup(kPrimarySlot, primary);
      }
    }
  }
  settings_ = std::move(next);
  if (kindChanged) ++operationKindRevision_;
  ++settingsRevision_;
  // Runs after settings_ is replaced, since the fit reads the new stock size and writes the
  // resulting scale into settings_.
  recalculateFit();
  advanceBoth();
}

void DocumentController::updateSvgFit(std::optional<double> margin, SvgFitMode mode,
                                      std::optional<bool> preserveAspectRatio) {
  fitMode_ = mode;
  // A NaN would slip through the clamp and turn the scale into NaN.
  if (margin && !std::isnan(*margin)) margin_ = std::clamp(*margin, 0.0, kMaxMargin);
  if (preserveAspectRatio) preserveAspectRatio_ = *preserveAspectRatio;
  // For a relief this overrides the mode and aspect ratio just stored, as a relief keeps scale 1.
  recalculateFit();
  advanceBoth();
  notifyListeners();
}

// No refit is needed, because the selection is not an input of the fit.
void DocumentController::applyCurveSelection(const std::optional<std::vector<std::uint32_t>>& indices) {
  settings_.selectedPocketIndices = indices;
  validationError_.reset();
  advanceBoth();
  notifyListeners();
}

void DocumentController::setClosureThreshold(double threshold) {
  // Setting the same value again leaves the revisions alone, so it makes no output stale.
  if (!differs(threshold, closureThreshold_)) return;
  closureThreshold_ = threshold;
  advanceBoth();
  notifyListeners();
}

void DocumentController::applyRegionReplacement(const std::string& filename, GeometryPtr geometry,
                                                const std::string& svgContent) {
  if (!rawGeometry_) return;
  // One step of undo is kept. After replacing A with B and B with C, undo returns to B and a
  // second undo does nothing.
  replacedGeometry_ = rawGeometry_;
  replacedSvgContent_ = svgContent_;
  replacedSvgFilename_ = svgFilename_;
  rawGeometry_ = std::move(geometry);
  svgContent_ = svgContent;
  svgFilename_ = filename;
  // The indices were chosen on the old geometry and need not point at the same paths in the new
  // one.
  settings_.selectedPocketIndices.reset();
  recalculateFit();
  advanceBoth();
  notifyListeners();
}

void DocumentController::undoRegionReplacement() {
  if (!replacedGeometry_) return;
  rawGeometry_ = std::move(replacedGeometry_);
  svgContent_ = std::move(replacedSvgContent_);
  if (replacedSvgFilename_) svgFilename_ = *replacedSvgFilename_;
  // A moved-from optional still counts as holding a value, so the saved fields are reset
  // explicitly.
  replacedGeometry_.reset();
  replacedSvgContent_.reset();
  replacedSvgFilename_.reset();
  settings_.selectedPocketIndices.reset();
  // The fit mode and margin are not part of the saved state, so the old design is fitted with the
  // current ones.
  recalculateFit();
  advanceBoth();
  notifyListeners();
}

// ---- Tools and look ----

void DocumentController::updateToolSetup(const std::string& slot, const ToolSetup& setup) {
  // The setup is saved with the project, so the document revision moves; generated output is not
  // marked stale by it.
  storeToolSetup(slot, setup);
  ++documentRevision_;
  notifyListeners();
}

void DocumentController::applyPrimaryTool(const Tool& tool, const ToolSetup& setup) {
  pendingToolFields_.clear();
  GeneratorSettings next = settings_;
  next.tool = tool;
  updateSettings(next);
  // Stored last, so the caller's setup replaces whatever updateSettings did to the primary slot
  // because the tool changed.
  updateToolSetup(kPrimarySlot, setup);
}

void DocumentController::setToolFieldPending(const std::string& key, bool pending) {
  // Both calls report whether the set really changed, so repeating the same state moves no
  // revision and sends no notification.
  const bool changed = pending ? pendingToolFields_.insert(key).second : pendingToolFields_.erase(key) > 0;
  if (!changed) return;
  ++generationRevision_;
  notifyListeners();
}

// With no value, the field becomes pending and the last valid delay stays in the settings. With a
// value, the pending mark is lifted even if the delay equals the stored one.
void DocumentController::editSpindleDelay(std::optional<double> seconds) {
  bool changed =
      seconds ? pendingToolFields_.erase(kSpindleDelayField) > 0 : pendingToolFields_.insert(kSpindleDelayField).second;
  if (changed) ++generationRevision_;
  if (seconds) {
    ToolSetup primary = toolSetup(kPrimarySlot);
    // Cleared here because the cutting data check in applySettings compares feed, plunge and
    // speed, not the delay.
    if (primary.material) {
      primary.material.reset();
      storeToolSetup(kPrimarySlot, primary);
      // Needed for a retyped delay equal to the stored one: applySettings is then skipped, yet the
      // saved setup has changed.
      ++documentRevision_;
      changed = true;
    }
    if (*seconds != settings_.tool.spindleDelay) {
      GeneratorSettings next = settings_;
      next.tool.spindleDelay = *seconds;
      applySettings(next);
      changed = true;
    }
  }
  if (changed) notifyListeners();
}

void DocumentController::setRenderMaterialType(MaterialType type) {
  if (type == renderMaterialType_) return;
  renderMaterialType_ = type;
  // The look is saved with the project but does not make generated output stale, so only this
  // revision moves.
  ++documentRevision_;
  notifyListeners();
}

void DocumentController::setImportedValidation(std::vector<ProgramDiagnostic> diagnostics,
                                               std::optional<std::string> error) {
  // Replaces the previous result as a whole. Neither revision moves, so storing a check result
  // does not count as an unsaved change.
  importedDiagnostics_ = std::move(diagnostics);
  importedValidationError_ = std::move(error);
  notifyListeners();
}

}  // namespace carvolane::app
