/*
 * Builds the widgets that fill the dashboard's slots and joins them to the controllers of the
 * application context. The slots hold the context by plain pointer and read it when the dashboard
 * calls them, so the context has to outlive them and the widgets they make. Project commands pass
 * through a small adapter that starts the controller's coroutines, and the top bar and the command
 * scope each own one. The console and the command scope share the review service through their
 * captures.
 */
#include "widgets/dashboard/dashboard_slots.hpp"

#include "controllers/projects/project_controller.hpp"
#include "controllers/viewmodels/app_update_controller.hpp"
#include "services/business/review_prompt_service.hpp"
#include "shell/app_context.hpp"
#include "widgets/dashboard/dashboard_command_scope.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/project_commands.hpp"
#include "widgets/gcode_viewer/gcode_console.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "widgets/update/app_update_banner.hpp"
#include "widgets/update/app_update_button.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace carvolane::app {

namespace {

// The top bar's and the menus' project commands, run by the project
// controller; each command is started and reports its own outcome.
class ControllerProjectCommands final : public ProjectCommands {
 public:
  explicit ControllerProjectCommands(ProjectController& projects, QObject* parent = nullptr)
      : ProjectCommands(parent), projects_(projects) {
    // Signal joined to signal: whoever listens to the commands hears of the controller's changes
    // without knowing the controller.
    connect(&projects, &ProjectController::changed, this, &ProjectCommands::changed);
  }
  std::string projectName() const override { return projects_.projectName(); }
  bool isDirty() const override { return projects_.isDirty(); }
  void newProject(QWidget* view) override { start(&ProjectController::newProject, view); }
  void openProject(QWidget* view) override { start(&ProjectController::openProject, view); }
  void saveProject(QWidget* view) override { start(&ProjectController::saveProject, view); }
  void saveProjectAs(QWidget* view) override { start(&ProjectController::saveProjectAs, view); }
  void promptSetProjectName(QWidget* view) override { start(&ProjectController::promptSetProjectName, view); }

 private:
  // Takes the command as a member pointer, so the five overrides share one way of starting a
  // coroutine. The bool result is dropped here, and the callback is bound to this object, so it is
  // not run once the commands have been deleted.
  void start(QCoro::Task<bool> (ProjectController::*command)(QWidget*), QWidget* view) {
    QCoro::connect((projects_.*command)(view), this, [](bool) {});
  }
  // The screens go before the context lets the project controller go.
  ProjectController& projects_;
};

QWidget* makeSidebar(AppContext& context, const DashboardSlotCommands& commands, QWidget* parent) {
  return createCutSettingsSidebar(context.coordinator(), context.studio(), context.projects(), commands, parent);
}

// Whether the menus' update check may start: configured and not running.
bool canCheckForUpdates(const AppUpdateController& updates) {
  return updates.hasService() && updates.status() != AppUpdateStatus::checking;
}

QWidget* makeTopBar(AppContext& context, const DashboardSlotCommands& slotCommands, QWidget* parent) {
  ProjectController* projects = context.projects();
  // Made without a parent because the bar that is to own it does not exist yet; the bar takes it
  // over as soon as it is made. Without a project controller the bar gets nullptr for its
  // commands.
  auto* commands = projects != nullptr ? new ControllerProjectCommands(*projects) : nullptr;
  QWidget* bar = createTopBar(context.coordinator(), slotCommands, commands, parent);
  if (commands != nullptr) commands->setParent(bar);
  // Only a real DashboardTopBar can take the button; if another kind of widget comes back, it is
  // returned as it is.
  if (auto* topBar = qobject_cast<DashboardTopBar*>(bar)) {
    topBar->setUpdateButton(new CheckForUpdatesButton(context.updates(), topBar));
  }
  return bar;
}

QWidget* makeConsole(AppContext& context, const DashboardSlotCommands& commands, QWidget* parent,
                     const std::shared_ptr<ReviewPromptService>& reviews) {
  GcodeConsoleHooks hooks;
  hooks.sendToMachine = commands.sendToMachine;
  // The count waits before it asks; the service stays until it is done.
  hooks.recordExportForReview = [reviews] { QCoro::connect(reviews->recordGCodeExport(), qApp, [reviews](bool) {}); };
  return createGcodeConsole(context.coordinator(), parent, std::move(hooks));
}

// Collects the hooks first and creates the scope last, because the hooks are moved into it and
// anything set on them afterwards would be lost. That is also why the project commands are made
// before the scope that will own them.
QWidget* makeCommandScope(AppContext& context, const DashboardSlotCommands& commands, QWidget* dashboard,
                          const std::shared_ptr<ReviewPromptService>& reviews) {
  DashboardCommandHooks hooks;
  hooks.importFile = commands.importFile;
  hooks.exportGcode = commands.exportGcode;
  hooks.openHelp = [navigate = commands.navigate] { navigate("/help"); };
  hooks.openMachine = [navigate = commands.navigate] { navigate("/machine"); };
  hooks.openStoreListing = [reviews] { QCoro::connect(reviews->openStoreListing(), qApp, [reviews] {}); };
  // The hooks go with the dashboard, before the context lets the controller go.
  AppUpdateController* updates = &context.updates();
  QPointer<QWidget> view(dashboard);
  // Asks the controller anew on each call, so the answer follows its present status and not the
  // one at the time the scope was made.
  hooks.canCheckForUpdates = [updates] { return canCheckForUpdates(*updates); };
  hooks.checkForUpdates = [updates, view] {
    // Tested again although the menu asks `canCheckForUpdates` as well: a check may have started
    // since the item was last refreshed, and the dashboard that would carry the dialog may be
    // gone.
    if (!view || !canCheckForUpdates(*updates)) return;
    QCoro::connect(checkForUpdatesAndShowDialog(view, *updates), view.data(), [] {});
  };
  QWidget* scope = nullptr;
  if (ProjectController* projects = context.projects(); projects != nullptr) {
    auto* projectCommands = new ControllerProjectCommands(*projects);
    // The hook can outlast the commands, which are deleted with the scope; the guarded pointer
    // then gives nullptr instead of a dangling address.
    QPointer<ControllerProjectCommands> held(projectCommands);
    hooks.projects = [held]() -> ProjectCommands* { return held.data(); };
    scope = createDashboardCommandScope(context.coordinator(), dashboard, std::move(hooks));
    projectCommands->setParent(scope);
  } else {
    scope = createDashboardCommandScope(context.coordinator(), dashboard, std::move(hooks));
  }
  // The two "Check for Updates…" items follow the controller's status.
  if (auto* commandScope = scope->findChild<DashboardCommandScope*>()) {
    // With the command scope as receiver, Qt drops the connection when either side is destroyed,
    // so a later status change cannot reach a deleted scope.
    QObject::connect(&context.updates(), &AppUpdateController::changed, commandScope, &DashboardCommandScope::refresh);
  }
  return scope;
}

}  // namespace

// Nothing is built here, only the callables that build later. `reviews` is copied into the two
// slots that use it, console and command scope, so the service stays alive even after the caller
// has let go of its own pointer.
DashboardSlots builtInDashboardSlots(AppContext& context, std::shared_ptr<ReviewPromptService> reviews) {
  AppContext* c = &context;
  DashboardSlots filled;
  filled.sidebar = [c](const DashboardSlotCommands& commands, QWidget* parent) {
    return makeSidebar(*c, commands, parent);
  };
  filled.topBar = [c](const DashboardSlotCommands& commands, QWidget* parent) {
    return makeTopBar(*c, commands, parent);
  };
  // The sequence banner is the simulation view's own, under its viewport.
  filled.banner = [c](const DashboardSlotCommands&, QWidget* parent) {
    return createAppUpdateBanner(c->updates(), parent);
  };
  filled.simulationView = [c](const DashboardSlotCommands&, QWidget* parent) {
    return createDashboardSimulationView(c->coordinator(), parent);
  };
  filled.console = [c, reviews](const DashboardSlotCommands& commands, QWidget* parent) {
    return makeConsole(*c, commands, parent, reviews);
  };
  filled.commandScope = [c, reviews](const DashboardSlotCommands& commands, QWidget* dashboard) {
    return makeCommandScope(*c, commands, dashboard, reviews);
  };
  return filled;
}

}  // namespace carvolane::app
