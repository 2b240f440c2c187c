#pragma once

// The one open document of the dashboard: the design and the text it came
// from, the job settings, the design's placement on the stock, the tool setup
// of each cutter slot and an opened G-code program when the document is a
// program; the relief values of a relief document are its relief half,
// relief(). Every change goes through an operation here or there, which
// applies the dependent rules (tool swap into and out of V-carve, clamps,
// refit), advances the revision counters and notifies.
//
// documentRevision moves with everything a saved project holds (the project
// controller compares it to decide whether there are unsaved changes);
// generationRevision moves with everything that makes generated output stale,
// half-typed inputs included (async work drops results made for an older one).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "controllers/batched_change_notifier.hpp"
#include "controllers/relief_document_controller.hpp"
#include "domain/models/imported_gcode.hpp"
#include "domain/models/material_type.hpp"
#include "domain/models/svg_fit_mode.hpp"
#include "domain/studio/relief/relief_models.hpp"
#include "domain/tools/tool_field_edit.hpp"
#include "domain/tools/tool_setup.hpp"
#include "ground/utils/json.hpp"
#include "types/design.hpp"
#include "types/program.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

class ToolPreset;

// Slot name -> setup, in the order the slots were first stored.
using ToolSetupMap = std::vector<std::pair<std::string, ToolSetup>>;

// A design handed over by an import (file, studio, sketch, text).
struct LoadedDesign {
  bool actualSize = false;  // cut at the drawing's own size: manual fit, scale 1
  std::optional<std::string> svgContent;
  std::optional<json::Json> sourceHint;
  std::optional<std::string> sourceType;
  std::string filename;
  GeometryPtr geometry;
  std::optional<ReliefMachining> reliefMachining;
  std::optional<ReliefPreview> reliefPreview;
  bool resetFitAndSelection = false;  // fit to the stock again and select every path
};

// Everything a project restore installs at once.
struct RestoredProject {
  std::optional<std::string> svgContent;
  std::optional<json::Json> sourceHint;
  std::optional<std::string> sourceType;
  std::string filename;
  SvgFitMode fitMode = SvgFitMode::both;
  double closureThreshold = 0.1;
  double margin = 4.0;
  double xScale = 1.0;
  double yScale = 1.0;
  GeometryPtr geometry;
  bool preserveAspectRatio = true;
  std::optional<ReliefMachining> reliefMachining;
  std::optional<ReliefPreview> reliefPreview;
  MaterialType renderMaterialType = MaterialType::oak;
  std::optional<std::string> validationError;
  GeneratorSettings settings;
  // Slot -> the setup's stored JSON, decoded here.
  std::vector<std::pair<std::string, json::Json>> toolSetups;
};

class DocumentController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  explicit DocumentController(QObject* parent = nullptr);
  ~DocumentController() override;

  // The document's own start settings (not the engine's defaults).
  static GeneratorSettings initialSettings();
  static ToolSetup defaultToolSetup() { return ToolSetup{}; }

  // The relief half: its readings and edits of a relief document.
  ReliefDocumentController& relief() { return *relief_; }
  const ReliefDocumentController& relief() const { return *relief_; }

  // ---- Reading ----

  // The design to use everywhere: the raw geometry when the aspect ratio is
  // kept, else its stretched copy, made on first read and kept until the next
  // refit. The same pointer until then, so readers may compare identities.
  GeometryPtr geometry() const;
  const GeometryPtr& rawGeometry() const { return rawGeometry_; }
  const std::string& svgFilename() const { return svgFilename_; }
  const std::optional<std::string>& svgContent() const { return svgContent_; }
  const std::optional<std::string>& sourceType() const { return sourceType_; }
  const std::optional<json::Json>& sourceHint() const { return sourceHint_; }
  const GeneratorSettings& settings() const { return settings_; }
  // The last tool a change of cut kind put in place of the user's, with why;
  // the serial grows with each such swap, so a screen can announce each once.
  struct ToolSwap {
    std::string message;
    std::int64_t serial = 0;
  };
  const std::optional<ToolSwap>& lastToolSwap() const { return lastToolSwap_; }
  const std::optional<ImportedGcode>& importedGcode() const { return importedGcode_; }
  const std::optional<ImportedProgram>& importedProgram() const { return importedProgram_; }
  const std::vector<ProgramDiagnostic>& importedDiagnostics() const { return importedDiagnostics_; }
  const std::optional<std::string>& importedValidationError() const { return importedValidationError_; }
  const std::optional<std::string>& validationError() const { return validationError_; }
  double closureThreshold() const { return closureThreshold_; }
  SvgFitMode fitMode() const { return fitMode_; }
  double margin() const { return margin_; }
  bool preserveAspectRatio() const { return preserveAspectRatio_; }
  double xScale() const { return xScale_; }
  double yScale() const { return yScale_; }
  MaterialType renderMaterialType() const { return renderMaterialType_; }
  std::int64_t documentRevision() const { return documentRevision_; }
  std::int64_t generationRevision() const { return generationRevision_; }
  // Moves each time a settings edit changes the operation kind: what was
  // generated for the old kind no longer describes the job.
  std::int64_t operationKindRevision() const { return operationKindRevision_; }
  // Moves with every settings edit, whichever door it came through; a
  // restored project installs its settings without an edit.
  std::int64_t settingsRevision() const { return settingsRevision_; }
  const std::set<std::string>& pendingToolFields() const { return pendingToolFields_; }
  bool hasPendingToolFields() const { return !pendingToolFields_.empty(); }
  const GeometryPtr& replacedGeometry() const { return replacedGeometry_; }

  // The stored setup of the slot, else the default setup.
  ToolSetup toolSetup(const std::string& slot) const;
  const ToolSetupMap& toolSetups() const { return toolSetups_; }
  // Slot -> ToolSetup::toJson, in slot order.
  json::Json toolSetupsJson() const;
  // The stock and tool an opened program is checked against; none without one.
  std::optional<ProgramSetup> programSetup() const;

  // ---- Design and program ----

  // Fails, changing nothing, only when a relief's default machining cannot be
  // had or its design does not decode.
  Status commitLoadedGeometry(LoadedDesign design);
  void commitImportedGcode(const ImportedGcode& file, const ImportedProgram& program,
                           const std::optional<GeneratorSettings>& settings = std::nullopt);
  // Everything is decoded and checked before the first field changes, so a
  // failure leaves the document as it was.
  Status applyRestoredProject(RestoredProject project);

  // ---- Settings, placement, selection ----

  // The one door for settings edits, whoever makes them (cards, corrections,
  // imports): applies the dependent rules, moves the kind revision when the
  // operation kind changes, and notifies once.
  void updateSettings(const GeneratorSettings& settings);
  // One typed field of the roughing cutter with what follows from it (the
  // stepover and cutting diameter that track it, the catalogue material that
  // no longer applies), through the same rules as updateSettings.
  void editToolField(ToolOperationField field, double value);
  // `margin` is clamped to 0..100000 mm; a NaN margin keeps the old one.
  void updateSvgFit(std::optional<double> margin, SvgFitMode mode, std::optional<bool> preserveAspectRatio);
  // None selects every selectable path; an empty list selects none.
  void applyCurveSelection(const std::optional<std::vector<std::uint32_t>>& indices);
  void setClosureThreshold(double threshold);
  void applyRegionReplacement(const std::string& filename, GeometryPtr geometry, const std::string& svgContent);
  void undoRegionReplacement();

  // ---- Tools and look ----

  void updateToolSetup(const std::string& slot, const ToolSetup& setup);
  void applyPrimaryTool(const Tool& tool, const ToolSetup& setup);
  // The tool a catalogue material gives, with that material stored in the
  // primary slot; the hand-typed cutting data it replaces is no longer pending.
  void applyPrimaryMaterial(const Tool& tool, const std::string& materialKey);
  void setToolFieldPending(const std::string& key, bool pending);
  // The roughing cutter's spindle delay as typed, none when the text does not
  // read as a delay (the field is then pending). A delay is kept as typed and
  // the catalogue material no longer describes the slot; one notification.
  void editSpindleDelay(std::optional<double> seconds);
  void setRenderMaterialType(MaterialType type);
  void setImportedValidation(std::vector<ProgramDiagnostic> diagnostics, std::optional<std::string> error);

 private:
  // The settings rules of updateSettings, without the notification, so an
  // operation that also stores a tool setup notifies once.
  void applySettings(const GeneratorSettings& settings);
  void recalculateFit();
  void advanceBoth();
  void storeToolSetup(const std::string& slot, const ToolSetup& setup);
  void removeToolSetup(const std::string& slot);
  void forgetImportedProgram();
  bool isRelief() const;

  // The parts of the document the relief half reads and changes.
  class ReliefAccess final : public ReliefDocumentAccess {
   public:
    explicit ReliefAccess(DocumentController& document) : document_(document) {}
    const std::optional<std::string>& sourceType() const override { return document_.sourceType_; }
    const std::optional<json::Json>& sourceHint() const override { return document_.sourceHint_; }
    const GeneratorSettings& settings() const override { return document_.settings_; }
    std::int64_t generationRevision() const override { return document_.generationRevision_; }
    ToolSetup toolSetup(const std::string& slot) const override { return document_.toolSetup(slot); }
    void updateSettings(const GeneratorSettings& settings) override { document_.updateSettings(settings); }
    void replaceSettings(GeneratorSettings settings) override { document_.settings_ = std::move(settings); }
    void storeToolSetup(const std::string& slot, const ToolSetup& setup) override {
      document_.storeToolSetup(slot, setup);
    }
    void removeToolSetup(const std::string& slot) override { document_.removeToolSetup(slot); }
    void clearPendingToolFields() override { document_.pendingToolFields_.clear(); }
    void replaceSource(json::Json sourceHint, GeometryPtr geometry, std::string svgContent) override;
    void advanceBoth() override { document_.advanceBoth(); }
    void advanceGeneration() override { ++document_.generationRevision_; }
    BatchedChangeNotifier& notifier() override { return document_; }

   private:
    DocumentController& document_;
  };

  std::optional<ImportedGcode> importedGcode_;
  std::optional<ImportedProgram> importedProgram_;
  std::vector<ProgramDiagnostic> importedDiagnostics_;
  std::optional<std::string> importedValidationError_;
  std::int64_t documentRevision_ = 0;
  std::int64_t generationRevision_ = 0;
  std::string svgFilename_ = "sample_pattern.svg";
  std::optional<std::string> svgContent_;
  std::optional<std::string> sourceType_;
  std::optional<json::Json> sourceHint_;
  std::int64_t operationKindRevision_ = 0;
  std::int64_t settingsRevision_ = 0;
  GeometryPtr rawGeometry_;
  mutable GeometryPtr fittedGeometry_;
  double closureThreshold_ = 0.1;
  SvgFitMode fitMode_ = SvgFitMode::both;
  double margin_ = 4.0;
  bool preserveAspectRatio_ = true;
  double xScale_ = 1.0;
  double yScale_ = 1.0;
  std::set<std::string> pendingToolFields_;
  ToolSetupMap toolSetups_;
  GeneratorSettings settings_;
  std::optional<ToolSwap> lastToolSwap_;
  std::optional<std::string> validationError_;
  MaterialType renderMaterialType_ = MaterialType::oak;
  GeometryPtr replacedGeometry_;
  std::optional<std::string> replacedSvgContent_;
  std::optional<std::string> replacedSvgFilename_;
  ReliefAccess reliefAccess_{*this};
  std::unique_ptr<ReliefDocumentController> relief_;
};

}  // namespace carvolane::app
