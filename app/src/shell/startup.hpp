#pragma once

// What start-up does behind the splash: open the engine library and load the
// tool catalogue side by side (either failing ends start-up), then bring up
// the local cloud layer and start the desktop notifications without waiting;
// a cloud failure is logged and the run goes on without notifications.

#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"

namespace carvolane::app {

class DesktopServices;
class LocalCloudPlatform;
class PlatformPlugins;

struct StartupServices {
  std::function<QCoro::Task<Status>()> initEngine;
  std::function<QCoro::Task<Status>()> loadCatalog;
  std::function<Status()> initCloud;
  // Started, never awaited; its own failures are the service's to log.
  std::function<void()> startNotifications;
  std::function<void(const QString& line)> log;
};

// The engine library, the catalogue asset, `cloud` over the program's
// plug-ins and the notification service of `desktop`.
StartupServices defaultStartupServices(const PlatformPlugins* plugins, std::shared_ptr<LocalCloudPlatform> cloud,
                                       std::shared_ptr<DesktopServices> desktop);

// The first error of the engine, else of the catalogue; success otherwise.
QCoro::Task<Status> initializeApp(StartupServices services);

}  // namespace carvolane::app
