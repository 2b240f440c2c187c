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
#include <QTemporaryDir>
#include <QTimer>

#include "cold_start_child.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "host_run.hpp"
#include "host_window.hpp"
#include "views/dashboard_view.hpp"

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
      if (dashboard != nullptr && dashboard->isVisible()) QTimer::singleShot(0, [fd = fd] { reportAndExit(fd, monotonicNs()); });
    }
    return QObject::eventFilter(watched, event);
  }
};

[[noreturn]] void runChild(int fd) {
  static char name[] = "carvolane";
  static char* argv[] = {name, nullptr};
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  static FirstDashboardPaint watcher;
  watcher.fd = fd;
  host::runHost(1, argv, &createApplicationRoot, [fd](host::HostWindow&) {
    qApp->installEventFilter(&watcher);
    QTimer::singleShot(kGiveUpMs, [fd] { reportAndExit(fd, -1); });
  });
  reportAndExit(fd, -1);
}

void BM_ColdStartToDashboard(benchmark::State& state) {
  if (const char* fd = std::getenv(kColdStartChildFd)) runChild(std::atoi(fd));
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
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--benchmark_filter=^BM_ColdStartToDashboard/";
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
      state.SkipWithError("the dashboard never showed");
      return;
    }
    state.SetIterationTime(static_cast<double>(shown - start) / 1e9);
    state.counters["cpu_ms"] = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
}
BENCHMARK(BM_ColdStartToDashboard)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace carvolane::app
