#pragma once

// What the sidebar panel's header and footer show and do, apart from their
// widgets: output, progress and pending flags, the card list's mode, the
// project menu's first entry, and the developer switch behind the badge.

#include <functional>
#include <optional>
#include <utility>

#include <QString>

namespace carvolane::app {
class DashboardCoordinator;
class DocumentController;
class GenerationController;
class PreviewController;
}  // namespace carvolane::app

namespace carvolane::app::sidebar {

// The project operations of the panel's menu, given by whoever owns the
// project controller; an absent entry does nothing.
struct SidebarProjectActions {
  std::function<bool()> isDirty;
  std::function<void()> save;
  std::function<void()> saveAs;
  std::function<void()> setName;
  std::function<void()> open;
  std::function<void()> newProject;
};

class SidebarPanelModel {
 public:
  explicit SidebarPanelModel(DashboardCoordinator& coordinator, SidebarProjectActions projects = {});

  bool hasOutput() const;
  bool generating() const;
  bool pendingChanges() const;
  bool importedMode() const;
  bool projectDirty() const;
  QString saveLabel() const;
  static QString versionBadge(const QString& version);

  void generate();
  void clear();
  // Flips the V-carve diagnostics switch; the message to float for 2 s.
  QString toggleDiagnostics();
  const SidebarProjectActions& projects() const { return projects_; }
  void setProjects(SidebarProjectActions projects) { projects_ = std::move(projects); }

 private:
  DashboardCoordinator& coordinator_;
  SidebarProjectActions projects_;
};

}  // namespace carvolane::app::sidebar
