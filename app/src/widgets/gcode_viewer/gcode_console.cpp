/*
 * Connects a G-code viewer to the dashboard's controllers. A binding object attached to the viewer
 * listens to the document, generation and simulation, and on a relevant change builds a complete
 * new set of inputs and hands it over, so the viewer is not patched piece by piece. An imported
 * program takes precedence over a generated one. The binding and the callbacks hold the
 * coordinator weakly and do nothing once it is gone.
 */
#include "widgets/gcode_viewer/gcode_console.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/gcode_viewer/console_services.hpp"

#include <QPointer>

namespace carvolane::app {

namespace {

// Keeps the viewer's inputs current. A child of the viewer, so it goes with it.
class GcodeConsoleBinding : public QObject {
 public:
  GcodeConsoleBinding(GCodeViewer* viewer, std::weak_ptr<DashboardCoordinator> coordinator, GcodeConsoleHooks hooks)
      : QObject(viewer), viewer_(viewer), coordinator_(std::move(coordinator)), hooks_(std::move(hooks)) {
    auto c = coordinator_.lock();
    if (!c) return;
    connect(&c->document(), &DocumentController::changed, this, &GcodeConsoleBinding::refresh);
    connect(&c->generation(), &GenerationController::changed, this, &GcodeConsoleBinding::refresh);
    // The inputs depend only on whether a session exists, so other simulation changes are ignored
    // and only its appearance or disappearance causes a refresh.
    connect(&c->simulation(), &SimulationController::changed, this, [this] {
      auto locked = coordinator_.lock();
      const bool present = locked && locked->simulation().session() != nullptr;
      if (present != hadSession_) refresh();
    });
    refresh();
  }

  void refresh() {
    auto c = coordinator_.lock();
    if (!c || c->isDisposed()) return;
    hadSession_ = c->simulation().session() != nullptr;
    GcodeViewerInputs inputs = gcodeViewerInputsFrom(c, hooks_, lastText_);
    // Kept for the next refresh, so an unchanged imported program can reuse this string. A
    // generated program does not overwrite it.
    if (inputs.isImportedProgram) lastText_ = inputs.gcode;
    viewer_->setInputs(std::move(inputs));
  }

 private:
  GCodeViewer* viewer_;
  std::weak_ptr<DashboardCoordinator> coordinator_;
  GcodeConsoleHooks hooks_;
  std::shared_ptr<const std::string> lastText_;
  bool hadSession_ = false;
};

}  // namespace

GcodeViewerInputs gcodeViewerInputsFrom(const std::shared_ptr<DashboardCoordinator>& coordinator,
                                        const GcodeConsoleHooks& hooks,
                                        const std::shared_ptr<const std::string>& previousText) {
  GcodeViewerInputs in;
  if (!coordinator) return in;
  DocumentController& doc = coordinator->document();
  GenerationController& gen = coordinator->generation();
  std::weak_ptr<DashboardCoordinator> weak = coordinator;
  in.safeZ = doc.settings().material.safeZ;

  if (const auto& opened = doc.importedGcode()) {
    in.isImportedProgram = true;
    // Compared by content: equal text keeps the same shared string, and only different text is
    // copied.
    in.gcode = previousText && *previousText == opened->content ? previousText
                                                                : std::make_shared<const std::string>(opened->content);
    in.exportFileName = opened->filename;
    in.onLineTap = [weak](std::int64_t line) {
      if (auto c = weak.lock()) c->selectImportedGcodeLine(line);
    };
    const auto& program = doc.importedProgram();
    const bool ready = program && program->valid && opened->setupConfirmed && doc.importedDiagnostics().empty() &&
                       !doc.importedValidationError() && coordinator->simulation().session() != nullptr;
    // A program the preview stops reading may still be one GRBL runs: the
    // machine's validation decides when it is sent.
    const bool previewStopped = program && !program->valid && opened->setupConfirmed;
    // Two separate ways to allow sending. A valid program with one diagnostic fails the first test
    // and gets no send action; an invalid one with confirmed setup passes the second, even without
    // a session.
    if (ready || previewStopped) in.onSendToMachine = hooks.sendToMachine;
    return in;
  }

  const auto& result = gen.result();
  const ReliefOperation* active = gen.activeOperation();
  // Text, toolpath and safe Z are taken from one source, the active operation if there is one,
  // else the whole result. Its safe Z is the one the program was generated with, replacing the
  // document's current value set above, which stays only when there is no result.
  if (result) {
    if (active) {
      // Aliases into the shared operation list: no copy of text or moves.
      in.gcode = std::shared_ptr<const std::string>(result->operations, &active->gcode);
      in.toolpath = std::shared_ptr<const Toolpath>(result->operations, &active->toolpath);
      in.safeZ = active->settings.material.safeZ;
    } else {
      in.gcode = result->gcode;
      in.toolpath = result->toolpath;
      in.safeZ = result->settings.material.safeZ;
    }
    // An empty list is treated like a missing one, leaving the operations unset.
    if (result->operations && !result->operations->empty()) in.operations = result->operations;
  }
  in.selectedOperationIndex = gen.selectedOperationIndex();
  in.onOperationSelected = [weak](int index) {
    if (auto c = weak.lock()) c->generation().selectOperation(index);
  };
  in.hasPendingChanges = gen.hasPendingChanges();
  in.onSendToMachine = hooks.sendToMachine;
  in.exportFileName =
      dashboardExportFileName(doc.svgFilename(), active ? std::optional<std::string>(active->name) : std::nullopt);
  return in;
}

QWidget* createGcodeConsole(DashboardCoordinator& coordinator, QWidget* parent, GcodeConsoleHooks hooks) {
  if (!hooks.services) {
    auto real = std::make_shared<QtConsoleServices>();
    // Used only for the default services; a caller that passes its own must count exports there.
    real->recordExport = hooks.recordExportForReview;
    hooks.services = real;
  }
  auto* viewer = new GCodeViewer(*hooks.services, coordinator.preview(), coordinator.simulation(),
                                 coordinator.firstRunGuide(), parent);
  // The binding holds the services and is the viewer's child, so they live
  // exactly as long as the viewer that calls them.
  new GcodeConsoleBinding(viewer, coordinator.shared_from_this(), std::move(hooks));
  return viewer;
}

}  // namespace carvolane::app
