#pragma once

// The one place that changes several dashboard holders together: generation,
// corrections, design and program imports, and the reactions to document,
// preview and simulation changes. Every asynchronous path keeps the
// coordinator alive while it waits (create() hands out a shared pointer) and
// re-tests its token, revision and the disposed flag after each wait, so an
// overtaken path ends without touching anything.

#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "controllers/activity_controller.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/projects/project_restore.hpp"
#include "controllers/selection_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "domain/models/imported_gcode.hpp"
#include "domain/projects/project_document.hpp"
#include "ground/utils/machine_clock.hpp"
#include "services/generation_correction.hpp"

namespace carvolane::app {

namespace calls {
class CallCancel;
}

class EngineCamBackend;
class PipelineBackend;

enum class DesignImportStatus { success, failure, superseded };

struct DesignImportResult {
  DesignImportStatus status = DesignImportStatus::success;
  std::optional<std::string> message;  // the error shown, for a failure only
};

struct SvgImportOptions {
  bool actualSize = false;
  std::optional<double> materialWidth;
  std::optional<double> materialHeight;
  std::optional<ReliefPreview> reliefPreview;
  bool resetFitAndSelection = true;
  bool showIn2D = true;
  std::optional<json::Json> sourceHint;
  std::optional<std::string> sourceType;
};

// What Generate says when there is no drawing to cut (a new project).
inline constexpr const char* kNoDesignToGenerate =
    "Import a design before generating: this project has nothing to cut yet.";

class DashboardCoordinator : public std::enable_shared_from_this<DashboardCoordinator> {
 public:
  static constexpr int kFirstStepWaitMs = 150;
  static constexpr int kThirdStepWaitMs = 150;
  static constexpr int kPublishedWaitMs = 100;
  // A relief's stock resized again within this time is previewed once, at its last size.
  static constexpr int kReliefPreviewDelayMs = 120;
  using ReliefPreviewFunction = std::function<QCoro::Task<EngineResult<ReliefPreview>>(ReliefDesign, ReliefMachining)>;

  // `engine` runs the engine calls the dashboard's screens make themselves
  // (relief estimates, recommendations, reach); a pool of its own when empty.
  static std::shared_ptr<DashboardCoordinator> create(
      std::shared_ptr<PipelineBackend> backend,
      std::shared_ptr<machine::MachineClock> clock = machine::systemMachineClock(),
      std::shared_ptr<const EngineCamBackend> engine = nullptr);
  ~DashboardCoordinator();
  DashboardCoordinator(const DashboardCoordinator&) = delete;
  DashboardCoordinator& operator=(const DashboardCoordinator&) = delete;

  void dispose();
  bool isDisposed() const { return isDisposed_; }

  const std::shared_ptr<const EngineCamBackend>& engine() const { return engine_; }

  // Once (later calls do nothing): imports the bundled sample design under
  // the document's file name unless the user imported something first or the
  // coordinator is gone, then starts the first-run guide over it. A sample
  // that cannot be read or parsed leaves the document empty, silently.
  QCoro::Task<> initialize(QString sampleAsset = QStringLiteral(":/assets/samples/sample_pattern.svg"));

  DocumentController& document() { return *document_; }
  SelectionController& selection() { return *selection_; }
  GenerationController& generation() { return *generation_; }
  SimulationController& simulation() { return *simulation_; }
  PreviewController& preview() { return *preview_; }
  DashboardActivityController& activity() { return *activity_; }
  FirstRunGuideController& firstRunGuide() { return *firstRunGuide_; }
  // True while the document is the bundled sample exactly as it arrived: it
  // holds nothing of the user's to save and no settings of theirs to apply.
  bool showsUntouchedSample() const { return sampleRevision_ && *sampleRevision_ == document_->documentRevision(); }

  // ---- Generation ----
  QCoro::Task<> generateToolpathAndGCode();
  // Completes once the values are applied and the new run has ended.
  QCoro::Task<Status> applyGenerationCorrection(std::shared_ptr<const GenerationCorrection> correction,
                                                std::vector<CorrectionValue> values);
  void cancelGeneration();
  void clearToolpathAndGCode();
  void updateSettings(const GeneratorSettings& settings);
  void setViewMode();
  void setSimTileRes(int resolution);
  bool locateCurve(std::int64_t pathIndex);
  void setRenderMaterialType(MaterialType type) { document_->setRenderMaterialType(type); }
  void enterRegionSelectionMode();
  void cancelRegionSelection() { selection_->clearRegionSelection(); }
  void useRegionSelectionAsMainSvg();
  void undoRegionReplacement();

  // ---- Imports ----
  QCoro::Task<DesignImportResult> importSvg(std::string filename, std::string svg, SvgImportOptions options = {});
  QCoro::Task<DesignImportResult> loadGeneratedDesign(std::string filename, std::string svg, json::Json sourceHint,
                                                      std::string sourceType,
                                                      std::optional<ReliefPreview> reliefPreview = std::nullopt,
                                                      std::optional<double> materialWidth = std::nullopt,
                                                      std::optional<double> materialHeight = std::nullopt);
  // Parses the selected layers, then imports the drawing as SVG text so it
  // saves and re-parses like any other design.
  QCoro::Task<> importDxf(std::string filename, std::vector<std::uint8_t> dxf, std::vector<std::string> layers,
                          double unitScale);
  QCoro::Task<> updateClosureThreshold(double threshold);
  QCoro::Task<bool> importGcode(ImportedGcode file, std::optional<GeneratorSettings> settings = std::nullopt);
  QCoro::Task<> updateImportedSetup(ImportedGcode file, GeneratorSettings settings);
  QCoro::Task<> selectImportedGcodeLine(std::int64_t line);

  // ---- Projects ----
  // Installs an opened project: a program project opens as its program, a
  // design is re-parsed and refitted, its curve selection kept only on the
  // same geometry. True when installed; false when refused (shown) or
  // overtaken, and then nothing has changed.
  QCoro::Task<bool> restoreProjectSnapshot(ProjectDocument project);
  void setProjectRestoreServices(ProjectRestoreServices services) { restoreServices_ = std::move(services); }
  // The computation behind the relief preview rebuilt after a stock resize;
  // without one the project restore's preview service is used.
  void setReliefPreviewFunction(ReliefPreviewFunction function) { reliefPreviewFunction_ = std::move(function); }

 private:
  DashboardCoordinator(std::shared_ptr<PipelineBackend> backend, std::shared_ptr<machine::MachineClock> clock,
                       std::shared_ptr<const EngineCamBackend> engine);
  void subscribe();

  struct RunEnd {
    std::optional<std::string> error;  // shown after "Generation failed: " while the run may publish
  };
  QCoro::Task<RunEnd> runGeneration(std::int64_t token, std::int64_t revision, GeneratorSettings settings,
                                    GeometryPtr geometry, std::optional<std::string> reliefJson, bool hasFinishing);
  std::optional<std::string> validateDocumentState() const;
  bool preflight(const GeneratorSettings& settings, const std::optional<std::string>& reliefJson);
  bool ownsActiveGeneration(std::int64_t token) const;
  bool canPublishGenerationResult(std::int64_t token, std::int64_t revision) const;
  void cancelActiveGeneration();
  void stopRunCalls();
  bool importCurrent(std::int64_t token) const { return !isDisposed_ && importToken_ == token; }
  QCoro::Task<> refreshImportedSimulation(std::int64_t token);
  void commitImported(const ImportedGcode& file, const ImportedProgram& program,
                      const std::optional<GeneratorSettings>& settings);
  void fallBackFrom3DRender();

  void onPreviewChanged();
  void onDocumentChanged();
  void scheduleReliefPreview();
  QCoro::Task<> rebuildReliefPreview(std::int64_t sizeRevision, ReliefDesign design, ReliefMachining machining);
  void onSimulationChanged();

  std::shared_ptr<PipelineBackend> backend_;
  std::shared_ptr<const EngineCamBackend> engine_;
  std::shared_ptr<machine::MachineClock> clock_;
  std::unique_ptr<DocumentController> document_;
  std::unique_ptr<SelectionController> selection_;
  std::unique_ptr<GenerationController> generation_;
  std::unique_ptr<SimulationController> simulation_;
  std::unique_ptr<PreviewController> preview_;
  std::unique_ptr<DashboardActivityController> activity_;
  std::unique_ptr<FirstRunGuideController> firstRunGuide_;
  std::vector<QMetaObject::Connection> subscriptions_;
  ProjectRestoreServices restoreServices_;
  ReliefPreviewFunction reliefPreviewFunction_;
  std::unique_ptr<machine::MachineTimer> reliefPreviewTimer_;

  // The engine calls of the running generation that a cancel can stop.
  std::shared_ptr<calls::CallCancel> runCancel_;
  bool isDisposed_ = false;
  bool initializeStarted_ = false;
  bool userImportStarted_ = false;
  std::int64_t importToken_ = 0;
  std::optional<std::int64_t> sampleRevision_;
  std::int64_t lastImportedGenerationRevision_ = -1;
  std::int64_t lastReliefSizeRevision_ = -1;
  std::int64_t lastOperationKindRevision_ = 0;
  std::int64_t lastSettingsRevision_ = 0;
  bool isCommittingImported_ = false;
  bool isSeekingFromLine_ = false;
};

// The overlay text of the motion step for these settings.
std::string operationStepText(const GeneratorSettings& settings);

}  // namespace carvolane::app
