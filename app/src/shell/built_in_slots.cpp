#include "widgets/dashboard/dashboard_slots.hpp"

#include "projects/project_controller.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include "widgets/dashboard/dashboard_command_scope.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/project_commands.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"
#include "widgets/gcode_viewer/gcode_console.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "business/review_prompt_service.hpp"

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

QWidget* makeTopBar(const DashboardContext& context, QWidget* parent) {
  auto* commands = context.projects != nullptr ? new ControllerProjectCommands(context.projects) : nullptr;
  QWidget* bar = createTopBar(context, parent, commands);
  if (commands != nullptr) commands->setParent(bar);
  return bar;
}

QWidget* makeConsole(const DashboardContext& context, QWidget* parent) {
  GcodeConsoleHooks hooks;
  hooks.sendToMachine = context.sendToMachine;
  hooks.recordExportForReview = [] { QCoro::connect(ReviewPromptService::instance().recordGCodeExport(), qApp, [](bool) {}); };
  return createGcodeConsole(context, parent, std::move(hooks));
}

QWidget* makeCommandScope(const DashboardContext& context, QWidget* dashboard) {
  DashboardCommandHooks hooks;
  hooks.importFile = context.importFile;
  hooks.openStoreListing = [] { ReviewPromptService::instance().openStoreListing(); };
  QWidget* scope = nullptr;
  if (context.projects != nullptr) {
    auto* commands = new ControllerProjectCommands(context.projects);
    QPointer<ControllerProjectCommands> held(commands);
    hooks.projects = [held]() -> ProjectCommands* { return held.data(); };
    scope = createDashboardCommandScope(context, dashboard, std::move(hooks));
    commands->setParent(scope);
  } else {
    scope = createDashboardCommandScope(context, dashboard, std::move(hooks));
  }
  return scope;
}

}  // namespace

DashboardSlots builtInDashboardSlots() {
  DashboardSlots filled;
  filled.sidebar = createCutSettingsSidebar;
  filled.topBar = makeTopBar;
  filled.banner = createSequentialSimulationBanner;
  filled.simulationView = createDashboardSimulationView;
  filled.console = makeConsole;
  filled.commandScope = makeCommandScope;
  return filled;
}

}  // namespace carvolane::app
