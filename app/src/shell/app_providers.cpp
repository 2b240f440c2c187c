#include "shell/app_providers.hpp"

#include "widgets/settings_dialog.hpp"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/machine/machine_controller.hpp"
#include "controllers/machine/machine_desktop_services.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "ground/bindings/engine_cam_backend.hpp"
#include "services/business/desktop_services.hpp"
#include "services/business/local_notification_service.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/themes.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/machine/notification_settings_dialog.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/update/download_popup.hpp"

namespace carvolane::app {

namespace {

class ControllerJobs final : public MachineJobs {
 public:
  explicit ControllerJobs(machine::MachineController& controller) : controller_(controller) {}
  bool hasUnfinishedJob() const override { return controller_.hasUnfinishedJob(); }
  bool canResume() const override { return controller_.canResume(); }
  bool isRunningOrHolding() const override {
    const machine::MachineRunState state = controller_.runState();
    return state == machine::MachineRunState::running || state == machine::MachineRunState::holding;
  }
  QCoro::Task<machine::MachineStatus> resume() override { return controller_.resume(); }
  QCoro::Task<machine::MachineStatus> holdForAbort() override { return controller_.holdForAbort(); }
  QCoro::Task<machine::MachineStatus> confirmAbort() override { return controller_.confirmAbort(); }
  void startGeneratedJob(QString text, QString name) override {
    QCoro::connect(controller_.loadGeneratedJobInBackground(std::move(text), std::move(name)), &controller_, [] {});
  }
  void startImportedJob(QByteArray bytes, QString name, std::optional<QString> previewLimit) override {
    QCoro::connect(controller_.loadImportedJobInBackground(std::move(bytes), std::move(name), std::move(previewLimit)),
                   &controller_, [] {});
  }
  machine::MachineController& controller() override { return controller_; }

 private:
  machine::MachineController& controller_;
};

template <class T>
void fillMissing(std::function<T>& member, const std::function<T>& fallback) {
  if (!member) member = fallback;
}

// The settings dialog's view of the theme setting.
ThemeSettingAccess themeSettingAccess(ThemeViewModel& theme) {
  QPointer<ThemeViewModel> held(&theme);
  ThemeSettingAccess access;
  access.mode = [held] {
    switch (held ? held->mode() : ThemeMode::system) {
      case ThemeMode::light: return SettingsThemeMode::light;
      case ThemeMode::dark: return SettingsThemeMode::dark;
      case ThemeMode::system: break;
    }
    return SettingsThemeMode::system;
  };
  access.setMode = [held](SettingsThemeMode mode) {
    if (!held) return;
    switch (mode) {
      case SettingsThemeMode::light: held->setMode(ThemeMode::light); return;
      case SettingsThemeMode::dark: held->setMode(ThemeMode::dark); return;
      case SettingsThemeMode::system: held->setMode(ThemeMode::system); return;
    }
  };
  access.notifier = &theme;
  return access;
}

// The application as it looked in the old theme, fading out over the new
// one; it takes no input and goes when the fade ends.
class ThemeCrossFade final : public QWidget {
 public:
  ThemeCrossFade(QPixmap before, QWidget* parent) : QWidget(parent), before_(std::move(before)) {
    setObjectName(QStringLiteral("themeCrossFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(parent->rect());
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(1.0);
    animation_->setEndValue(0.0);
    animation_->setDuration(AppProviders::kThemeFadeMs);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      opacity_ = value.toDouble();
      update();
    });
    connect(animation_, &QVariantAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
    animation_->start();
  }
  QVariantAnimation* animation() const { return animation_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, before_);
  }

 private:
  QPixmap before_;
  QVariantAnimation* animation_ = nullptr;
  double opacity_ = 1.0;
};

}  // namespace

std::unique_ptr<MachineJobs> machineJobsOf(machine::MachineController& controller) {
  return std::make_unique<ControllerJobs>(controller);
}

AppProviders::AppProviders(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
  setObjectName(QStringLiteral("appProviders"));
  setAutoFillBackground(true);
  // One pool of engine workers for the pipeline and the screens' own engine calls.
  auto engine = std::make_shared<const EngineCamBackend>();
  std::shared_ptr<PipelineBackend> backend = parts_.backend ? parts_.backend : enginePipelineBackend(engine);
  AppContext::Parts made;
  made.coordinator = DashboardCoordinator::create(backend, machine::systemMachineClock(), engine);
  made.theme = std::make_unique<ThemeViewModel>(parts_.themeMode, parts_.themeStore);
  // The design sheets read their kept states from it when they open, so it
  // is restored with the context.
  made.studio = std::make_unique<StudioController>(parts_.studioStore, nullptr, parts_.studioWorkspaceStore);
  made.studio->restoreStudioCache();
  if (parts_.projects) made.makeProjects = parts_.projects(*made.coordinator, *made.studio);
  made.desktop = parts_.desktop ? parts_.desktop : std::make_shared<DesktopServices>(QDBusConnection::sessionBus());
  // The desktop's notifications and wake lock for the program itself; tests
  // without a desktop keep the controller's silent ones.
  const bool onDesktop = parts_.connectNotifications;
  made.makeMachine = parts_.makeMachine ? parts_.makeMachine : [onDesktop, desktop = made.desktop.get()] {
    return std::make_unique<machine::MachineController>(
        onDesktop ? desktopMachineServices(desktop->notifications(), desktop->wakeLock())
                  : machine::MachineController::defaultServices());
  };
  // Made with the context, not on first use: the check runs from the start
  // whether or not a screen shows it yet.
  network_ = new QNetworkAccessManager(this);
  made.updates = std::make_unique<AppUpdateController>(
      makeUpdateService(), parts_.updateEnvironment ? parts_.updateEnvironment() : AppUpdateEnvironment::fromBuild());
  context_ = std::make_unique<AppContext>(std::move(made));
  DashboardCoordinator& c = context_->coordinator();

  DashboardServices services = parts_.services;
  const DashboardServices real = defaultDashboardServices(engine);
  fillMissing(services.chooseFile, real.chooseFile);
  fillMissing(services.readFile, real.readFile);
  fillMissing(services.decodeText, real.decodeText);
  fillMissing(services.inspectDxf, real.inspectDxf);
  fillMissing(services.validateImported, real.validateImported);
  if (!services.machine) {
    services.machine = [this]() -> MachineJobs* {
      if (!machineJobs_) machineJobs_ = machineJobsOf(context_->machine());
      return machineJobs_.get();
    };
  }
  if (!services.navigate) {
    services.navigate = [this](const QString& location) {
      if (router_ != nullptr) router_->go(location);
    };
  }

  if (!services.takeStoredStateNotice) {
    services.takeStoredStateNotice = [this]() -> std::optional<QString> {
      const std::optional<std::string> notice = context_->studio().takeStorageNotice();
      if (!notice) return std::nullopt;
      return QString::fromStdString(*notice);
    };
  }

  RoutePages pages = parts_.pages;
  if (parts_.machineScreen) {
    pages.machine = [this](Router& router, QWidget* host) -> QWidget* {
      return parts_.machineScreen(*context_, router, host);
    };
  }
  if (parts_.studioScreen) {
    pages.studio = [this](Router& router, StudioOutput output, std::optional<StudioItemKind> kind,
                          QWidget* host) -> QWidget* {
      return parts_.studioScreen(*context_, router, output, kind, host);
    };
  }
  if (!pages.download) {
    // Its own service and fetch each time it opens, apart from the update
    // controller's state.
    pages.download = [this](Router& router, QWidget* host) -> QWidget* {
      QPointer<Router> routes(&router);
      return new DownloadPopup([this] { return makeUpdateService(); }, host,
                               [routes] {
                                 if (routes) routes->closePage();
                               });
    };
  }
  pages.dashboard = [this, services](Router& router, QWidget* host) -> QWidget* {
    DashboardView::Parts view;
    view.commands.openSettings = [this](QWidget* from) {
      DesktopServices& desktop = context_->desktop();
      auto openNotifications = [&desktop](QWidget* over) {
        showNotificationSettingsDialog(over, desktop.notifications(), desktop.messaging());
      };
      QCoro::connect(showSettingsDialog(from != nullptr ? from : this, themeSettingAccess(context_->theme()),
                                        std::move(openNotifications)),
                     this, [] {});
    };
    view.commands.navigate = [&router](const char* path) { router.go(QString::fromUtf8(path)); };
    if (parts_.dashboardSlots) view.slotFactories = parts_.dashboardSlots(*context_);
    view.services = services;
    view.correctionForm = parts_.correctionForm;
    dashboard_ = new DashboardView(context_->coordinator(), std::move(view), host);
    return dashboard_;
  };
  // The look is in force before any screen is built: screens take their
  // colours from the application's palette as they are made.
  scheme_ =
      parts_.desktopScheme ? parts_.desktopScheme : std::make_shared<DesktopColorScheme>(QDBusConnection::sessionBus());
  connect(&context_->theme(), &ThemeViewModel::changed, this, &AppProviders::applyTheme);
  connect(scheme_.get(), &DesktopColorScheme::changed, this, &AppProviders::applyTheme);
  applyTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  router_ = new Router(std::move(pages), this);
  layout->addWidget(router_);
  if (parts_.connectNotifications) {
    // A click on a desktop notification opens its screen here.
    QPointer<Router> router(router_);
    context_->desktop().notifications().setNavigationSink([router](const QString& location) {
      if (router) router->go(location);
    });
  }

  if (!parts_.desktopScheme) QCoro::connect(scheme_->refresh(), this, [] {});

  // Never awaited: without a service it settles as disabled at once.
  QCoro::connect(context_->updates().initialize(), this, [] {});

  // Started once the screens exist, never awaited: the sample arrives when
  // it has been parsed.
  if (parts_.initializeCoordinator) {
    QCoro::connect(parts_.initializeCoordinator(c), this, [] {});
  } else {
    QCoro::connect(c.initialize(), this, [] {});
  }
}

AppProviders::~AppProviders() {
  if (parts_.connectNotifications) context_->desktop().notifications().setNavigationSink({});
  // Screens first (they hold pointers into the controllers), then the
  // coordinator's controllers, then what the context made.
  delete router_;
  router_ = nullptr;
  dashboard_ = nullptr;
  context_->coordinator().dispose();
  context_->updates().dispose();
  machineJobs_.reset();
  context_->release();
}

std::shared_ptr<AppUpdateService> AppProviders::makeUpdateService() const {
  return parts_.updateService ? parts_.updateService(network_) : AppUpdateService::fromEnvironment(network_);
}

QWidget* AppProviders::themeFade() const {
  return findChild<QWidget*>(QStringLiteral("themeCrossFade"), Qt::FindDirectChildrenOnly);
}

void AppProviders::applyTheme() {
  const bool dark = isDarkMode(context_->theme().mode(), scheme_ ? scheme_->prefersDark() : std::nullopt);
  // A change of theme on screen cross-fades from a picture of the old one.
  if (themeApplied_ && dark != dark_ && isVisible() && MotionPolicy::animationsEnabled() && !size().isEmpty()) {
    if (QWidget* running = themeFade()) delete running;
    new ThemeCrossFade(grab(), this);
  }
  const bool turned = themeApplied_ && dark != dark_;
  themeApplied_ = true;
  dark_ = dark;
  // A widget under a style sheet keeps the palette the sheet was resolved
  // against (its "palette(...)" colours and the text it leaves unstyled), so
  // a turn would leave it in the old theme. The sheets come off before the
  // turn, which gives back the palettes the screens set themselves, and are
  // resolved again against the new palette after it. A sheet styles its
  // widget's children too, with sheets of their own or not.
  QList<QPointer<QWidget>> styled;
  if (turned) {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (!widget->style()->inherits("QStyleSheetStyle")) continue;
      widget->style()->unpolish(widget);
      styled.append(widget);
    }
  }
  const QPalette palette = themePalette(themeColors(dark_));
  QApplication::setPalette(palette);
  setPalette(palette);
  for (const QPointer<QWidget>& widget : styled) {
    if (widget.isNull()) continue;
    widget->style()->polish(widget);
    widget->update();
  }
}

}  // namespace carvolane::app
