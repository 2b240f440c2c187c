/*
 * Fills the shell's parts with factories for the concrete screens, dialogs and services. Only the
 * review service and its handler are made while the parts are filled; a screen is made later, when
 * its factory is called with the router and context it is to use. The dashboard slots and the help
 * page hold the same review service in their captures, so it lives for as long as either may still
 * need it.
 */
#include "shell/built_in_screens.hpp"

#include "controllers/studio/studio_controller.hpp"
#include "views/studio_view.hpp"
#include "widgets/studio/heightmap_chooser.hpp"
#include "widgets/studio/studio_thumbnails.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/projects/project_controller.hpp"
#include "controllers/projects/project_restore.hpp"
#include "services/business/review_prompt_service.hpp"
#include "shell/app_providers.hpp"
#include "views/machine_view/machine_view.hpp"
#include "widgets/help_view/help_view.hpp"
#include "widgets/machine/job_dialogs.hpp"
#include "widgets/projects/project_dialogs.hpp"
#include "widgets/projects/project_file_chooser.hpp"
#include "widgets/projects/project_notice_overlay.hpp"
#include "widgets/review_prompt_dialog.hpp"
#include "widgets/sidebar/dxf_import_dialog.hpp"

namespace carvolane::app {

namespace {

QCoro::Task<std::optional<DxfImportOptions>> askDxfImport(QWidget* parent, DxfInfo info) {
  co_return showDxfImportDialog(parent, info);
}

// Turns the dialog's own answer type into the application's. No answer stays no answer; of the
// rest only `currentJob` is tested, so a further value added to the dialog's type would count as a
// new job here.
QCoro::Task<std::optional<PendingJobChoice>> askAboutPendingJob(QWidget* parent, MachineJobs& jobs) {
  QCoro::Task<std::optional<machine_screen::PendingJobChoice>> asking =
      machine_screen::showPendingJobDialog(parent, jobs.controller());
  const std::optional<machine_screen::PendingJobChoice> answer = co_await asking;
  if (!answer) co_return std::nullopt;
  co_return *answer == machine_screen::PendingJobChoice::currentJob ? PendingJobChoice::currentJob
                                                                    : PendingJobChoice::newJob;
}

// Works in two steps: the restore services are set on the coordinator at once, while the
// controller is made only when the returned maker runs. The coordinator must already be owned by a
// shared_ptr, since shared_from_this() throws otherwise; the maker's copy then keeps it alive
// until the controller is made.
MadeOnFirstUse<ProjectController>::Make projectScreen(DashboardCoordinator& coordinator, StudioController& studio) {
  coordinator.setProjectRestoreServices(applicationRestoreServices(studio, coordinator.engine()));
  std::shared_ptr<DashboardCoordinator> shared = coordinator.shared_from_this();
  return [shared] {
    ProjectController::Services services;
    services.dialogs = std::make_shared<QtProjectDialogs>();
    services.chooser = std::make_shared<QtProjectFileChooser>();
    services.notices = std::make_shared<ProjectNoticeOverlay>();
    return std::make_unique<ProjectController>(std::make_shared<ProjectSessionAdapter>(shared), std::move(services));
  };
}

}  // namespace

void addBuiltInScreens(AppProviders::Parts& parts) {
  // The review prompt's counters are the preferences store's; one service
  // for the screens that count and open the store page.
  ReviewPromptService::Parts reviewParts;
  // Must come before the next line, which moves `reviewParts` away together with the rules read
  // here.
  reviewParts.handler = std::make_shared<DialogReviewHandler>(reviewParts.rules.storeWebPage);
  auto reviews = std::make_shared<ReviewPromptService>(std::move(reviewParts));
  parts.dashboardSlots = [reviews](AppContext& context) { return builtInDashboardSlots(context, reviews); };
  parts.projects = projectScreen;
  parts.services.showDxfImportDialog = askDxfImport;
  parts.services.showPendingJobDialog = askAboutPendingJob;
  parts.machineScreen = [](AppContext& context, Router& router, QWidget* parent) {
    return createMachineView(
        context.machine(), context.sharedCoordinator(), context.desktop(),
        [&router](const char* path) { router.go(QString::fromUtf8(path)); }, parent);
  };
  parts.studioScreen = [](AppContext& context, Router& router, StudioOutput output, std::optional<StudioItemKind> kind,
                          QWidget* parent) -> QWidget* {
    StudioView::Parts studio;
    studio.chooser = dialogHeightmapChooser();
    // Its own builder: thumbnails never wait behind the session's builds.
    studio.thumbnails = std::make_shared<StudioThumbnails>();
    // The view may call `leave` when the router has already gone, so it is held weakly and the
    // call then does nothing. closePage() falls back to the dashboard when there is no page to
    // pop.
    QPointer<Router> routes(&router);
    studio.leave = [routes] {
      if (routes) routes->closePage();
    };
    return new StudioView(output, kind, context.coordinator(), context.studio(), std::move(studio), parent);
  };
  parts.pages.help = [reviews](Router& router, QWidget* parent) -> QWidget* {
    HelpViewHooks hooks;
    QPointer<Router> routes(&router);
    hooks.close = [routes] {
      if (routes) routes->pop();
    };
    // Tied to the application object rather than the page, so closing help does not cut the task
    // short; the inner capture keeps the service until it has finished.
    hooks.openStoreListing = [reviews] { QCoro::connect(reviews->openStoreListing(), qApp, [reviews] {}); };
    return createHelpView(std::move(hooks), parent);
  };
}

}  // namespace carvolane::app
