#pragma once

// The dashboard's commands in one place: project files, import, region and
// vector selection, view mode, help, review and the update check; bound to
// keys on the dashboard and described as the menu tree of its menu bar. It
// holds no state of its own: the observed values are read again on every
// change and the tree is described anew from them.
//
// Use: `createDashboardCommandScope(context, dashboard, hooks)` once, where
// `dashboard` is the widget the keys act in (the dashboard screen). It
// returns the menu bar; put it at the top of the window
// (`QMainWindow::setMenuBar`) or of the dashboard's own layout. The keys act
// while the focus is inside `dashboard`, which asks for the focus when it is
// first shown; a focused field keeps the keys it handles itself.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "domain/models/view_mode.hpp"
#include "widgets/dashboard/dashboard_slots.hpp"
#include "widgets/dashboard/native_platform_menu_bar.hpp"

class QShortcut;
class QWidget;

namespace carvolane::app {

class DashboardCoordinator;
class ProjectCommands;

struct DashboardCommandHooks {
  std::function<void()> importFile;       // "Import SVG/DXF/G-code…"
  std::function<void()> exportGcode;      // "Export G-Code…"; disabled when empty
  std::function<void()> openHelp;         // "Machining Guide"; "/help" through navigate when empty
  std::function<void()> openMachine;      // "Machine Control"; disabled when empty
  std::function<void()> checkForUpdates;  // both "Check for Updates…" items
  // Whether an update check may start now (configured and not running);
  // false when empty. Call DashboardCommandScope::refresh() when it changes.
  std::function<bool()> canCheckForUpdates;
  std::function<void()> openStoreListing;  // "Rate & Review Carvolane…"; disabled when empty
  std::function<void()> quit;              // "Quit"; closes the window when empty
  // The project controller's adapter, looked up when a command runs (the
  // lookup may create the controller); null: project commands do nothing.
  std::function<ProjectCommands*()> projects;
};

struct DashboardCommandState {
  bool hasGeometry = false;
  bool isRegionSelecting = false;
  ViewMode viewMode = ViewMode::view2D;
  bool canCheckForUpdates = false;
  bool operator==(const DashboardCommandState&) const = default;
};

// The commands themselves; each looks its controller up when it runs and
// does nothing without it.
class DashboardCommands {
 public:
  DashboardCommands(std::weak_ptr<DashboardCoordinator> coordinator, std::function<ProjectCommands*()> projects,
                    QWidget* view, DashboardCommandState state);

  void newProject() const;
  void openProject() const;
  void saveProject() const;
  void saveProjectAs() const;
  void renameProject() const;
  void toggleRegionSelection() const;
  void cancelRegionSelection() const;
  void selectAllVectors() const;
  void deselectAllVectors() const;
  void setViewMode(ViewMode mode) const;

 private:
  ProjectCommands* project() const;

  std::weak_ptr<DashboardCoordinator> coordinator_;
  std::function<ProjectCommands*()> projects_;
  QPointer<QWidget> view_;
  DashboardCommandState state_;
};

// The platform's quit key (QKeySequence::Quit), Ctrl+Q where it has none.
QKeySequence quitKeys();

// The menu tree for the state, in menu order: "Carvolane", "File", "Select",
// "View", "Help".
std::vector<MenuSpec> dashboardMenuTree(const DashboardCommandState& state, const DashboardCommands& commands,
                                        const DashboardCommandHooks& hooks);

class DashboardCommandScope : public QObject {
  Q_OBJECT

 public:
  DashboardCommandScope(DashboardCoordinator& coordinator, QWidget* dashboard, DashboardCommandHooks hooks,
                        NativePlatformMenuBar* menuBar);
  ~DashboardCommandScope() override;

  // Reads the observed values again; redescribes the menus when they changed.
  void refresh();
  const DashboardCommandState& state() const { return state_; }
  DashboardCommands commands() const;
  NativePlatformMenuBar* menuBar() const { return menuBar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool popupOpen() const;
  DashboardCommandState readState() const;
  void bind(const QKeySequence& keys, void (DashboardCommands::*command)() const);
  // A hook key: the hook is read when the key is pressed (it may be set after).
  void bindHook(const QKeySequence& keys, std::function<std::function<void()>()> hook);
  void rebuildMenus();
  // The keys are the dashboard's while the focus is in it. A sheet, dialog
  // or drawer that closes, or a page that hands the window back, can leave
  // the window with no focus at all (or on a hidden widget), and then no key
  // would work until something focusable was clicked; the dashboard takes
  // the focus back then, once the event loop has settled.
  void reclaimFocusSoon();
  void reclaimFocus(bool justShown);

  std::weak_ptr<DashboardCoordinator> coordinator_;
  QPointer<QWidget> dashboard_;
  DashboardCommandHooks hooks_;
  QPointer<NativePlatformMenuBar> menuBar_;
  DashboardCommandState state_;
  bool stateRead_ = false;
  bool reclaimQueued_ = false;
  bool reclaimShown_ = false;
  bool popupAtKey_ = false;
  std::vector<QPointer<QShortcut>> shortcuts_;
};

// The scope over `dashboard` with its menu bar (returned; the scope lives
// with it). A menu item whose hook is empty is disabled.
QWidget* createDashboardCommandScope(DashboardCoordinator& coordinator, QWidget* dashboard,
                                     DashboardCommandHooks hooks = {});

}  // namespace carvolane::app
