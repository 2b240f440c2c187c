// The program's own start-up and main window around a root that reports what
// reached it and runs a script of window changes, so tests can watch the
// road from the command line to the application and the saved placement.
//
//   carvolane_host_probe print-args ...          one "arg <hex>" line each, then quits
//   carvolane_host_probe report move X Y resize W H maximize unmaximize close

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>

#include "host_run.hpp"
#include "host_window.hpp"

using namespace std::chrono_literals;

namespace {

class ProbeRoot final : public carvolane::app::ApplicationRoot {
 public:
  explicit ProbeRoot(QStringList arguments) : arguments(std::move(arguments)) {}
  QStringList arguments;
};

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

void report(const QWidget& w) {
  const QRect n = w.normalGeometry();
  say(QStringLiteral("placement %1 %2 %3 %4 max %5 normal %6 %7 %8 %9")
          .arg(w.x())
          .arg(w.y())
          .arg(w.width())
          .arg(w.height())
          .arg(w.isMaximized() ? 1 : 0)
          .arg(n.x())
          .arg(n.y())
          .arg(n.width())
          .arg(n.height()));
  const QRect f = w.frameGeometry();
  say(QStringLiteral("frame %1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
}

// Window managers answer asynchronously: wait, bounded, for the change to
// land, then a little longer for its trailing events.
// The bound is generous because the tests share the machine with builds.
template <class Done>
QCoro::Task<> settle(Done done) {
  for (int i = 0; i < 300 && !done(); ++i) co_await QCoro::sleepFor(50ms);
  co_await QCoro::sleepFor(300ms);
}

QCoro::Task<> runScript(carvolane::host::HostWindow* window, QStringList script) {
  // Decorated means managed: only then are positions the window manager's.
  co_await settle([window] {
    return window->frameGeometry() != window->geometry() && window->windowHandle() != nullptr &&
           window->windowHandle()->isExposed() && window->isActiveWindow();
  });
  co_await QCoro::sleepFor(500ms);
  for (qsizetype i = 0; i < script.size(); ++i) {
    const QString& step = script[i];
    if (step == QLatin1String("report")) {
      report(*window);
    } else if (step == QLatin1String("move") && i + 2 < script.size()) {
      const QPoint to(script[i + 1].toInt(), script[i + 2].toInt());
      i += 2;
      // Stands in for the user's drag. A move the window manager answers
      // while it is still busy with the window's frame can land off by the
      // frame; the user would drag again, and so does the probe, once.
      for (int attempt = 0; attempt < 2 && window->pos() != to; ++attempt) {
        window->move(to);
        co_await settle([window, to] { return window->pos() == to; });
      }
    } else if (step == QLatin1String("resize") && i + 2 < script.size()) {
      const QSize to(script[i + 1].toInt(), script[i + 2].toInt());
      i += 2;
      window->resize(to);
      co_await settle([window, to] { return window->size() == to; });
    } else if (step == QLatin1String("maximize")) {
      const QSize before = window->size();
      window->showMaximized();
      co_await settle([window, before] { return window->isMaximized() && window->size() != before; });
    } else if (step == QLatin1String("unmaximize")) {
      const QSize before = window->size();
      window->showNormal();
      co_await settle([window, before] { return !window->isMaximized() && window->size() != before; });
    } else if (step == QLatin1String("close")) {
      window->close();
      co_return;
    } else {
      say(QStringLiteral("unknown step ") + step);
    }
  }
  window->close();
}

}  // namespace

int main(int argc, char** argv) {
  ProbeRoot* probe = nullptr;
  return carvolane::host::runHost(
      argc, argv,
      [&probe](const carvolane::app::ApplicationStart& start) {
        auto root = std::make_unique<ProbeRoot>(start.arguments);
        probe = root.get();
        return root;
      },
      [&probe](carvolane::host::HostWindow& window) {
        QObject::connect(&window, &carvolane::host::HostWindow::placementRestored, &window, [&window, &probe] {
          QStringList script = probe->arguments;
          if (!script.isEmpty() && script.first() == QLatin1String("print-args")) {
            say(QStringLiteral("count %1").arg(script.size() - 1));
            for (qsizetype i = 1; i < script.size(); ++i)
              say(QStringLiteral("arg ") + QString::fromLatin1(script[i].toUtf8().toHex()));
            window.close();
            return;
          }
          runScript(&window, script);
        });
      });
}
