/*
 * Ties the dashboard's commands to keys and to a menu bar, and keeps the keyboard focus where
 * those keys work. Controller signals lead to refresh, which reads a new state snapshot and, if it
 * differs, gives the bar a new menu tree whose items hold their own copy of the commands. A key
 * builds its commands from the latest snapshot when pressed, and does nothing while a pop-up is
 * open. An event filter watches shows, activations, presses and closing dialogs and queues a focus
 * check for a later turn of the event loop. The coordinator is held weakly, so its commands do
 * nothing once it is gone.
 */
#include "widgets/dashboard/dashboard_command_scope.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/dashboard/project_commands.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

#include <utility>

namespace carvolane::app {

// The state is a snapshot taken at construction. An object kept for long goes on deciding by the
// old values, so a new one is needed after each change of state.
DashboardCommands::DashboardCommands(std::weak_ptr<DashboardCoordinator> coordinator,
                                     std::function<ProjectCommands*()> projects, QWidget* view,
                                     DashboardCommandState state)
    : coordinator_(std::move(coordinator)), projects_(std::move(projects)), view_(view), state_(state) {}

// Null both when no lookup was given and when the lookup finds nothing; the project commands test
// for it.
ProjectCommands* DashboardCommands::project() const { return projects_ ? projects_() : nullptr; }

void DashboardCommands::newProject() const {
  if (ProjectCommands* p = project()) p->newProject(view_);
}
void DashboardCommands::openProject() const {
  if (ProjectCommands* p = project()) p->openProject(view_);
}
void DashboardCommands::saveProject() const {
  if (ProjectCommands* p = project()) p->saveProject(view_);
}
void DashboardCommands::saveProjectAs() const {
  if (ProjectCommands* p = project()) p->saveProjectAs(view_);
}
void DashboardCommands::renameProject() const {
  if (ProjectCommands* p = project()) p->promptSetProjectName(view_);
}

void DashboardCommands::toggleRegionSelection() const {
  // Tested here as well as in the menu, because the Ctrl+R shortcut does not pass through the menu
  // item's enabled flag.
  if (!state_.hasGeometry) return;
  auto c = coordinator_.lock();
  if (!c) return;
  // The snapshot, not the controller, picks the direction, so the action matches the menu text
  // built from the same state.
  if (state_.isRegionSelecting) {
    c->cancelRegionSelection();
  } else {
    c->enterRegionSelectionMode();
  }
}

void DashboardCommands::cancelRegionSelection() const {
  // Escape is bound to this at all times, so outside region selection the press has to end here
  // without effect.
  if (!state_.isRegionSelecting) return;
  if (auto c = coordinator_.lock()) c->cancelRegionSelection();
}

void DashboardCommands::selectAllVectors() const {
  if (auto c = coordinator_.lock()) c->selection().selectAllPocketCurves();
}

void DashboardCommands::deselectAllVectors() const {
  if (auto c = coordinator_.lock()) c->selection().clearAllPocketCurves();
}

void DashboardCommands::setViewMode(ViewMode mode) const {
  if (auto c = coordinator_.lock()) c->preview().setViewMode(mode);
}

QKeySequence quitKeys() {
  // The platform's quit key; a platform without one still gets the common
  // Ctrl+Q.
  const QKeySequence platform(QKeySequence::Quit);
  // Both the Quit menu item and the quit shortcut take their keys from here, which keeps the two
  // the same.
  return platform.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : platform;
}

std::vector<MenuSpec> dashboardMenuTree(const DashboardCommandState& state, const DashboardCommands& commands,
                                        const DashboardCommandHooks& hooks) {
  // Each item runs a copy of the commands made with this state.
  auto run = [commands](void (DashboardCommands::*command)() const) {
    // Captures by value: the item stays callable after the commands object passed in is gone, and
    // keeps the state its label was made from.
    return [commands, command] { (commands.*command)(); };
  };
  auto view = [commands](ViewMode mode) { return [commands, mode] { commands.setViewMode(mode); }; };
  // The item needs both permission and something to run. A state that allows the check but comes
  // with an empty hook still gives a disabled item.
  const bool canCheck = state.canCheckForUpdates && static_cast<bool>(hooks.checkForUpdates);
  // Built once and placed in two menus, so both entries are enabled or disabled together.
  const MenuItemSpec checkForUpdates{
      QStringLiteral("Check for Updates\u2026"), {}, canCheck, false, false, false, hooks.checkForUpdates};

  std::vector<MenuSpec> tree;
  tree.push_back(
      {QStringLiteral("Carvolane"),
       {checkForUpdates,
        {QStringLiteral("Quit"), quitKeys(), static_cast<bool>(hooks.quit), false, false, true, hooks.quit}}});
  tree.push_back({QStringLiteral("File"),
                  {
                      {QStringLiteral("New Project"), QKeySequence(Qt::CTRL | Qt::Key_N), true, false, false, false,
                       run(&DashboardCommands::newProject)},
                      {QStringLiteral("Open Project\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O), true, false, false,
                       false, run(&DashboardCommands::openProject)},
                      {QStringLiteral("Save Project"), QKeySequence(Qt::CTRL | Qt::Key_S), true, false, false, true,
                       run(&DashboardCommands::saveProject)},
                      {QStringLiteral("Save Project As\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true,
                       false, false, false, run(&DashboardCommands::saveProjectAs)},
                      {QStringLiteral("Set Project Name\u2026"),
                       {},
                       true,
                       false,
                       false,
                       false,
                       run(&DashboardCommands::renameProject)},
                      {QStringLiteral("Import SVG/DXF/G-code\u2026"),
                       {},
                       static_cast<bool>(hooks.importFile),
                       false,
                       false,
                       true,
                       hooks.importFile},
                      {QStringLiteral("Export G-Code\u2026"),
                       {},
                       static_cast<bool>(hooks.exportGcode),
                       false,
                       false,
                       false,
                       hooks.exportGcode},
                  }});
  tree.push_back(
      {QStringLiteral("Select"),
       {
           {state.isRegionSelecting ? QStringLiteral("Cancel Region Selection") : QStringLiteral("Select Region"),
            QKeySequence(Qt::CTRL | Qt::Key_R), state.hasGeometry, false, false, false,
            run(&DashboardCommands::toggleRegionSelection)},
           {QStringLiteral("Select All Vectors"),
            {},
            state.hasGeometry,
            false,
            false,
            true,
            run(&DashboardCommands::selectAllVectors)},
           {QStringLiteral("Deselect All Vectors"),
            {},
            state.hasGeometry,
            false,
            false,
            false,
            run(&DashboardCommands::deselectAllVectors)},
       }});
  // The three view items are checkable, and each compares the one view mode with its own, so at
  // most one is checked.
  tree.push_back({QStringLiteral("View"),
                  {
                      {QStringLiteral("2D"), QKeySequence(Qt::CTRL | Qt::Key_1), true, true,
                       state.viewMode == ViewMode::view2D, true, view(ViewMode::view2D)},
                      {QStringLiteral("3D"), QKeySequence(Qt::CTRL | Qt::Key_2), true, true,
                       state.viewMode == ViewMode::view3D, false, view(ViewMode::view3D)},
                      {QStringLiteral("Render"), QKeySequence(Qt::CTRL | Qt::Key_3), true, true,
                       state.viewMode == ViewMode::view3DRender, false, view(ViewMode::view3DRender)},
                      // The machine screen is otherwise reached only by sending a program.
                      {QStringLiteral("Machine Control"),
                       {},
                       static_cast<bool>(hooks.openMachine),
                       false,
                       false,
                       true,
                       hooks.openMachine},
                  }});
  tree.push_back({QStringLiteral("Help"),
                  {
                      {QStringLiteral("Machining Guide"), QKeySequence(QKeySequence::HelpContents),
                       static_cast<bool>(hooks.openHelp), false, false, false, hooks.openHelp},
                      {QStringLiteral("Rate & Review Carvolane\u2026"),
                       {},
                       static_cast<bool>(hooks.openStoreListing),
                       false,
                       false,
                       false,
                       hooks.openStoreListing},
                      checkForUpdates,
                  }});
  return tree;
}

// The menu bar is the QObject parent and so deletes the scope. The coordinator must already be
// owned by a shared_ptr: weak_from_this otherwise gives an empty pointer, and then no signals are
// connected and the coordinator's commands do nothing.
DashboardCommandScope::DashboardCommandScope(DashboardCoordinator& coordinator, QWidget* dashboard,
                                             DashboardCommandHooks hooks, NativePlatformMenuBar* menuBar)
    : QObject(menuBar),
      coordinator_(coordinator.weak_from_this()),
      dashboard_(dashboard),
      hooks_(std::move(hooks)),
      menuBar_(menuBar) {
  // Filled in before the first refresh, because the menu tree enables Quit only when the hook is
  // set. The guarded pointer makes a late call harmless once the dashboard has been destroyed.
  if (!hooks_.quit) {
    QPointer<QWidget> target = dashboard;
    hooks_.quit = [target] {
      if (target) target->window()->close();
    };
  }
  bind(QKeySequence(Qt::CTRL | Qt::Key_S), &DashboardCommands::saveProject);
  bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &DashboardCommands::saveProjectAs);
  bind(QKeySequence(Qt::CTRL | Qt::Key_O), &DashboardCommands::openProject);
  bind(QKeySequence(Qt::CTRL | Qt::Key_N), &DashboardCommands::newProject);
  bind(QKeySequence(Qt::Key_F2), &DashboardCommands::renameProject);
  bind(QKeySequence(Qt::CTRL | Qt::Key_R), &DashboardCommands::toggleRegionSelection);
  bind(QKeySequence(Qt::Key_Escape), &DashboardCommands::cancelRegionSelection);
  // The desktop's own keys for leaving the program and opening its help.
  bindHook(quitKeys(), [this] { return hooks_.quit; });
  bindHook(QKeySequence(QKeySequence::HelpContents), [this] { return hooks_.openHelp; });
  const std::pair<Qt::Key, ViewMode> views[] = {
      {Qt::Key_1, ViewMode::view2D}, {Qt::Key_2, ViewMode::view3D}, {Qt::Key_3, ViewMode::view3DRender}};
  // Separate from bind, which takes commands without arguments, while setViewMode needs the mode.
  for (const auto& [key, mode] : views) {
    if (!dashboard) break;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), dashboard);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, [this, m = mode] {
      if (!popupOpen()) commands().setViewMode(m);
    });
    shortcuts_.emplace_back(shortcut);
  }
  // On the application the filter also sees events of other windows and dialogs, which the focus
  // handling depends on. Events of the dashboard itself pass through twice, since it gets the
  // filter too; the flags popupAtKey_ and reclaimQueued_ keep the second pass from queueing again.
  if (qApp) qApp->installEventFilter(this);
  if (dashboard) {
    // Without a focus policy the dashboard could not be reached by a click or by Tab. A policy
    // already chosen is kept.
    if (dashboard->focusPolicy() == Qt::NoFocus) dashboard->setFocusPolicy(Qt::StrongFocus);
    dashboard->installEventFilter(this);
    if (dashboard->isVisible()) dashboard->setFocus(Qt::OtherFocusReason);
  }
  if (qApp) {
    // A null new widget means nothing in the application has the focus now. That also happens when
    // the user switches to another program; reclaimFocus sorts that case out by the active window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now == nullptr) reclaimFocusSoon();
    });
  }
  if (auto c = coordinator_.lock()) {
    connect(&c->document(), &DocumentController::changed, this, &DashboardCommandScope::refresh);
    connect(&c->selection(), &SelectionController::changed, this, &DashboardCommandScope::refresh);
    connect(&c->preview(), &PreviewController::changed, this, &DashboardCommandScope::refresh);
  }
  // Describes the menus for the first time. This comes after the hooks are complete and the
  // signals connected, so no later change is missed.
  refresh();
}

DashboardCommandScope::~DashboardCommandScope() {
  if (qApp) qApp->removeEventFilter(this);
  // The shortcuts are children of the dashboard, not of the scope, so they would otherwise stay
  // behind. Any that went with the dashboard read as null here, and deleting null does nothing.
  for (const QPointer<QShortcut>& shortcut : shortcuts_) delete shortcut.data();
}

void DashboardCommandScope::bind(const QKeySequence& keys, void (DashboardCommands::*command)() const) {
  if (!dashboard_) return;
  auto* shortcut = new QShortcut(keys, dashboard_);
  // Only while the focus is in the dashboard; Qt matches the modifiers
  // exactly, repeats while the key is held and lets a focused control that
  // claims the key (ShortcutOverride) keep it.
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  shortcut->setAutoRepeat(true);
  connect(shortcut, &QShortcut::activated, this, [this, command] {
    if (popupOpen()) return;
    // Made at the press, so it carries the current state. The local copy also stays unchanged if
    // the command sets off a refresh that replaces state_ while it runs.
    const DashboardCommands now = commands();
    (now.*command)();
  });
  shortcuts_.emplace_back(shortcut);
}

void DashboardCommandScope::bindHook(const QKeySequence& keys, std::function<std::function<void()>()> hook) {
  // A platform may have no key for a standard action such as help; then no shortcut is made.
  if (!dashboard_ || keys.isEmpty()) return;
  auto* shortcut = new QShortcut(keys, dashboard_);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  // Holding the key must not quit or open the help again and again, unlike the command keys, which
  // do repeat.
  shortcut->setAutoRepeat(false);
  connect(shortcut, &QShortcut::activated, this, [this, hook = std::move(hook)] {
    if (popupOpen()) return;
    // The hook is copied before it runs, so it stays alive even if the call replaces the stored
    // one. An empty hook is skipped.
    if (const std::function<void()> run = hook()) run();
  });
  shortcuts_.emplace_back(shortcut);
}

// Two conditions, since the pop-up may have closed during the very key press being handled;
// popupAtKey_ remembers that it was open.
bool DashboardCommandScope::popupOpen() const { return popupAtKey_ || QApplication::activePopupWidget() != nullptr; }

// With the coordinator gone or disposed, the first three values keep their defaults: no geometry,
// no region selection, 2D. The update check does not depend on the coordinator and is asked in
// either case.
DashboardCommandState DashboardCommandScope::readState() const {
  DashboardCommandState s;
  if (auto c = coordinator_.lock(); c && !c->isDisposed()) {
    s.hasGeometry = c->document().geometry() != nullptr;
    s.isRegionSelecting = c->selection().regionSelectionActive();
    s.viewMode = c->preview().viewMode();
  }
  s.canCheckForUpdates = hooks_.canCheckForUpdates && hooks_.canCheckForUpdates();
  return s;
}

DashboardCommands DashboardCommandScope::commands() const {
  return DashboardCommands(coordinator_, hooks_.projects, dashboard_, state_);
}

void DashboardCommandScope::refresh() {
  const DashboardCommandState next = readState();
  // Controllers may signal often without touching these values, and then the menus are left alone.
  // stateRead_ lets the first call through even if the state read equals the defaults.
  if (stateRead_ && next == state_) return;
  state_ = next;
  stateRead_ = true;
  rebuildMenus();
}

void DashboardCommandScope::rebuildMenus() {
  if (menuBar_) menuBar_->setMenus(dashboardMenuTree(state_, commands(), hooks_));
}

bool DashboardCommandScope::eventFilter(QObject* watched, QEvent* event) {
  // A combo box's open list closes itself on Escape without claiming the
  // key, then hands the same press on to the box, where Qt offers it as a
  // shortcut again, now with no pop-up open. So a key that reached an open
  // pop-up is the pop-up's for the rest of its delivery: the mark is taken
  // away only once the event loop runs again.
  const bool keyEvent = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
  // Example: Escape closes an open list while a region is being selected. The mark is set as the
  // key arrives, the shortcut fires with the list already closed, popupOpen still answers true and
  // the selection stays. The queued call then clears the mark, so the next Escape cancels the
  // selection. Testing the mark first queues one clearing call per marking.
  if (keyEvent && !popupAtKey_ && QApplication::activePopupWidget() != nullptr) {
    popupAtKey_ = true;
    QMetaObject::invokeMethod(
        this, [this] { popupAtKey_ = false; }, Qt::QueuedConnection);
  }
  if (dashboard_) {
    // Every show (the first, and each return from help or the machine
    // screen), the window's activation and a press in the dashboard.
    const bool show = watched == dashboard_ && event->type() == QEvent::Show;
    const bool activated = event->type() == QEvent::WindowActivate && watched == dashboard_->window();
    const bool pressed = event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
                         dashboard_->isAncestorOf(static_cast<QWidget*>(watched));
    // A show also settles the focus of a window not yet active, for when
    // it is: otherwise activation would hand it to the first field.
    if (show) reclaimShown_ = true;
    if (show || activated || pressed) reclaimFocusSoon();
    // A dialog in a window of its own (a file chooser) that closes leaves
    // the activation to the desktop, and some desktops (or none) give it
    // to no window at all: the dashboard's window takes it back.
    if (event->type() == QEvent::Hide && watched->isWidgetType() && watched != dashboard_->window()) {
      // The cast is valid because isWidgetType was tested just before. Dialogs embedded in the
      // window are not windows themselves and are passed over, as they do not take the activation
      // away.
      auto* closed = static_cast<QWidget*>(watched);
      if (closed->isWindow() && qobject_cast<QDialog*>(closed) != nullptr) {
        QPointer<QWidget> window = dashboard_->window();
        QMetaObject::invokeMethod(
            this,
            [this, window] {
              // Checked when the queued call runs, not when the dialog hides: by then another
              // dialog may be open or the desktop may have activated a window, and neither is
              // disturbed.
              if (!window || !window->isVisible() || QApplication::activeModalWidget() != nullptr) return;
              QWidget* active = QApplication::activeWindow();
              if (active != nullptr && active != window && active->isVisible()) return;
              window->activateWindow();
              // activateWindow is only a request and may take effect later. The mark lets the
              // focus be settled before the window counts as active.
              reclaimShown_ = true;
              reclaimFocusSoon();
            },
            Qt::QueuedConnection);
      }
    }
  }
  // The filter only observes; the base class returns false, so the event goes on to its receiver.
  return QObject::eventFilter(watched, event);
}

void DashboardCommandScope::reclaimFocusSoon() {
  // Several requests in one turn share one queued call. A show followed at once by an activation
  // gives a single reclaimFocus, with justShown true because reclaimShown_ stays set until that
  // call.
  if (reclaimQueued_ || !dashboard_) return;
  reclaimQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the focus moves, so a request raised by that move queues a new check
        // instead of being lost.
        reclaimQueued_ = false;
        // Reads and resets the mark in one step, so that it counts for one check only.
        const bool shown = std::exchange(reclaimShown_, false);
        reclaimFocus(shown);
      },
      Qt::QueuedConnection);
}

void DashboardCommandScope::reclaimFocus(bool justShown) {
  QWidget* dashboard = dashboard_.data();
  if (dashboard == nullptr || !dashboard->isVisible()) return;
  // An open pop-up or modal dialog needs the keyboard itself.
  if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) return;
  // An inactive window keeps the focus it had for its return.
  if (!justShown && QApplication::activeWindow() != dashboard->window()) return;
  QWidget* focused = QApplication::focusWidget();
  // Focus already inside is left where it is, so a field being edited does not lose it to the
  // dashboard.
  if (focused == dashboard || dashboard->isAncestorOf(focused)) return;
  // A visible widget outside the dashboard that holds the focus (a dialog
  // shown inside the window, another window) keeps it.
  if (focused != nullptr && focused->isVisible()) return;
  // Reached when nothing has the focus or a hidden widget outside the dashboard holds it.
  dashboard->setFocus(Qt::OtherFocusReason);
}

QWidget* createDashboardCommandScope(DashboardCoordinator& coordinator, QWidget* dashboard,
                                     DashboardCommandHooks hooks) {
  auto* bar = new NativePlatformMenuBar(dashboard);
  // Not stored, because the bar owns it as its QObject parent. Deleting the bar ends the scope and
  // its keys too.
  new DashboardCommandScope(coordinator, dashboard, std::move(hooks), bar);
  return bar;
}

}  // namespace carvolane::app
