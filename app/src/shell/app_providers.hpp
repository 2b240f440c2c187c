#pragma once

// The root of the running application: it makes the application's context
// once (coordinator, theme, controllers), builds the routes with the
// dashboard at "/" over it, follows the theme mode in the application's
// palette, and takes everything down in order when it goes.

#include "controllers/viewmodels/app_update_controller.hpp"

#include <QWidget>

#include <functional>
#include <memory>

#include "controllers/viewmodels/theme_viewmodel.hpp"
#include "shell/app_context.hpp"
#include "shell/router.hpp"
#include "views/dashboard_actions.hpp"
#include "widgets/dashboard/dashboard_activity_overlays.hpp"
#include "widgets/dashboard/dashboard_slots.hpp"

class QNetworkAccessManager;

namespace carvolane::machine {
class MachineController;
}

namespace carvolane::app {

class DashboardCoordinator;
class DashboardView;
class DesktopColorScheme;
class DesktopServices;
class PipelineBackend;
class ProjectController;
class StudioController;

class AppProviders : public QWidget {
  Q_OBJECT
 public:
  struct Parts {
    ThemeMode themeMode = ThemeMode::system;
    // The engine's pipeline when empty.
    std::shared_ptr<PipelineBackend> backend;
    // The dashboard's slot screens over the context's collaborators.
    std::function<DashboardSlots(AppContext&)> dashboardSlots;
    DashboardServices services;  // each empty member falls back to the real facility
    CorrectionFormFactory correctionForm;
    RoutePages pages;  // the dashboard page is always the shell's own
    // The "/machine" page over the context's machine controller (made when
    // the page first opens); replaces pages.machine when set.
    std::function<QWidget*(AppContext&, Router&, QWidget* parent)> machineScreen;
    // The "/shapes", "/text", ... pages over the context's document and
    // drafts; replaces pages.studio when set.
    std::function<QWidget*(AppContext&, Router&, StudioOutput, std::optional<StudioItemKind>, QWidget* parent)>
        studioScreen;
    // The project screen: prepares the coordinator's project restore and
    // gives the factory of the project controller, made on first use. An
    // application without it has no project controller.
    std::function<MadeOnFirstUse<ProjectController>::Make(DashboardCoordinator&, StudioController&)> projects;
    // The machine controller, made on its first lookup; the desktop's when empty.
    std::function<std::unique_ptr<machine::MachineController>()> makeMachine;
    std::function<QCoro::Task<>(DashboardCoordinator&)> initializeCoordinator;  // default: the sample design
    std::shared_ptr<DesktopColorScheme> desktopScheme;                          // the session bus portal when empty
    ThemeViewModel::StoreFactory themeStore;
    // The studio's kept sheet states and its drafts; the user's settings
    // files when empty.
    std::function<std::unique_ptr<QSettings>()> studioStore;
    std::function<std::unique_ptr<QSettings>()> studioWorkspaceStore;
    // The update check's service over the root's network client, for the
    // update controller and the download page; the build's configuration
    // when empty, which gives none in a build without manifest address or keys.
    std::function<std::shared_ptr<AppUpdateService>(QNetworkAccessManager*)> updateService;
    // The running build's version and preferences store as the update check
    // reads them; the build's own when empty.
    std::function<AppUpdateEnvironment()> updateEnvironment;
    // The desktop's notifications, wake lock and messaging, shared with
    // start-up; made over the session bus when empty.
    std::shared_ptr<DesktopServices> desktop;
    // Clicks on desktop notifications reach this root's routes and the
    // machine controller notifies and holds the wake lock through `desktop`
    // (off in tests, which have no desktop).
    bool connectNotifications = false;
  };

  explicit AppProviders(Parts parts, QWidget* parent = nullptr);
  ~AppProviders() override;

  AppContext& context() { return *context_; }
  Router& router() { return *router_; }
  ThemeViewModel& theme() { return context_->theme(); }
  const std::shared_ptr<DashboardCoordinator>& coordinator() const { return context_->sharedCoordinator(); }
  DashboardView* dashboard() const { return dashboard_; }
  AppUpdateController& updates() const { return context_->updates(); }
  bool isDark() const { return dark_; }
  // A theme change cross-fades over this long, with a linear curve.
  static constexpr int kThemeFadeMs = 200;
  // The picture of the old theme while it fades; nullptr otherwise.
  QWidget* themeFade() const;

 private:
  void applyTheme();
  std::shared_ptr<AppUpdateService> makeUpdateService() const;

  Parts parts_;
  std::unique_ptr<AppContext> context_;
  std::shared_ptr<DesktopColorScheme> scheme_;
  std::unique_ptr<MachineJobs> machineJobs_;
  QNetworkAccessManager* network_ = nullptr;
  Router* router_ = nullptr;
  DashboardView* dashboard_ = nullptr;
  bool dark_ = false;
  bool themeApplied_ = false;
};

// The machine controller as the dashboard's send uses it.
std::unique_ptr<MachineJobs> machineJobsOf(machine::MachineController& controller);

}  // namespace carvolane::app
