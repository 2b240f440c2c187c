#include "shell/application_root.hpp"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVBoxLayout>

#include "projects/project_controller.hpp"
#include "shell/app_providers.hpp"
#include "shell/built_in_screens.hpp"
#include "shell/startup.hpp"
#include "shell/startup_splash.hpp"
#include "widgets/dashboard/dashboard_slots.hpp"

namespace carvolane::app {

namespace {

QCoro::Task<StartupOutcome> initializeShell(const PlatformPlugins* plugins, ThemeMode themeMode) {
  QCoro::Task<Status> starting = initializeApp(defaultStartupServices(plugins));
  const Status started = co_await starting;
  StartupOutcome outcome;
  if (!started) {
    outcome.error = started.error();
    co_return outcome;
  }
  outcome.makeApplication = [themeMode](QWidget* parent) -> QWidget* {
    AppProviders::Parts parts;
    parts.themeMode = themeMode;
    addBuiltInScreens(parts);
    parts.connectNotifications = true;
    return new AppProviders(std::move(parts), parent);
  };
  co_return outcome;
}

// The program's root: the splash, then the application in its place.
class ShellRoot final : public ApplicationRoot {
 public:
  explicit ShellRoot(ApplicationStart start) : start_(std::move(start)) {
    setObjectName(QStringLiteral("shellRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ThemeMode mode = ThemeViewModel::loadPersistedMode();
    const PlatformPlugins* plugins = start_.plugins;
    layout->addWidget(new StartupSplash(mode, [plugins, mode] { return initializeShell(plugins, mode); }, {}, this));
  }

  // Unsaved work is asked about first; the window closes once the user has
  // saved or discarded it, and stays open when they cancel.
  bool confirmClose() override {
    if (closing_) return true;
    auto* providers = findChild<AppProviders*>();
    ProjectController* projects = providers != nullptr ? providers->wiring().get<ProjectController>() : nullptr;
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
  bool asking_ = false;
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<ApplicationRoot> createApplicationRoot(ApplicationStart start) {
  return std::make_unique<ShellRoot>(std::move(start));
}

}  // namespace carvolane::app
