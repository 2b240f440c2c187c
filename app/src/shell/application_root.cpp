#include "shell/application_root.hpp"

#include <QCoro/QCoroTask>
#include <QVBoxLayout>

#include "shell/app_providers.hpp"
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
    parts.slotFactories = builtInDashboardSlots();
    parts.connectNotifications = true;
    return new AppProviders(std::move(parts), parent);
  };
  co_return outcome;
}

// The program's root: the splash, then the application in its place.
class ShellRoot final : public ApplicationRoot {
 public:
  explicit ShellRoot(ApplicationStart start) : start_(std::move(start)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ThemeMode mode = ThemeViewModel::loadPersistedMode();
    const PlatformPlugins* plugins = start_.plugins;
    layout->addWidget(new StartupSplash(mode, [plugins, mode] { return initializeShell(plugins, mode); }, {}, this));
  }

 private:
  ApplicationStart start_;
};

}  // namespace

std::unique_ptr<ApplicationRoot> createApplicationRoot(ApplicationStart start) {
  return std::make_unique<ShellRoot>(std::move(start));
}

}  // namespace carvolane::app
