/*
 * Answers the panel's questions about output, progress and project state, and forwards its
 * commands. Apart from the project callbacks it keeps no state: every answer is read from the
 * coordinator's controllers at the time of the call, so the panel must ask again after a change.
 * The coordinator is held by reference and must outlive the model.
 */
#include "widgets/sidebar/sidebar_panel_model.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/sidebar/sidebar_tasks.hpp"

namespace carvolane::app::sidebar {

SidebarPanelModel::SidebarPanelModel(DashboardCoordinator& coordinator, SidebarProjectActions projects)
    : coordinator_(coordinator), projects_(std::move(projects)) {}

bool SidebarPanelModel::hasOutput() const {
  const GenerationController& g = coordinator_.generation();
  return g.result().has_value() || g.gcode().has_value();
}

bool SidebarPanelModel::generating() const { return coordinator_.generation().isGenerating(); }
bool SidebarPanelModel::pendingChanges() const { return coordinator_.generation().hasPendingChanges(); }
bool SidebarPanelModel::importedMode() const { return coordinator_.document().importedGcode().has_value(); }
// The callback is tested first because calling an empty std::function throws; without one the
// project counts as unchanged.
bool SidebarPanelModel::projectDirty() const { return projects_.isDirty && projects_.isDirty(); }

QString SidebarPanelModel::saveLabel() const {
  return projectDirty() ? QStringLiteral("Save Project *") : QStringLiteral("Save Project");
}

QString SidebarPanelModel::versionBadge(const QString& version) {
  return version.isEmpty() ? QStringLiteral("...") : QStringLiteral("v") + version;
}

void SidebarPanelModel::generate() {
  // Returns while the work is still under way; generating() tells when it is running.
  startDetached(coordinator_.generateToolpathAndGCode(), &coordinator_.generation());
}

void SidebarPanelModel::clear() { coordinator_.clearToolpathAndGCode(); }

QString SidebarPanelModel::toggleDiagnostics() {
  PreviewController& preview = coordinator_.preview();
  // The stored flag is the negative one: if it was false, it becomes true and the message says
  // "Disabled".
  const bool disabled = !preview.disableDiagnostics();
  preview.setDisableDiagnostics(disabled);
  return disabled ? QStringLiteral("Developer Mode: V-Carve Diagnostics Disabled")
                  : QStringLiteral("Developer Mode: V-Carve Diagnostics Enabled");
}

}  // namespace carvolane::app::sidebar
