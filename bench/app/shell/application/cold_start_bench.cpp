// Cold start to the dashboard: a fresh process that runs the program's own
// start-up (runHost with the application's root, as main() does) with fresh
// preferences, timed from just before the process is spawned until the
// dashboard has painted for the first time. The engine library and the
// program's files are in the page cache after the first run; what is timed
// is the process, the engine and catalogue loading, the splash and the
// building of the dashboard. Wall time on whatever display is set: run under
// xvfb-run -a -s "-screen 0 1920x1200x24" with QT_QPA_PLATFORM=xcb.
//
// The benchmark spawns its own program with the child's variable set; the
// child runs the same benchmark, which then starts the application instead.
//
// cpu_ms: the child's CPU time on all threads, up to the dashboard.
//
// BM_ColdStartToSampleDrawn runs the same start but stops later, when the
// preview has put a frame with the sample design on the screen: the first
// paint of the dashboard comes before the design is loaded and drawn, and a
// user waits for the drawing.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "cold_start_child.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "host_run.hpp"
#include "host_window.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

extern char** environ;

namespace carvolane::app {
namespace {

constexpr int kGiveUpMs = 60000;

std::int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reports the steady clock at the dashboard's first paint, or -1 when start-up
// gives up, and ends the process at once: the time of taking it down is not
// part of a start.
[[noreturn]] void reportAndExit(int fd, std::int64_t ns) {
  const bool sent = write(fd, &ns, sizeof ns) == static_cast<ssize_t>(sizeof ns);
  std::_Exit(sent ? 0 : 1);
}

struct FirstDashboardPaint : QObject {
  int fd = -1;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* dashboard = qobject_cast<DashboardView*>(watched);
      // After this paint has been put on the screen.
      if (dashboard != nullptr && dashboard->isVisible())
        QTimer::singleShot(0, [fd = fd] { reportAndExit(fd, monotonicNs()); });
    }
    return QObject::eventFilter(watched, event);
  }
};

// The preview's picture of the design is drawn into a cached picture during
// the view's paint; the paint that drew it with a design in the viewport's
// inputs is the one that shows the sample.
struct FirstSampleDrawn : QObject {
  int fd = -1;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* view = qobject_cast<render::RenderEngineView*>(watched);
      DashboardViewport* viewport = nullptr;
      for (QObject* o = view != nullptr ? view->parent() : nullptr; o != nullptr && viewport == nullptr;
           o = o->parent()) {
        viewport = qobject_cast<DashboardViewport*>(o);
      }
      if (viewport != nullptr && view->isVisible()) {
        const auto& geometry = viewport->state().inputs().geometry;
        const bool design = geometry != nullptr && !geometry->paths.empty() && view->inputs().scene != nullptr &&
                            view->inputs().scene == viewport->lastBuild().scene;
        const int before = view->staticPaints();
        QPointer<render::RenderEngineView> guard(view);
        if (design) {
          QTimer::singleShot(0, [fd = fd, guard, before] {
            if (guard && guard->staticPaints() > before) reportAndExit(fd, monotonicNs());
          });
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

enum class StopAt { dashboardPaint, sampleDrawn };

[[noreturn]] void runChild(int fd, StopAt stop) {
  static char name[] = "carvolane";
  static char* argv[] = {name, nullptr};
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  static FirstDashboardPaint paintWatcher;
  static FirstSampleDrawn sampleWatcher;
  paintWatcher.fd = fd;
  sampleWatcher.fd = fd;
  QObject* watcher = stop == StopAt::dashboardPaint ? static_cast<QObject*>(&paintWatcher) : &sampleWatcher;
  host::runHost(1, argv, &createApplicationRoot, [fd, watcher](host::HostWindow&) {
    qApp->installEventFilter(watcher);
    QTimer::singleShot(kGiveUpMs, [fd] { reportAndExit(fd, -1); });
  });
  reportAndExit(fd, -1);
}

void coldStart(benchmark::State& state, StopAt stop, const char* name) {
  if (const char* fd = std::getenv(kColdStartChildFd)) runChild(std::atoi(fd), stop);
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs a display (xvfb-run -a) and QT_QPA_PLATFORM=xcb");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir prefs;
    int fds[2];
    if (!prefs.isValid() || pipe(fds) != 0) {
      state.SkipWithError("no preferences folder or pipe");
      return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind(kColdStartChildFd, 0) != 0) env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + prefs.path().toStdString());
    env.push_back(std::string(kColdStartChildFd) + "=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = std::string("--benchmark_filter=^") + name + "/";
    char* args[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = 0;
    const std::int64_t start = monotonicNs();
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::int64_t shown = -1;
    const bool got = spawned == 0 && read(fds[0], &shown, sizeof shown) == static_cast<ssize_t>(sizeof shown);
    close(fds[0]);
    rusage usage{};
    if (spawned == 0) wait4(child, nullptr, 0, &usage);
    if (!got || shown < 0) {
      state.SkipWithError(stop == StopAt::dashboardPaint ? "the dashboard never showed" : "the sample was never drawn");
      return;
    }
    state.SetIterationTime(static_cast<double>(shown - start) / 1e9);
    state.counters["cpu_ms"] =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
}
void BM_ColdStartToDashboard(benchmark::State& state) {
  coldStart(state, StopAt::dashboardPaint, "BM_ColdStartToDashboard");
}
BENCHMARK(BM_ColdStartToDashboard)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_ColdStartToSampleDrawn(benchmark::State& state) {
  coldStart(state, StopAt::sampleDrawn, "BM_ColdStartToSampleDrawn");
}
BENCHMARK(BM_ColdStartToSampleDrawn)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
