#include "machine_cli.hpp"

#include "controllers/machine/machine_desktop_services.hpp"
#include "services/business/desktop_services.hpp"
#include "services/business/local_notification_service.hpp"

#include <QDBusConnection>

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

const char* const kHelp =
    "usage: carvolane-machine connect --json ENDPOINT\n"
    "       carvolane-machine validate [--generated] FILE\n"
    "       carvolane-machine --help\n"
    "  ENDPOINT: serial:<device path>, or a FluidNC host or URL\n"
    "connect reads one command a line on stdin: a line starting with ':' is an\n"
    "operation (:loadImportedJob FILE, :checkJobBounds, :startStreaming,\n"
    ":startStreamingFrom INDEX|suggested, :startControllerJob, :jog AXIS MM FEED,\n"
    ":pause, :resume, :quit, ...); any other line goes to the controller.\n"
    "  A start is refused when the job goes beyond the machine travel the\n"
    "  controller reported; end the start with 'force' (:startStreaming force,\n"
    "  :startStreamingFrom suggested force) once the travel was checked by hand.\n"
    "Exit status: 0 when every run that was started completed with every line\n"
    "acknowledged; 1 when the link failed, a start was refused, or a run failed,\n"
    "was aborted or finished with lost acknowledgements; 2 on bad usage.\n";

int usage() {
  std::cerr << kHelp;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Carvolane"));
  QCoreApplication::setApplicationName(QStringLiteral("Carvolane"));
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("help"))) {
    std::cout << kHelp;
    return 0;
  }
  if (args.size() >= 3 && args[1] == QLatin1String("validate")) {
    const bool generated = args[2] == QLatin1String("--generated");
    if (args.size() != (generated ? 4 : 3)) return usage();
    return carvolane::machine::cli::validateFile(args.last(), generated, stdout);
  }
  if (args.size() != 4 || args[1] != QLatin1String("connect") || args[2] != QLatin1String("--json")) return usage();

  using carvolane::machine::MachineController;
  // On a desktop (a session bus to talk to) job events raise the same
  // notifications, under the same switches, and hold the same wake lock as
  // the machine screen; elsewhere they stay silent.
  const bool desktop = QDBusConnection::sessionBus().isConnected();
  // Outlives the controller, which notifies through it.
  carvolane::app::DesktopServices services(QDBusConnection::sessionBus());
  carvolane::machine::cli::MachineCli cli(
      std::make_unique<MachineController>(
          desktop ? carvolane::app::desktopMachineServices(services.notifications(), services.wakeLock())
                  : MachineController::defaultServices()),
      stdout);
  if (desktop) {
    cli.setBeforeConnect([&services] { return services.notifications().initialize(); });
    cli.setLingerBeforeExit(500);
  }
  QObject::connect(&cli, &carvolane::machine::cli::MachineCli::finished, &app, &QCoreApplication::exit,
                   Qt::QueuedConnection);

  // Lines are read on their own thread and handed to the event loop in order.
  std::jthread reader([&cli] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      QMetaObject::invokeMethod(
          &cli, [&cli, text = QString::fromStdString(line)] { cli.takeLine(text); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        &cli, [&cli] { cli.takeLine(std::nullopt); }, Qt::QueuedConnection);
  });
  reader.detach();  // a reader blocked on stdin must not hold up the exit

  auto connecting = cli.connectTo(args[3]);
  const int exitCode = QCoreApplication::exec();
  // The reader may still be blocked on stdin and holds the tool: leave
  // without running destructors it could race with.
  std::fflush(stdout);
  std::quick_exit(exitCode);
}
