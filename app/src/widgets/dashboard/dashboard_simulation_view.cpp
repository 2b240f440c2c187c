/*
 * Stacks the viewport, banner and playback panel in a column and keeps them in step with the
 * dashboard's controllers. Change signals from the document, generation and simulation are merged
 * into one queued rebuild. That rebuild reads the controllers afresh, creates or drops the
 * optional widgets and hands the viewport a complete set of inputs. The view shares ownership of
 * the coordinator, which must outlast the child widgets that borrow from it.
 */
#include "widgets/dashboard/dashboard_simulation_view.hpp"

#include <QTimer>
#include <QVBoxLayout>

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/dashboard/dashboard_preview_parts.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"

namespace carvolane::app {

// The coordinator must already be owned by a shared_ptr, or shared_from_this throws
// std::bad_weak_ptr.
DashboardSimulationView::DashboardSimulationView(DashboardCoordinator& coordinator, QWidget* parent,
                                                 DashboardSimulationParts parts)
    : QWidget(parent), coordinator_(coordinator.shared_from_this()), parts_(std::move(parts)) {
  // Made before the viewport, which is given a reference to it through `c`, and kept in a member
  // so that it lasts until the destructor has deleted the children.
  simulation_ = viewportSimulation(coordinator_->simulation());
  const ViewportControllers c{.document = coordinator_->document(),
                              .selection = coordinator_->selection(),
                              .generation = coordinator_->generation(),
                              .preview = coordinator_->preview(),
                              .firstRunGuide = coordinator_->firstRunGuide(),
                              .simulation = *simulation_,
                              .coordinator = coordinator_};
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  viewport_ = new DashboardViewport(c, this, parts_.viewportPanels);
  column_->addWidget(viewport_, 1);
  connect(&coordinator_->document(), &DocumentController::changed, this, &DashboardSimulationView::scheduleRebuild);
  connect(&coordinator_->generation(), &GenerationController::changed, this, &DashboardSimulationView::scheduleRebuild);
  connect(&coordinator_->simulation(), &SimulationController::changed, this, &DashboardSimulationView::scheduleRebuild);
  // Runs directly instead of through the queue, so the viewport has its inputs before the
  // constructor returns. It needs viewport_ and column_ to be set.
  rebuild();
}

// Left to the QObject base, the children would be deleted only after this class's members,
// simulation_ and coordinator_ among them. Only direct children are listed, since each takes its
// own children with it and a nested pointer would already be dangling.
DashboardSimulationView::~DashboardSimulationView() {
  // The panels borrow the controllers through coordinator_: let them go
  // while it is still held.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  viewport_ = nullptr;
  banner_ = playback_ = stats_ = nullptr;
}

// Several signals in one pass of the event loop cost one rebuild: the first queues it and the
// others return early. The timer has `this` as context, so it does not fire once the view is
// destroyed.
void DashboardSimulationView::scheduleRebuild() {
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change signalled while it runs queues another one instead
    // of being lost.
    queued_ = false;
    rebuild();
  });
}

void DashboardSimulationView::rebuild() {
  const DocumentController& doc = coordinator_->document();
  const GenerationController& gen = coordinator_->generation();
  const SimulationController& sim = coordinator_->simulation();

  // Prefers the settings that belong to the move now being simulated, so material and settings can
  // change as playback advances; the document's settings are the fallback.
  std::optional<GeneratorSettings> settings = gen.settingsAtMove(currentMoveIndex(sim));
  if (!settings) settings = doc.settings();

  const std::shared_ptr<const Toolpath> toolpath = gen.result() ? gen.result()->toolpath : nullptr;
  // One key serves both snapshots. If it goes from {4, 2, 0} to {4, 3, 0}, each snapshot compares
  // its value once and keeps the old pointer when the value is equal; while only the simulation
  // moves, the key stands still and nothing is compared or copied.
  const SharedSnapshot<ImportedProgram>::Revision revision{doc.documentRevision(), doc.generationRevision(),
                                                           doc.relief().reliefSizeRevision()};
  const std::shared_ptr<const ImportedProgram> program =
      program_.take(doc.importedProgram() ? &*doc.importedProgram() : nullptr, revision);
  // A toolpath without moves does not count, but an imported program with motions is enough on its
  // own.
  const bool playable = (toolpath && !toolpath->moves.empty()) || (program && !program->motions.empty());
  const bool banner = gen.result() && gen.result()->operations && !gen.result()->operations->empty();

  DashboardViewportInputs in;
  in.material = settings->material;
  in.geometry = doc.geometry();
  in.reliefPreview = relief_.take(doc.relief().reliefPreview() ? &*doc.relief().reliefPreview() : nullptr, revision);
  in.programSetup = doc.programSetup();
  in.toolpath = toolpath;
  in.importedProgram = program;
  in.settings = *settings;
  in.simulationProgress = sim.simProgress();
  in.markPending = gen.hasPendingChanges();
  in.hasStatsBar = playable && parts_.statsBar;
  // The viewport keeps this while it lives, and it goes before coordinator_.
  SelectionController* selection = &coordinator_->selection();
  in.onCanvasTap = [selection](const Point2D& p) { return selection->handleCanvasTap(p); };

  // The banner, playback panel and statistics bar come and go with the result.
  if (playable && parts_.statsBar && !stats_) {
    stats_ = parts_.statsBar(viewport_);
  } else if (!playable && stats_) {
    stats_->deleteLater();
    stats_ = nullptr;
  }
  // Runs on every rebuild, also with null, so the viewport is told to let go of a dropped bar
  // before its deferred deletion takes place.
  viewport_->setStatsBar(stats_);
  if (banner && parts_.banner && !banner_) {
    banner_ = parts_.banner(this);
    // Index 1 is the place right under the viewport. If the playback panel is already there, it
    // moves to index 2, so the order is the same whichever appears first.
    if (banner_) column_->insertWidget(1, banner_);
  } else if (!banner && banner_) {
    banner_->deleteLater();
    banner_ = nullptr;
  }
  if (playable && parts_.playbackPanel && !playback_) {
    playback_ = parts_.playbackPanel(this);
    if (playback_) column_->addWidget(playback_);
  } else if (!playable && playback_) {
    // The panel lives until control returns to the event loop, while the pointer is cleared at
    // once so that a later rebuild can make a new one.
    playback_->deleteLater();
    playback_ = nullptr;
  }
  // Comes last, so that inputs announcing a statistics bar arrive after the bar itself.
  viewport_->setInputs(std::move(in));
}

// The parts and the view must get the same coordinator: the parts hold bare controller pointers,
// and the view's shared ownership keeps them valid.
QWidget* createDashboardSimulationView(DashboardCoordinator& coordinator, QWidget* parent) {
  return new DashboardSimulationView(coordinator, parent, dashboardSimulationParts(coordinator));
}

}  // namespace carvolane::app
