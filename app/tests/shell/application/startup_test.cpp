/*
 * Checks the start-up screen, the start-up sequence, the theme mode, objects made on first use,
 * and the routes, each apart from the whole application. The splash cases give StartupSplash an
 * initialisation held back by a GatedStep and timers on a fake clock, so the test decides when
 * each of the two is over. After a gate opens or the clock moves, spin() lets the event loop run
 * before the page is read. Whether animations run is a setting shared by the whole process, so
 * cases that override it hand it back at the end. Theme cases keep their settings in a temporary
 * directory, and router cases use plain labels for most pages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "controllers/viewmodels/theme_viewmodel.hpp"
#include "services/business/version_info.hpp"
#include "shell/app_context.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/route_table.hpp"
#include "shell/router.hpp"
#include "shell/startup.hpp"
#include "shell/startup_splash.hpp"
#include "shell/themes.hpp"
#include "shell_fakes.hpp"
#include "support/qcoro_wait.hpp"
#include "views/not_found_view.hpp"
#include "widgets/motion_policy.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

using testing::FakeSplashTimers;
using testing::GatedStep;
using testing::spin;

// Animations on, whatever the environment says, for the splash's timing.
struct MotionOn {
  // The override lasts as long as this object. The destructor lifts it even when a fatal assertion
  // leaves the test early, so the next test does not inherit it.
  MotionOn() { MotionPolicy::overrideForTests(true); }
  ~MotionOn() { MotionPolicy::overrideForTests(std::nullopt); }
};

// Stands in for the real application widget. The text lets a test recognise it, and the parent
// given by the splash owns it.
QWidget* makeLabel(QWidget* parent) { return new QLabel(QStringLiteral("application"), parent); }

// ---- The splash's timing ----

struct SplashCase {
  const char* name;
  // Counted on the fake clock from the moment the splash is made, like shownAtMs.
  qint64 initDoneAtMs;
  std::optional<int> neverEnds;  // the animation's own end never comes
  qint64 shownAtMs;
  // Whether the loading line was visible at any change of the splash, not just at the end.
  bool loadingLineSeen;
};

TEST(StartupSplash, ShowsTheApplicationOnlyOnceInitialisationAndAnimationAreBothOver) {
  MotionOn motion;
  // The application appears at the later of the two ends. An initialisation done at 0 leaves the
  // animation to decide, while one done at 4000 decides by itself. In the last case the
  // animation's timer never fires, so the fallback ends the wait at kFallbackMs. The loading line
  // is expected only where the initialisation outlasts the animation.
  const std::vector<SplashCase> cases = {
      {"init faster than the animation", 0, std::nullopt, StartupSplash::kAnimationMs, false},
      {"init slower than the animation", 4000, std::nullopt, 4000, true},
      {"init just after the animation", StartupSplash::kAnimationMs + 1, std::nullopt, StartupSplash::kAnimationMs + 1,
       true},
      {"animation longer than the fallback", 0, StartupSplash::kAnimationMs, StartupSplash::kFallbackMs, false},
  };
  for (const SplashCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto timers = std::make_shared<FakeSplashTimers>();
    // Set before the splash is made, because the fake looks at it when a timer is requested, not
    // when it is due.
    timers->drop = c.neverEnds;
    GatedStep init;
    StartupSplash splash(
        ThemeMode::dark,
        [&init]() -> QCoro::Task<StartupOutcome> {
          // Nothing captured is used after this line, so the coroutine can resume without its
          // closure.
          const Status s = co_await init.run();
          StartupOutcome outcome;
          if (s) outcome.makeApplication = makeLabel;
          co_return outcome;
        },
        timers);
    bool lineSeen = false;
    // Latched: once the line has been seen, a later change that hides it does not clear the flag.
    QObject::connect(&splash, &StartupSplash::changed, [&] { lineSeen = lineSeen || splash.loadingLineVisible(); });
    EXPECT_TRUE(init.started) << "the initialisation starts with the splash";
    qint64 now = 0;
    // Takes a time since the start and moves the clock by the difference, so going from 3999 to
    // 4000 advances it by 1.
    auto advanceTo = [&](qint64 ms) {
      timers->advance(ms - now);
      now = ms;
      spin();
    };
    // The last millisecond before the switch and the switch itself are both visited, which pins
    // the moment exactly. For the slow initialisation the sorted list is 3999, 4000, 4000; the
    // repeated 4000 advances by nothing, and finishedOnce keeps the gate from being opened twice.
    std::vector<qint64> checkpoints = {c.initDoneAtMs, c.shownAtMs - 1, c.shownAtMs};
    std::sort(checkpoints.begin(), checkpoints.end());
    for (qint64 t : checkpoints) {
      if (t < now) continue;
      advanceTo(t);
      if (t == c.initDoneAtMs && !init.finishedOnce) {
        init.finish();
        spin();
      }
      // Also checked right after the initialisation ends, so finishing early must not bring the
      // application up before the animation is over.
      if (t < c.shownAtMs) {
        EXPECT_EQ(splash.page(), StartupSplash::Page::loading) << "at " << now;
      }
    }
    EXPECT_EQ(splash.page(), StartupSplash::Page::started);
    ASSERT_NE(splash.application(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(splash.application())->text(), "application");
    EXPECT_EQ(lineSeen, c.loadingLineSeen);
  }
}

// The application is built while the animation still fades the name in, once
// the initialisation is over and the animation is on screen, so the minimum
// animation is all the user waits for; it stays out of sight until then and
// is built only once.
TEST(StartupSplash, BuildsTheApplicationDuringTheAnimationAndShowsItAtTheEnd) {
  // The widget is followed through a counter and a pointer of the test's own, since the splash
  // does not hand it out before the switch.
  MotionOn motion;
  auto timers = std::make_shared<FakeSplashTimers>();
  GatedStep init;
  int made = 0;
  QWidget* madeWidget = nullptr;
  StartupSplash splash(
      ThemeMode::dark,
      [&]() -> QCoro::Task<StartupOutcome> {
        // Taken before the first suspension: the closure is gone after it.
        int* count = &made;
        // Copied into the coroutine's frame, and from there by value into the factory below, which
        // the splash calls long after this coroutine has returned.
        QWidget** widget = &madeWidget;
        (void)co_await init.run();
        StartupOutcome outcome;
        outcome.makeApplication = [count, widget](QWidget* parent) {
          ++*count;
          *widget = makeLabel(parent);
          return *widget;
        };
        co_return outcome;
      },
      timers);
  splash.resize(400, 300);
  // The initialisation is over before the window is shown, so from here on only the animation's
  // progress holds the build back.
  init.finish();
  spin();
  EXPECT_EQ(made, 0) << "not while the window is still blank";
  splash.show();
  timers->advance(100);
  spin();
  EXPECT_EQ(made, 0) << "not while the groove is being cut";
  // Together with the 100 above, the clock now stands exactly at kBuildFromMs.
  timers->advance(StartupSplash::kBuildFromMs - 100);
  spin();
  EXPECT_EQ(made, 1) << "built as the name fades in";
  EXPECT_EQ(splash.page(), StartupSplash::Page::loading);
  // The widget already exists, but application() stays null until the page switches to started.
  EXPECT_EQ(splash.application(), nullptr);
  ASSERT_NE(madeWidget, nullptr);
  EXPECT_FALSE(madeWidget->isVisible()) << "hidden behind the splash until the animation ends";

  // Brings the clock to kAnimationMs - 1, the last moment at which the loading page must still
  // show. The single millisecond after it makes the switch.
  timers->advance(StartupSplash::kAnimationMs - StartupSplash::kBuildFromMs - 1);
  spin();
  EXPECT_EQ(splash.page(), StartupSplash::Page::loading);
  timers->advance(1);
  spin();
  EXPECT_EQ(splash.page(), StartupSplash::Page::started);
  EXPECT_EQ(splash.application(), madeWidget);
  EXPECT_TRUE(madeWidget->isVisible());
  // The switch shows the widget built earlier instead of calling the factory again.
  EXPECT_EQ(made, 1);
}

// A build that yields nothing is only reported once the animation is over.
TEST(StartupSplash, AnApplicationThatCannotBeMadeFailsAfterTheAnimation) {
  MotionOn motion;
  auto timers = std::make_shared<FakeSplashTimers>();
  GatedStep init;
  StartupSplash splash(
      ThemeMode::dark,
      [&]() -> QCoro::Task<StartupOutcome> {
        (void)co_await init.run();
        // The initialisation itself reports no error. Only the factory fails, by returning null,
        // and the splash has to turn that into a failure with a sentence of its own.
        co_return StartupOutcome{std::nullopt, [](QWidget*) -> QWidget* { return nullptr; }};
      },
      timers);
  init.finish();
  spin();
  // The initialisation is over at time 0, yet the page stays on loading until the clock reaches
  // kAnimationMs.
  EXPECT_EQ(splash.page(), StartupSplash::Page::loading);
  timers->advance(StartupSplash::kAnimationMs);
  spin();
  EXPECT_EQ(splash.page(), StartupSplash::Page::failed);
  EXPECT_EQ(splash.errorDetail(), QStringLiteral("The application could not be made."));
}

// The fake clock is never advanced here: with animations off, the end of the initialisation alone
// must bring the application up.
TEST(StartupSplash, WithAnimationsOffItWaitsOnlyForTheInitialisation) {
  MotionPolicy::overrideForTests(false);
  auto timers = std::make_shared<FakeSplashTimers>();
  GatedStep init;
  StartupSplash splash(
      ThemeMode::light,
      [&init]() -> QCoro::Task<StartupOutcome> {
        (void)co_await init.run();
        co_return StartupOutcome{std::nullopt, makeLabel};
      },
      timers);
  // With no animation to wait for, it counts as finished from the start and the loading line shows
  // at once.
  EXPECT_TRUE(splash.animationFinished());
  EXPECT_TRUE(splash.loadingLineVisible());
  init.finish();
  spin();
  EXPECT_EQ(splash.page(), StartupSplash::Page::started);
  MotionPolicy::overrideForTests(std::nullopt);
}

// The system mode gets the dark look as well, as the splash is asked here without any desktop
// preference.
TEST(StartupSplash, OnlyTheLightModeGivesTheLightLook) {
  for (auto [mode, light] : {std::pair{ThemeMode::light, true}, {ThemeMode::dark, false}, {ThemeMode::system, false}}) {
    StartupSplash splash(
        mode, []() -> QCoro::Task<StartupOutcome> { co_return StartupOutcome{}; },
        std::make_shared<FakeSplashTimers>());
    EXPECT_EQ(splash.isLight(), light) << themeModeName(mode).toStdString();
  }
}

// ---- Start-up failures ----

QCoro::Task<Status> settled(Status status) { co_return status; }

// Each case settles both steps at once with a fixed status. When both fail, the engine's sentence
// is the one shown and the catalogue's is left out.
TEST(StartupFailure, EngineOrCatalogueFailingGivesOneErrorPageAfterTheAnimationWithTheSentence) {
  MotionOn motion;
  struct Case {
    const char* name;
    Status engine;
    Status catalogue;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"engine", fail("Bad state: Failed to open the engine library: /x/libcarvolane_engine.so"), ok_status(),
       "Bad state: Failed to open the engine library: /x/libcarvolane_engine.so"},
      {"catalogue", ok_status(), fail("Unknown tool catalog version"), "Unknown tool catalog version"},
      {"both", fail("engine gone"), fail("Duplicate tool IDs"), "engine gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto timers = std::make_shared<FakeSplashTimers>();
    StartupServices services;
    // The status goes by value into settled(), so the coroutine owns its copy and does not depend
    // on this closure.
    services.initEngine = [s = c.engine] { return settled(s); };
    services.loadCatalog = [s = c.catalogue] { return settled(s); };
    services.initCloud = [] { return ok_status(); };
    ::testing::internal::CaptureStderr();
    // The capture of stderr is already running here, because steps that are settled beforehand may
    // fail while the splash is still being made.
    StartupSplash splash(
        ThemeMode::dark,
        [services]() -> QCoro::Task<StartupOutcome> {
          const Status s = co_await initializeApp(services);
          StartupOutcome outcome;
          if (!s) outcome.error = s.error();
          else outcome.makeApplication = makeLabel;
          co_return outcome;
        },
        timers);
    spin();
    timers->advance(StartupSplash::kAnimationMs - 1);
    spin();
    EXPECT_EQ(splash.page(), StartupSplash::Page::loading) << "a failure waits for the animation";
    timers->advance(1);
    spin();
    // Ends the capture before the first fatal assertion, so leaving the test early cannot leave
    // stderr redirected for later tests.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(splash.page(), StartupSplash::Page::failed);
    EXPECT_EQ(splash.errorDetail().toStdString(), c.shown);
    auto* message = splash.findChild<QLabel*>(QStringLiteral("startupErrorMessage"));
    ASSERT_NE(message, nullptr);
    // The message is the same for every failure; the sentence that differs goes to the detail
    // label.
    EXPECT_EQ(message->text(), "Carvolane could not start. Please restart the app.");
    auto* detail = splash.findChild<QLabel*>(QStringLiteral("startupErrorDetail"));
    ASSERT_NE(detail, nullptr);
    // Selectable with the mouse, so that a user can copy the sentence.
    EXPECT_TRUE(detail->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(splash.findChildren<QLabel*>(QStringLiteral("startupErrorMessage")).size(), 1);
    EXPECT_NE(said.find("Carvolane could not start: " + c.shown + "\n"), std::string::npos) << said;
  }
}

// Two gates hold the steps open, so both must have started while neither is finished. Steps run
// one after the other would leave the second gate untouched at that point.
TEST(StartupSequence, EngineAndCatalogueRunSideBySideAndACloudFailureOnlyCostsNotifications) {
  for (bool cloudWorks : {true, false}) {
    SCOPED_TRACE(cloudWorks ? "cloud works" : "cloud fails");
    GatedStep engine, catalogue;
    bool notificationsStarted = false;
    QStringList lines;
    StartupServices services;
    services.initEngine = [&] { return engine.run(); };
    services.loadCatalog = [&] { return catalogue.run(); };
    services.initCloud = [cloudWorks] { return cloudWorks ? ok_status() : Status(fail("no application options")); };
    services.startNotifications = [&] { notificationsStarted = true; };
    services.log = [&](const QString& line) { lines << line; };
    std::optional<Status> result;
    // The callback fills the result only when the whole sequence is over, so an empty optional
    // means that it is still waiting.
    QCoro::connect(initializeApp(services), qApp, [&](const Status& s) { result = s; });
    spin();
    EXPECT_TRUE(engine.started);
    EXPECT_TRUE(catalogue.started) << "the catalogue does not wait for the engine";
    catalogue.finish();
    spin();
    // The catalogue alone is not enough: the sequence has to wait for the engine too.
    EXPECT_FALSE(result.has_value());
    engine.finish();
    spin();
    ASSERT_TRUE(result.has_value());
    // The result is good in both rounds. A failing cloud service costs the notifications and
    // leaves one log line, but does not stop the start.
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(notificationsStarted, cloudWorks);
    if (cloudWorks) {
      EXPECT_TRUE(lines.isEmpty());
    } else {
      EXPECT_EQ(lines, QStringList{"Firebase initialization failed: no application options"});
    }
  }
}

// ---- Theme mode ----

TEST(ThemeMode, ParsingIsExactAndCaseSensitive) {
  // No trimming and no folding of case: "Dark" and " dark" are refused just like an unknown word,
  // an empty string or no value at all.
  const std::vector<std::pair<std::optional<QString>, std::optional<ThemeMode>>> cases = {
      {QStringLiteral("system"), ThemeMode::system},
      {QStringLiteral("light"), ThemeMode::light},
      {QStringLiteral("dark"), ThemeMode::dark},
      {QStringLiteral("Dark"), std::nullopt},
      {QStringLiteral("auto"), std::nullopt},
      {QStringLiteral(" dark"), std::nullopt},
      {QString(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, mode] : cases) EXPECT_EQ(parseThemeMode(text), mode) << text.value_or("<none>").toStdString();
}

// A settings file of its own for each case, deleted along with the directory when the object goes.
// The factory holds a copy of the path and opens a fresh QSettings at each call, so what it reads
// does not come from an object kept by the test.
struct TempStore {
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }
  ThemeViewModel::StoreFactory factory() const {
    return [p = path()] { return std::make_unique<QSettings>(p, QSettings::IniFormat); };
  }
};

// Anything the parser refuses, a number or a missing key ends on the system mode, so a damaged
// settings file still gives a usable theme.
TEST(ThemeMode, PersistedModeFallsBackToSystem) {
  const std::vector<std::pair<std::optional<QVariant>, ThemeMode>> cases = {
      {QVariant(QStringLiteral("light")), ThemeMode::light},
      {QVariant(QStringLiteral("dark")), ThemeMode::dark},
      {QVariant(QStringLiteral("Dark")), ThemeMode::system},
      {QVariant(QStringLiteral("auto")), ThemeMode::system},
      {QVariant(7), ThemeMode::system},
      {std::nullopt, ThemeMode::system},
  };
  for (const auto& [stored, expected] : cases) {
    TempStore store;
    // The temporary QSettings is destroyed at the end of the statement, which writes its changes
    // out before the mode is loaded.
    if (stored) QSettings(store.path(), QSettings::IniFormat).setValue(kThemeModeKey, *stored);
    EXPECT_EQ(ThemeViewModel::loadPersistedMode(store.factory(), [](const QString&) {}), expected);
  }
}

TEST(ThemeMode, SetModeNotifiesBeforeWritingAndTheSameModeWritesNothing) {
  TempStore store;
  ThemeViewModel theme(ThemeMode::dark, store.factory(), [](const QString&) {});
  int notified = 0;
  QVariant storedWhenNotified;
  // The store is read inside the signal, through a settings object of its own, to catch its state
  // at the moment of notification. An invalid value there shows that the key had not been written
  // yet.
  QObject::connect(&theme, &ThemeViewModel::changed, [&] {
    ++notified;
    storedWhenNotified = QSettings(store.path(), QSettings::IniFormat).value(kThemeModeKey);
  });
  // The model already has this mode, so there must be neither a signal nor a key in the store.
  theme.setMode(ThemeMode::dark);
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(QSettings(store.path(), QSettings::IniFormat).contains(kThemeModeKey));
  theme.setMode(ThemeMode::light);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(storedWhenNotified.isValid()) << "the screen changes before the write";
  EXPECT_EQ(QSettings(store.path(), QSettings::IniFormat).value(kThemeModeKey).toString(), "light");
  // Loading it again shows that the text written is one the parser accepts, which closes the round
  // trip.
  EXPECT_EQ(ThemeViewModel::loadPersistedMode(store.factory()), ThemeMode::light);
}

TEST(ThemeMode, SystemFollowsTheDesktopAndIsLightWhenNothingAnswers) {
  // These are the desktop portal's colour scheme values: 1 prefers dark, 2 prefers light and 0
  // states no preference. Zero is therefore treated like no answer, not like light.
  EXPECT_EQ(prefersDarkFromColorScheme(1u), std::optional<bool>(true));
  EXPECT_EQ(prefersDarkFromColorScheme(2u), std::optional<bool>(false));
  EXPECT_EQ(prefersDarkFromColorScheme(0u), std::nullopt);
  EXPECT_EQ(prefersDarkFromColorScheme(std::nullopt), std::nullopt);
  // The desktop's preference counts only in system mode, where no preference means light. The
  // explicit modes below win over a preference that says the opposite.
  EXPECT_FALSE(isDarkMode(ThemeMode::system, std::nullopt));
  EXPECT_TRUE(isDarkMode(ThemeMode::system, true));
  EXPECT_TRUE(isDarkMode(ThemeMode::dark, false));
  EXPECT_FALSE(isDarkMode(ThemeMode::light, true));
  // No bus at all: the refresh settles on no preference instead of waiting.
  DesktopColorScheme scheme(QDBusConnection(QStringLiteral("carvolane-test-no-bus")));
  // The scheme is passed as a parameter rather than captured, so the coroutine's own frame holds
  // the reference.
  testing::wait([](DesktopColorScheme& s) -> QCoro::Task<bool> {
    co_await s.refresh(200);
    co_return true;
  }(scheme));
  EXPECT_EQ(scheme.prefersDark(), std::nullopt);
}

TEST(VersionInfo, CarriesTheProjectVersion) {
  // The expected version comes in as a macro from the build. The build number is only required not
  // to be empty.
  EXPECT_EQ(applicationVersion().version, QStringLiteral(CARVOLANE_TEST_PROJECT_VERSION));
  EXPECT_FALSE(applicationVersion().buildNumber.isEmpty());
}

// ---- Made on first use ----

struct Counted {
  // Writes its making and its end to a log shared with the other objects, which turns lifetimes
  // into an order the test can compare. The log is not owned and must outlive the object.
  explicit Counted(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {
    log_->push_back("made " + name_);
  }
  ~Counted() { log_->push_back("gone " + name_); }
  std::vector<std::string>* log_;
  std::string name_;
};
// A type of its own, so that two holders of different types can share the one log.
struct Machineish : Counted {
  using Counted::Counted;
};
struct Projectish : Counted {
  using Counted::Counted;
};
// Has no factory anywhere in the test, so its holder must answer null.
struct NeverProvided {};

TEST(MadeOnFirstUse, WaitsForItsFirstUseAndMakesOneForTheRun) {
  // Declared outside the block, because the destructors still write to it when the holders go at
  // the closing brace.
  std::vector<std::string> log;
  {
    MadeOnFirstUse<Projectish> projects([&] { return std::make_unique<Projectish>(&log, "projects"); });
    MadeOnFirstUse<Machineish> machine([&] { return std::make_unique<Machineish>(&log, "machine"); });
    MadeOnFirstUse<NeverProvided> never;
    EXPECT_EQ(never.get(), nullptr);
    EXPECT_FALSE(machine.isMade());
    EXPECT_TRUE(log.empty()) << "nothing is made before it is used";
    // Used in the order projects, then machine. The log and madeAt() must follow this order of
    // first use.
    Projectish* madeProjects = projects.get();
    Machineish* madeMachine = machine.get();
    EXPECT_EQ(machine.get(), madeMachine) << "one instance for the run";
    EXPECT_EQ(projects.get(), madeProjects);
    EXPECT_GT(machine.madeAt(), projects.madeAt());
    // Destroys the machine object right here, while the projects object stays until its holder
    // leaves the block. That gives the last two entries of the log.
    machine.reset();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"made projects", "made machine", "gone machine", "gone projects"}));
}

// ---- Routes ----

TEST(RouteTable, ResolvesNamesKindsRedirectsAndStudioKinds) {
  struct Case {
    const char* location;
    const char* name;
    const char* finalLocation;
    PageKind kind;
    std::optional<StudioItemKind> studio;
  };
  // The mode is matched exactly, so "Pattern" still opens the shapes page but gives no studio
  // kind. The relief mode is a redirect: name and location become those of /relief and the query
  // is gone. An unknown path keeps its own location under the name not_found, so that the page can
  // name it.
  const std::vector<Case> cases = {
      {"/", "dashboard", "/", PageKind::standard, std::nullopt},
      {"/help", "help", "/help", PageKind::bottomSheet, std::nullopt},
      {"/download", "download", "/download", PageKind::bottomSheet, std::nullopt},
      {"/machine", "machine", "/machine", PageKind::standard, std::nullopt},
      {"/shapes?mode=pattern", "shapes", "/shapes?mode=pattern", PageKind::slideUp, StudioItemKind::geometricLattice},
      {"/shapes?mode=motifs", "shapes", "/shapes?mode=motifs", PageKind::slideUp, StudioItemKind::proceduralMotif},
      {"/shapes?mode=shape", "shapes", "/shapes?mode=shape", PageKind::slideUp, StudioItemKind::cncShape},
      {"/shapes?mode=Pattern", "shapes", "/shapes?mode=Pattern", PageKind::slideUp, std::nullopt},
      {"/shapes", "shapes", "/shapes", PageKind::slideUp, std::nullopt},
      {"/shapes?mode=relief", "relief", "/relief", PageKind::slideUp, std::nullopt},
      {"/404", "not_found", "/404", PageKind::standard, std::nullopt},
      {"/no/such/page", "not_found", "/no/such/page", PageKind::standard, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const RouteMatch match = resolveRoute(QString::fromLatin1(c.location));
    EXPECT_EQ(match.name.toStdString(), c.name);
    EXPECT_EQ(match.location.toStdString(), c.finalLocation);
    EXPECT_EQ(match.kind, c.kind);
    EXPECT_EQ(match.studioKind, c.studio);
  }
  // The output tells the two studio routes apart: relief makes a surface, shapes makes vectors.
  EXPECT_EQ(resolveRoute(QStringLiteral("/relief")).studioOutput, StudioOutput::surface);
  EXPECT_EQ(resolveRoute(QStringLiteral("/shapes")).studioOutput, StudioOutput::vector);
  EXPECT_EQ(resolveRoute(QStringLiteral("/help")).maxWidth, 980);
  EXPECT_EQ(resolveRoute(QStringLiteral("/download")).maxWidth, 760);
}

// A visible router of a given size with labels for pages. The studio factory notes what it was
// called with, which shows what the route handed over and not merely which page is open.
struct RouterFixture {
  RouterFixture(int width, int height) {
    // Switched off before the router is made and shown, so that pages change without a transition
    // to wait for.
    MotionPolicy::overrideForTests(false);
    RoutePages pages;
    pages.dashboard = [](Router&, QWidget* parent) { return new QLabel(QStringLiteral("dashboard"), parent); };
    pages.help = [](Router&, QWidget* parent) {
      auto* help = new QLabel(QStringLiteral("help"), parent);
      help->setMinimumHeight(5000);  // taller than any window: the sheet caps it
      return help;
    };
    // Captures this, so the fixture has to stay where it was built for as long as the router
    // lives.
    pages.studio = [this](Router&, StudioOutput output, std::optional<StudioItemKind> kind, QWidget* parent) {
      studioOutput = output;
      studioKind = kind;
      return new QLabel(QStringLiteral("studio"), parent);
    };
    router = std::make_unique<Router>(pages);
    router->resize(width, height);
    router->show();
  }
  ~RouterFixture() { MotionPolicy::overrideForTests(std::nullopt); }
  std::unique_ptr<Router> router;
  std::optional<StudioOutput> studioOutput;
  std::optional<StudioItemKind> studioKind;
};

TEST(Router, AnUnknownLocationNamesItsPathAndBackGoesToTheDashboard) {
  RouterFixture f(1000, 700);
  f.router->go(QStringLiteral("/no/such/page"));
  EXPECT_EQ(f.router->currentRouteName(), "not_found");
  auto* page = qobject_cast<NotFoundView*>(f.router->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->message()->text(), "The requested page \"/no/such/page\" does not exist.");
  // Without a path to name, the general sentence is used.
  EXPECT_EQ(notFoundMessage(QString()), "The page you're looking for doesn't exist.");
  QTest::mouseClick(page->backButton(), Qt::LeftButton);
  EXPECT_EQ(f.router->currentLocation(), "/");
  // Going back leaves the dashboard as the only page, so nothing remains to be popped.
  EXPECT_FALSE(f.router->canPop());
  // With nothing to pop, Back goes to the dashboard too.
  f.router->closePage();
  EXPECT_EQ(f.router->currentLocation(), "/");
}

TEST(Router, ShapesWithReliefEndsOnTheSurfaceStudio) {
  RouterFixture f(1000, 700);
  f.router->go(QStringLiteral("/shapes?mode=relief"));
  EXPECT_EQ(f.router->currentRouteName(), "relief");
  EXPECT_EQ(f.studioOutput, StudioOutput::surface);
  // The dashboard and the studio page on top of it. A redirect that left the shapes page in
  // between would give 3.
  EXPECT_EQ(f.router->depth(), 2);
  // Another child replaces it: the dashboard stays right underneath.
  f.router->go(QStringLiteral("/shapes?mode=Pattern"));
  EXPECT_EQ(f.router->depth(), 2);
  EXPECT_EQ(f.studioKind, std::nullopt);
  // A tap beside a studio page does nothing: it covers everything.
  QTest::mouseClick(f.router.get(), Qt::LeftButton, {}, QPoint(5, 5));
  spin();
  EXPECT_EQ(f.router->currentRouteName(), "shapes");
}

TEST(Router, TheHelpSheetIsCappedInWidthAndHeightAndATapBesideItClosesIt) {
  // A window of 700 is narrower than the sheet's limit, so the sheet takes its full width. At 1600
  // the limit of 980 applies and the sheet is centred, with its left edge at (1600 - 980) / 2 =
  // 310.
  for (auto [width, expected] : {std::pair{700, 700}, {1600, 980}}) {
    SCOPED_TRACE(width);
    RouterFixture f(width, 800);
    f.router->goNamed(QStringLiteral("help"));
    QWidget* sheet = f.router->currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), expected);
    EXPECT_EQ(sheet->x(), (width - expected) / 2);
    // The page asks for a height of 5000, but the sheet may take at most 85 percent of the window,
    // here 680 of 800.
    EXPECT_LE(sheet->height(), static_cast<int>(800 * 0.85));
    // QRect counts its bottom as the last row inside, so a sheet resting on the lower edge of an
    // 800 high window ends at 799.
    EXPECT_EQ(sheet->geometry().bottom(), 799);
    if (width == 1600) {
      // The point (10, 10) of the parent lies left of the sheet, which starts at 310. In the
      // narrow window the sheet spans the whole width, so the tap goes to the sheet itself and
      // pop() closes it instead.
      QTest::mouseClick(sheet->parentWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    } else {
      QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
      EXPECT_EQ(f.router->currentRouteName(), "help") << "a tap on the sheet stays there";
      f.router->pop();
    }
    EXPECT_EQ(f.router->currentRouteName(), "dashboard");
  }
}

// The splash and the error page drawn and checked; with
// CARVOLANE_SCREENSHOT_DIR set they are kept for a person to look at.
TEST(StartupSplash, Screenshots) {
  // The initialisation is never finished in this loop, so both pictures show the loading page,
  // even with the clock at the end of the animation.
  MotionOn motion;
  for (auto [mode, name] : {std::pair{ThemeMode::dark, "splash_dark"}, {ThemeMode::light, "splash_light"}}) {
    auto timers = std::make_shared<FakeSplashTimers>();
    GatedStep init;
    StartupSplash splash(
        mode,
        [&init]() -> QCoro::Task<StartupOutcome> {
          (void)co_await init.run();
          co_return StartupOutcome{};
        },
        timers);
    splash.resize(1280, 800);
    splash.show();
    // Waits in real time so that the window can be shown and painted. The fake clock does not move
    // meanwhile.
    QTest::qWait(1500);
    timers->advance(StartupSplash::kAnimationMs);
    spin();
    testing::expectScreenshot(splash, QLatin1String(name));
  }
  auto timers = std::make_shared<FakeSplashTimers>();
  StartupSplash failed(
      ThemeMode::dark,
      []() -> QCoro::Task<StartupOutcome> {
        // Fails at once with an error and no factory, but the error page still appears only when
        // the animation is over, hence the advance below.
        co_return StartupOutcome{
            std::string("Bad state: Failed to open the engine library: /opt/carvolane/libcarvolane_engine.so"), {}};
      },
      timers);
  failed.resize(1280, 800);
  failed.show();
  timers->advance(StartupSplash::kAnimationMs);
  spin();
  // Stops here if the page is not the error page, so a picture of another page is never taken
  // under that name.
  ASSERT_EQ(failed.page(), StartupSplash::Page::failed);
  testing::expectScreenshot(failed, QStringLiteral("startup_error"));
}

}  // namespace
}  // namespace carvolane::app
