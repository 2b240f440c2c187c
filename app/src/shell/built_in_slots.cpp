#include "widgets/dashboard/dashboard_slots.hpp"

#include "projects/project_controller.hpp"
#include "viewmodels/app_update_controller.hpp"
#include "widgets/dashboard/dashboard_command_scope.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/project_commands.hpp"
#include "widgets/gcode_viewer/gcode_console.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "business/review_prompt_service.hpp"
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
  explicit ControllerProjectCommands(ProjectController* projects, QObject* parent = nullptr)
      : ProjectCommands(parent), projects_(projects) {
    if (projects != nullptr) connect(projects, &ProjectController::changed, this, &ProjectCommands::changed);
  }
  std::string projectName() const override { return projects_ ? projects_->projectName() : std::string(); }
  bool isDirty() const override { return projects_ && projects_->isDirty(); }
  void newProject(QWidget* view) override { start(&ProjectController::newProject, view); }
  void openProject(QWidget* view) override { start(&ProjectController::openProject, view); }
  void saveProject(QWidget* view) override { start(&ProjectController::saveProject, view); }
  void saveProjectAs(QWidget* view) override { start(&ProjectController::saveProjectAs, view); }
  void promptSetProjectName(QWidget* view) override { start(&ProjectController::promptSetProjectName, view); }

 private:
  void start(QCoro::Task<bool> (ProjectController::*command)(QWidget*), QWidget* view) {
    if (projects_) QCoro::connect(((*projects_).*command)(view), this, [](bool) {});
  }
  QPointer<ProjectController> projects_;
};

DashboardSlotCommands commandsOf(const DashboardContext& context) {
  DashboardSlotCommands commands;
  commands.navigate = context.navigate ? context.navigate : [](const char*) {};
  commands.importFile = context.importFile ? context.importFile : [] {};
  commands.sendToMachine = context.sendToMachine ? context.sendToMachine : [] {};
  commands.exportGcode = context.exportGcode ? context.exportGcode : [] {};
  commands.openSettings = context.openSettings ? context.openSettings : [](QWidget*) {};
  return commands;
}

QWidget* makeSidebar(const DashboardContext& context, QWidget* parent) {
  return createCutSettingsSidebar(context.coordinator, *context.studio, context.projects, commandsOf(context), parent);
}

// Whether the menus' update check may start: configured and not running.
bool canCheckForUpdates(const AppUpdateController* updates) {
  return updates != nullptr && updates->hasService() && updates->status() != AppUpdateStatus::checking;
}

QWidget* makeTopBar(const DashboardContext& context, QWidget* parent) {
  auto* commands = context.projects != nullptr ? new ControllerProjectCommands(context.projects) : nullptr;
  QWidget* bar = createTopBar(*context.coordinator, commandsOf(context), commands, parent);
  if (commands != nullptr) commands->setParent(bar);
  if (auto* topBar = qobject_cast<DashboardTopBar*>(bar); topBar != nullptr && context.updates != nullptr) {
    topBar->setUpdateButton(new CheckForUpdatesButton(context.updates, topBar));
  }
  return bar;
}

QWidget* makeUpdateBanner(const DashboardContext& context, QWidget* parent) {
  return createAppUpdateBanner(context.updates, parent);
}

QWidget* makeConsole(const DashboardContext& context, QWidget* parent,
                     const std::shared_ptr<ReviewPromptService>& reviews) {
  GcodeConsoleHooks hooks;
  hooks.sendToMachine = context.sendToMachine;
  // The count waits before it asks; the service stays until it is done.
  hooks.recordExportForReview = [reviews] {
    QCoro::connect(reviews->recordGCodeExport(), qApp, [reviews](bool) {});
  };
  return createGcodeConsole(*context.coordinator, parent, std::move(hooks));
}

QWidget* makeCommandScope(const DashboardContext& context, QWidget* dashboard,
                          const std::shared_ptr<ReviewPromptService>& reviews) {
  DashboardCommandHooks hooks;
  hooks.importFile = context.importFile;
  hooks.exportGcode = context.exportGcode;
  hooks.openHelp = [navigate = commandsOf(context).navigate] { navigate("/help"); };
  hooks.openStoreListing = [reviews] { QCoro::connect(reviews->openStoreListing(), qApp, [reviews] {}); };
  QPointer<AppUpdateController> updates(context.updates);
  QPointer<QWidget> view(dashboard);
  hooks.canCheckForUpdates = [updates] { return canCheckForUpdates(updates.data()); };
  hooks.checkForUpdates = [updates, view] {
    if (!view || !canCheckForUpdates(updates.data())) return;
    QCoro::connect(checkForUpdatesAndShowDialog(view, updates), view.data(), [] {});
  };
  QWidget* scope = nullptr;
  if (context.projects != nullptr) {
    auto* commands = new ControllerProjectCommands(context.projects);
    QPointer<ControllerProjectCommands> held(commands);
    hooks.projects = [held]() -> ProjectCommands* { return held.data(); };
    scope = createDashboardCommandScope(*context.coordinator, dashboard, std::move(hooks));
    commands->setParent(scope);
  } else {
    scope = createDashboardCommandScope(*context.coordinator, dashboard, std::move(hooks));
  }
  // The two "Check for Updates…" items follow the controller's status.
  if (context.updates != nullptr) {
    if (auto* commandScope = scope->findChild<DashboardCommandScope*>()) {
      QObject::connect(context.updates, &AppUpdateController::changed, commandScope, &DashboardCommandScope::refresh);
    }
  }
  return scope;
}

}  // namespace

DashboardSlots builtInDashboardSlots(std::shared_ptr<ReviewPromptService> reviews) {
  DashboardSlots filled;
  filled.sidebar = makeSidebar;
  filled.topBar = makeTopBar;
  // The sequence banner is the simulation view's own, under its viewport.
  filled.banner = makeUpdateBanner;
  filled.simulationView = [](const DashboardContext& context, QWidget* parent) {
    return createDashboardSimulationView(*context.coordinator, parent);
  };
  filled.console = [reviews](const DashboardContext& context, QWidget* parent) {
    return makeConsole(context, parent, reviews);
  };
  filled.commandScope = [reviews](const DashboardContext& context, QWidget* dashboard) {
    return makeCommandScope(context, dashboard, reviews);
  };
  return filled;
}

}  // namespace carvolane::app
