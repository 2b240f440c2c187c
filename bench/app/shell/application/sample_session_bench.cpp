// The viewport as a user feels it: the whole application started as the
// program starts it (real engine and catalogue, fresh preferences, the sample
// design) in a 1280 x 800 window, the toolpath generated with the sample's
// settings, then an orbit by mouse in the 3D and rendered views and a 0.8 s
// drag of the playback slider in every view. Wall time on whatever display is
// set: run under xvfb-run -a -s "-screen 0 1920x1200x24" with
// QT_QPA_PLATFORM=xcb.
//
// first_ms: from the first drag event of an orbit to its repaint finished by
// the GL driver; orbit_ms: the same for each later step of the drag;
// repaints_per_s: repaints of the view while the mouse or slider moves every
// 16 ms (a 60 Hz pointer).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "cold_start_child.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "controllers/simulation_controller.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "shell/app_providers.hpp"
#include "shell/application_root.hpp"
#include "support/application_bench_main.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/dashboard/dashboard_simulation_view.hpp"
#include "widgets/dashboard/simulation_playback_panel.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"
#include "widgets/render_gl/render_engine_view.hpp"

namespace carvolane::app {
namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of every thread of the process (the software rasteriser's
// included), in ms: steadier than wall time on a loaded machine.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The event loop runs as the program's does, asleep while nothing happens:
// a busy loop here would take a core from the rasteriser's threads.
void spinFor(double ms) {
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(std::max(1, int(std::lround(ms))), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    spinFor(1);
  }
  return true;
}

// Counts the window's update requests: each is one composition of the whole
// window, whatever in it asked to be drawn.
struct ComposeCounter : QObject {
  int count = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// The application, its window and the sample's generated toolpath, made once
// for every case of the run.
struct Session {
  std::unique_ptr<QTemporaryDir> prefs;
  std::unique_ptr<ApplicationRoot> root;
  std::unique_ptr<QWidget> window;
  AppProviders* providers = nullptr;
  DashboardViewport* viewport = nullptr;
  SimulationPlaybackPanel* playback = nullptr;
  ComposeCounter composes;
  std::string failure;

  // The root sits in the window's layout: it goes first, or the window would
  // delete it too.
  ~Session() {
    root.reset();
    window.reset();
  }

  render::RenderEngineView& view() { return viewport->renderView(); }
  SimulationController& simulation() { return providers->coordinator()->simulation(); }

  // Ends when the view has been painted and the driver has done the work.
  bool awaitPaint(int paintsBefore, int ms = 20000) {
    if (!spinUntil([&] { return view().paints() > paintsBefore; }, ms)) return false;
    view().makeCurrent();
    view().context()->functions()->glFinish();
    view().doneCurrent();
    return true;
  }
};

// Made by the first case that asks, ended by main while the application it
// lives in still exists.
std::unique_ptr<Session> sharedSession;

Session* session() {
  if (sharedSession) return sharedSession.get();
  sharedSession = std::make_unique<Session>();
  Session* made = sharedSession.get();
  Session& s = *made;
  if (QGuiApplication::platformName() != "xcb") {
    s.failure = "needs QT_QPA_PLATFORM=xcb and a display (xvfb-run -a)";
    return made;
  }
  s.prefs = std::make_unique<QTemporaryDir>();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s.prefs->path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s.prefs->path());
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  s.root = createApplicationRoot(ApplicationStart{});
  if (!s.root) {
    s.failure = "no application root";
    return made;
  }
  s.window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(s.window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(s.root.get());
  s.window->resize(1280, 800);
  s.window->show();
  if (!QTest::qWaitForWindowExposed(s.window.get())) {
    s.failure = "the window was never shown";
    return made;
  }
  s.window->installEventFilter(&s.composes);
  if (!spinUntil([&] { return (s.providers = s.root->findChild<AppProviders*>()) != nullptr; }, 20000) ||
      !s.providers->dashboard()) {
    s.failure = "start-up ended on the error page";
    return made;
  }
  auto* simulationView = qobject_cast<DashboardSimulationView*>(s.providers->dashboard()->simulationView());
  if (!simulationView) {
    s.failure = "no simulation view";
    return made;
  }
  s.viewport = &simulationView->viewport();
  spinFor(2000);  // the sample design settles
  bool generated = false;
  auto coordinator = s.providers->coordinator();
  coordinator->generateToolpathAndGCode().then([&] { generated = true; });
  if (!spinUntil([&] { return generated; }, 60000) || !s.simulation().session()) {
    s.failure = "the sample's toolpath was not generated";
    return made;
  }
  if (!spinUntil([&] {
        return (s.playback = qobject_cast<SimulationPlaybackPanel*>(simulationView->playbackPanel())) != nullptr;
      })) {
    s.failure = "no playback panel";
  }
  spinFor(1000);
  return made;
}

bool toMode(benchmark::State& st, Session& s, ViewMode mode) {
  if (s.viewport->state().viewMode() != mode) {
    s.viewport->state().switchToViewMode(mode);
    if (!spinUntil([&] { return s.viewport->state().viewMode() == mode && !s.viewport->state().preparingRender(); })) {
      st.SkipWithError("the view mode never came");
      return false;
    }
  }
  spinFor(1500);  // first refreshes, detail patches, settling paints
  return true;
}

Session* ready(benchmark::State& st) {
  Session* s = session();
  if (!s->failure.empty()) {
    st.SkipWithError(s->failure.c_str());
    return nullptr;
  }
  return s;
}

// A left-button drag across the view's middle: the first step after the
// drag distance, then range(1) steps of 6 px each 16 ms apart.
void BM_SampleOrbit(benchmark::State& st) {
  Session* s = ready(st);
  if (!s) return;
  const auto mode = static_cast<ViewMode>(st.range(0));
  if (!toMode(st, *s, mode)) return;
  render::RenderEngineView& view = s->view();
  double first = 0, steady = 0;
  int steps = 0, paintsDuring = 0;
  double dragMs = 0, cpuPerStep = 0, still = 0;
  for (auto _ : st) {
    QPoint at(view.width() / 2 - 150, view.height() / 2);
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    at += QPoint(QApplication::startDragDistance() + 2, 0);
    QTest::mouseMove(&view, at);  // the drag starts; the camera has not moved yet
    spinFor(50);
    int before = view.paints();
    auto start = Clock::now();
    at += QPoint(12, 4);
    QTest::mouseMove(&view, at);
    if (!s->awaitPaint(before)) {
      st.SkipWithError("the orbit was never painted");
      break;
    }
    first = msSince(start);
    // Steady: each step waits for its paint.
    const int count = int(st.range(1));
    const double cpuBefore = processCpuMs();
    for (int i = 0; i < count; ++i) {
      before = view.paints();
      start = Clock::now();
      at += QPoint(6, i % 2 ? 1 : -1);
      QTest::mouseMove(&view, at);
      if (!s->awaitPaint(before)) break;
      steady += msSince(start);
      ++steps;
    }
    cpuPerStep = steps ? (processCpuMs() - cpuBefore) / steps : 0;
    // A free-running drag at 60 Hz: what the user sees.
    before = view.paints();
    start = Clock::now();
    for (int i = 0; i < 50; ++i) {
      const auto step = Clock::now();
      at += QPoint(i < 25 ? -6 : 6, 0);
      QTest::mouseMove(&view, at);
      spinFor(16 - msSince(step));
    }
    dragMs = msSince(start);
    paintsDuring = view.paints() - before;
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
    spinFor(500);
    // A repaint that changes nothing: what every frame costs besides drawing.
    for (int i = 0; i < 10; ++i) {
      before = view.paints();
      start = Clock::now();
      view.update();
      if (!s->awaitPaint(before)) break;
      still += msSince(start) / 10;
    }
  }
  st.counters["first_ms"] = first;
  st.counters["orbit_ms"] = steps ? steady / steps : 0;
  st.counters["orbit_cpu_ms"] = cpuPerStep;
  st.counters["still_ms"] = still;
  st.counters["repaints_per_s"] = dragMs > 0 ? paintsDuring * 1000.0 / dragMs : 0;
  st.SetLabel(mode == ViewMode::view3D ? "3D" : "rendered");
}
BENCHMARK(BM_SampleOrbit)
    ->Args({int(ViewMode::view3D), 20})
    ->Args({int(ViewMode::view3DRender), 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The playback slider held and dragged from a quarter to three quarters of
// the program over 0.8 s, a step every 16 ms, then let go.
void BM_SampleScrub(benchmark::State& st) {
  Session* s = ready(st);
  if (!s) return;
  const auto mode = static_cast<ViewMode>(st.range(0));
  if (!toMode(st, *s, mode)) return;
  render::RenderEngineView& view = s->view();
  QSlider* slider = s->playback->slider();
  int paints = 0, composes = 0;
  double ms = 0, cpu = 0;
  for (auto _ : st) {
    slider->setSliderDown(true);
    slider->setSliderPosition(kPlaybackSliderSteps / 4);
    spinFor(300);
    const int before = view.paints();
    const int composesBefore = s->composes.count;
    const auto start = Clock::now();
    const double cpuBefore = processCpuMs();
    const int steps = 50;
    for (int i = 1; i <= steps; ++i) {
      const auto step = Clock::now();
      slider->setSliderPosition(kPlaybackSliderSteps / 4 + i * (kPlaybackSliderSteps / 2) / steps);
      spinFor(16 - msSince(step));
    }
    ms = msSince(start);
    cpu = processCpuMs() - cpuBefore;
    paints = view.paints() - before;
    composes = s->composes.count - composesBefore;
    slider->setSliderDown(false);
    spinFor(500);
  }
  st.counters["repaints_per_s"] = ms > 0 ? paints * 1000.0 / ms : 0;
  st.counters["drag_ms"] = ms;
  st.counters["cpu_ms_per_repaint"] = paints ? cpu / paints : 0;
  st.counters["composes_per_repaint"] = paints ? double(composes) / paints : 0;
  st.SetLabel(mode == ViewMode::view2D ? "2D" : mode == ViewMode::view3D ? "3D" : "rendered");
}
BENCHMARK(BM_SampleScrub)
    ->Arg(int(ViewMode::view2D))
    ->Arg(int(ViewMode::view3D))
    ->Arg(int(ViewMode::view3DRender))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int runShellBenchmarks(int argc, char** argv) {
  // The cold start's child runs the program's own start-up, which makes its
  // own application.
  if (std::getenv(kColdStartChildFd) != nullptr) return bench::runBenchmarks(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Carvolane"));
  QCoreApplication::setApplicationName(QStringLiteral("Carvolane"));
  QApplication application(argc, argv);
  const int status = bench::runBenchmarks(argc, argv);
  sharedSession.reset();
  return status;
}

}  // namespace
}  // namespace carvolane::app

int main(int argc, char** argv) { return carvolane::app::runShellBenchmarks(argc, argv); }
