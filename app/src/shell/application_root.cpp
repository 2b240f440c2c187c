#include "shell/application_root.hpp"

#include <QCoro/QCoroTask>
#include <QOpenGLWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "controllers/projects/project_controller.hpp"
#include "services/business/desktop_services.hpp"
#include "shell/app_providers.hpp"
#include "shell/built_in_screens.hpp"
#include "shell/cloud_platform.hpp"
#include "shell/startup.hpp"
#include "shell/startup_splash.hpp"
#include "widgets/render_gl/gl_support.hpp"

namespace carvolane::app {

namespace {

// `made` hears of the application once it is made.
QCoro::Task<StartupOutcome> initializeShell(const PlatformPlugins* plugins, std::shared_ptr<LocalCloudPlatform> cloud,
                                            std::shared_ptr<DesktopServices> desktop, ThemeMode themeMode,
                                            std::function<void(AppProviders&)> made) {
  QCoro::Task<Status> starting = initializeApp(defaultStartupServices(plugins, std::move(cloud), desktop));
  const Status started = co_await starting;
  StartupOutcome outcome;
  if (!started) {
    outcome.error = started.error();
    co_return outcome;
  }
  outcome.makeApplication = [themeMode, desktop, made = std::move(made)](QWidget* parent) -> QWidget* {
    AppProviders::Parts parts;
    parts.themeMode = themeMode;
    addBuiltInScreens(parts);
    parts.desktop = desktop;
    parts.connectNotifications = true;
    auto* application = new AppProviders(std::move(parts), parent);
    made(*application);
    return application;
  };
  co_return outcome;
}

// The program's root: the splash, then the application in its place.
class ShellRoot final : public ApplicationRoot {
 public:
  explicit ShellRoot(ApplicationStart start) : start_(std::move(start)) {
    setObjectName(QStringLiteral("shellRoot"));
    reserveOpenGlSurface();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ThemeMode mode = ThemeViewModel::loadPersistedMode();
    const PlatformPlugins* plugins = start_.plugins;
    QPointer<ShellRoot> self(this);
    auto made = [self](AppProviders& application) {
      if (self) self->application_ = &application;
    };
    // Held by start-up as well, which may outlive the root by a step.
    auto cloud = std::make_shared<LocalCloudPlatform>();
    // The program's one set of desktop services: start-up starts the
    // notifications, the application then notifies through the same ones.
    auto desktop = std::make_shared<DesktopServices>(QDBusConnection::sessionBus());
    layout->addWidget(new StartupSplash(
        mode, [plugins, cloud, desktop, mode, made] { return initializeShell(plugins, cloud, desktop, mode, made); },
        {}, this));
  }

  // Unsaved work is asked about first; the window closes once the user has
  // saved or discarded it, and stays open when they cancel.
  // The dashboard's views draw with OpenGL. A window shown with a plain
  // surface is destroyed and made again when the first such view arrives in
  // it (it vanished for half a second between splash and dashboard, then
  // stayed black until the new surface's first frame). A hidden, empty
  // OpenGL widget from the start has the window made for OpenGL at once; it
  // never initialises, so it costs no context.
  void reserveOpenGlSurface() {
    // Asked here, before any OpenGL widget exists: one on a display without
    // OpenGL brings the window down as soon as it is composed.
    if (!render::gl::openGlAvailable()) return;
    auto* reserve = new QOpenGLWidget(this);
    reserve->setObjectName(QStringLiteral("openGlSurfaceReserve"));
    reserve->setAttribute(Qt::WA_DontShowOnScreen);
    reserve->resize(0, 0);
    reserve->hide();
  }

  bool confirmClose() override {
    if (closing_) return true;
    // No application yet while the splash shows.
    ProjectController* projects = application_ ? application_->context().projects() : nullptr;
    if (projects == nullptr || !projects->isDirty()) return true;
    if (!asking_) {
      asking_ = true;
      QPointer<ShellRoot> self(this);
      QCoro::connect(projects->promptUnsavedChangesIfNecessary(this), this, [self](bool proceed) {
        if (!self) return;
        self->asking_ = false;
        if (!proceed) return;
        self->closing_ = true;
        if (QWidget* window = self->window()) window->close();
      });
    }
    return false;
  }

 private:
  ApplicationStart start_;
  QPointer<AppProviders> application_;
  bool asking_ = false;
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<ApplicationRoot> createApplicationRoot(ApplicationStart start) {
  return std::make_unique<ShellRoot>(std::move(start));
}

}  // namespace carvolane::app
