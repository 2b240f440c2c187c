#include "host_run.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "entry_arguments.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "host_window.hpp"
#include "shell/platform_plugins.hpp"

namespace carvolane::host {

namespace {

void sayNoDisplay() {
  std::fprintf(stderr, "%s\n", kNoDisplayMessage);
  std::fflush(stderr);
}

QtMessageHandler g_qtHandler = nullptr;
struct HeldMessage {
  QtMsgType type;
  QString text;
};
// Only touched while QApplication is being made, on the main thread.
std::vector<HeldMessage> g_held;

// A display that is named but cannot be reached (a stale DISPLAY) only shows
// when Qt gives up, with a fatal message and an abort. Qt's own warnings on
// the way are held back so that the user reads one line, and passed on when
// the platform did start.
void noDisplayOnFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    sayNoDisplay();
    std::_Exit(1);
  }
  if (g_held.size() < 64) g_held.push_back({type, message});
}

void passOnHeldMessages() {
  for (const HeldMessage& held : g_held) {
    if (g_qtHandler != nullptr) g_qtHandler(held.type, QMessageLogContext(), held.text);
    else std::fprintf(stderr, "%s\n", held.text.toLocal8Bit().constData());
  }
  g_held.clear();
}

QString environment(const char* name) { return qEnvironmentVariable(name); }

void registerHostPlugins(app::PlatformPlugins& plugins) {
  plugins.registerCloudCore();
  plugins.registerUrlLauncher([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

}  // namespace

int runHost(int argc, char** argv, const RootFactory& makeRoot, const std::function<void(HostWindow&)>& windowMade) {
  // Copied before QApplication exists: it would take "-style", "-reverse",
  // "-platform" and their values for itself.
  const QStringList arguments = entryArguments(argc, argv);
  app::keepLargeRepliesOnTheHeap();

  if (!displayReachable(environment("QT_QPA_PLATFORM"), environment("DISPLAY"), environment("WAYLAND_DISPLAY"))) {
    sayNoDisplay();
    return 1;
  }

  QCoreApplication::setOrganizationName(QStringLiteral("Carvolane"));
  QCoreApplication::setApplicationName(QStringLiteral("Carvolane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("carvolane"));
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

  char* programOnly[] = {argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : const_cast<char*>("carvolane"),
                         nullptr};
  int programArgc = 1;
  g_qtHandler = qInstallMessageHandler(noDisplayOnFatal);
  QApplication application(programArgc, programOnly);
  qInstallMessageHandler(g_qtHandler);
  passOnHeldMessages();
  application.setWindowIcon(QIcon(QStringLiteral(":/assets/app_icon.svg")));

  app::PlatformPlugins plugins;
  registerHostPlugins(plugins);

  int code = 1;
  {
    std::unique_ptr<app::ApplicationRoot> root = makeRoot ? makeRoot({arguments, &plugins}) : nullptr;
    if (root == nullptr) {
      std::fprintf(stderr, "Carvolane could not make its main window.\n");
      return 1;
    }
    SettingsPlacementStore store;
    HostWindow window(std::move(root), store);
    if (windowMade) windowMade(window);
    application.exec();
    code = 0;
  }
  return code;
}

}  // namespace carvolane::host
