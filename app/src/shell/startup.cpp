/*
 * Supplies the default start-up steps as callables and runs them in order. defaultStartupServices
 * fills the struct without starting anything; initializeApp then calls its members, so a caller
 * can swap one step for another. Engine and catalogue errors travel back as a Status, while a
 * cloud failure ends in the log and still yields success.
 */
#include "shell/startup.hpp"

#include <QCoro/QCoroTask>

#include <cstdio>

#include "domain/tools/tool_catalog.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "services/business/desktop_services.hpp"
#include "services/business/local_notification_service.hpp"
#include "shell/cloud_platform.hpp"

namespace carvolane::app {

namespace {

void consoleLine(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

QCoro::Task<Status> openEngine() {
  // The one engine library the process loads; its C layer is process-wide.
  EngineLib& engine = EngineLib::instance();
  // A second root in the same thread (tests, a rebuilt window) finds the
  // library bound already; binding again would be refused.
  if (engine.isInitialized()) co_return ok_status();
  const EngineStatus status = co_await engine.init();
  if (!status) co_return Status(fail(status.text()));
  co_return ok_status();
}

QCoro::Task<Status> loadCatalogue() {
  const Result<ToolPresetList> loaded = co_await ToolCatalog::load();
  if (!loaded) co_return Status(fail(loaded.error()));
  co_return ok_status();
}

}  // namespace

StartupServices defaultStartupServices(const PlatformPlugins* plugins, std::shared_ptr<LocalCloudPlatform> cloud,
                                       std::shared_ptr<DesktopServices> desktop) {
  StartupServices services;
  services.initEngine = openEngine;
  services.loadCatalog = loadCatalogue;
  // The captured shared pointer keeps the cloud layer alive as long as this callable, but plugins
  // is a plain pointer and must still be valid when initCloud is called.
  services.initCloud = [plugins, cloud = std::move(cloud)] { return cloud->initialize(plugins); };
  services.startNotifications = [desktop = std::move(desktop)] {
    LocalNotificationService& notifications = desktop->notifications();
    // The empty callback lets the task run on with nothing awaiting its result; the service is the
    // context object of the connection.
    QCoro::connect(notifications.initialize(), &notifications, [] {});
  };
  services.log = consoleLine;
  return services;
}

QCoro::Task<Status> initializeApp(StartupServices services) {
  const auto log = services.log ? services.log : std::function<void(const QString&)>(consoleLine);
  // Both start before either is awaited, so they run side by side.
  QCoro::Task<Status> engine = services.initEngine();
  QCoro::Task<Status> catalogue = services.loadCatalog();
  // Neither result is judged until both tasks have ended, so an engine failure does not return
  // while the catalogue is still loading.
  const Status engineDone = co_await engine;
  const Status catalogueDone = co_await catalogue;
  if (!engineDone) co_return Status(engineDone.failure());
  if (!catalogueDone) co_return Status(catalogueDone.failure());

  // A missing initCloud counts as a cloud failure: logged, then success.
  const Status cloud = services.initCloud ? services.initCloud() : Status(fail("the cloud layer is not available"));
  if (cloud) {
    if (services.startNotifications) services.startNotifications();
  } else {
    log(QStringLiteral("Firebase initialization failed: ") + QString::fromStdString(cloud.error()));
  }
  co_return ok_status();
}

}  // namespace carvolane::app
