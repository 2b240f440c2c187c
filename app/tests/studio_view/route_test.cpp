// The application's own routes open the studio over the root's document
// and drafts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include "controllers/dashboard_coordinator.hpp"
#include "support/engine_ready.hpp"
#include "pipeline/fake_pipeline.hpp"
#include "shell/app_providers.hpp"
#include "shell/built_in_screens.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/motion_policy.hpp"
#include "shell/router.hpp"
#include "studio_session/session_fakes.hpp"
#include "studio/studio_catalog.hpp"
#include "studio/studio_controller.hpp"
#include "studio/widgets/studio_inspector.hpp"
#include "studio/widgets/studio_number_field.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "views/studio_view.hpp"

namespace carvolane::app {
namespace {

// A coordinator start-up that ends at once, so the tests need not wait for any loading there.
QCoro::Task<> nothingToInitialize(DashboardCoordinator&) { co_return; }

// Holds the application's root for one test. The destructor's body runs before the members go, so
// the motion override is lifted while the root still exists; the temporary directory goes last.
struct Root {
  QTemporaryDir dir;
  std::unique_ptr<AppProviders> root;

  Root() {
    // This and the motion override act on the whole process and not on one root, so they are set
    // before the root is built.
    QStandardPaths::setTestModeEnabled(true);
    MotionPolicy::overrideForTests(false);
    AppProviders::Parts p;
    addBuiltInScreens(p);
    p.backend = std::make_shared<testing::FakeBackend>();
    p.initializeCoordinator = nothingToInitialize;
    // An unconnected bus: no connection is opened under this name, so no desktop setting reaches
    // the theme.
    p.desktopScheme = std::make_shared<DesktopColorScheme>(QDBusConnection(QStringLiteral("carvolane-no-bus")));
    p.themeStore = [path = dir.filePath(QStringLiteral("theme.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    // Screens that need a GL context stay out.
    p.slotFactories.sidebar = nullptr;
    // These assignments must stay after addBuiltInScreens, which could otherwise set the slots
    // again.
    p.slotFactories.simulationView = nullptr;
    p.slotFactories.console = nullptr;
    root = std::make_unique<AppProviders>(std::move(p));
    root->resize(1280, 800);
    root->show();
    testing::settle();
  }
  ~Root() { MotionPolicy::overrideForTests(std::nullopt); }

  // The cast gives null for any other page, so a route that did not open the studio shows up as a
  // failed assertion.
  StudioView* studio() const { return qobject_cast<StudioView*>(root->router().currentPage()); }
};

TEST(StudioRoutes, OpenTheStudioForTheirOutputAndCloseBackToTheDashboard) {
  testing::ensureEngine();
  struct Case {
    const char* location;
    StudioOutput output;
    std::optional<StudioItemKind> kind;  // of the selected item
  };
  const Case cases[] = {
      {"/shapes?mode=motifs", StudioOutput::vector, StudioItemKind::proceduralMotif},
      {"/shapes?mode=pattern", StudioOutput::vector, StudioItemKind::geometricLattice},
      {"/relief", StudioOutput::surface, StudioItemKind::relief},
  };
  // A built relief shows in a GL widget, which the offscreen platform
  // cannot draw: there the relief route is left to a run under Xvfb.
  const bool gl = QGuiApplication::platformName() != QStringLiteral("offscreen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // Leaves out this one case; the others still run and the test can pass without it.
    if (c.output == StudioOutput::surface && !gl) continue;
    Root r;
    r.root->router().go(QString::fromLatin1(c.location));
    testing::settle();
    StudioView* view = r.studio();
    ASSERT_NE(view, nullptr);
    // The session starts asynchronously, so its output and item are read once that has ended.
    ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isInitializing(); }));
    EXPECT_EQ(view->session().output(), c.output);
    EXPECT_EQ(view->session().item().kind(), c.kind);
    // The screen's repeat is sized to the root's document.
    const Material& stock = r.root->coordinator()->document().settings().material;
    EXPECT_EQ(view->session().defaultRepeat()().width, stock.width);

    view->findChild<QToolButton*>(QStringLiteral("studioClose"))->click();
    ASSERT_TRUE(testing::settleUntil([&] { return r.root->router().depth() == 1; }));
    EXPECT_EQ(r.root->router().currentRouteName(), QStringLiteral("dashboard"));
  }
}

// The router's own way back (a notification's link, a page popping) asks
// the studio first: the drafts are saved through its close guard before the
// screen goes.
TEST(StudioRoutes, TheRoutersBackRunsTheStudiosCloseGuard) {
  testing::ensureEngine();
  Root r;
  r.root->router().go(QStringLiteral("/shapes"));
  testing::settle();
  StudioView* view = r.studio();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isInitializing(); }));
  // Stands in for a field the user has begun to edit. It blocks closing until line-for-line the
  // same key is passed with false.
  view->session().markInput("shape.width", true);
  r.root->router().pop();
  testing::settle();
  EXPECT_EQ(r.root->router().depth(), 2) << "an unfinished input keeps the studio";
  EXPECT_EQ(view->noticeText(), QStringLiteral("Finish the current input or use Undo/Reset before closing."));

  view->session().markInput("shape.width", false);
  // The changed width gives the guard a draft to save; its digits are then looked for in the
  // workspace text.
  view->session().updateShape("width", 140);
  r.root->router().go(QStringLiteral("/"));
  ASSERT_TRUE(testing::settleUntil([&] { return r.root->router().depth() == 1; }));
  StudioController* drafts = r.root->wiring().get<StudioController>();
  ASSERT_NE(drafts, nullptr);
  ASSERT_TRUE(drafts->workspace().has_value());
  EXPECT_NE(drafts->workspace()->find("140"), std::string::npos);
}

// The two faults a new user met, replayed on the application's root as the
// program shows it, through real clicks and keys, with screenshots (under
// Xvfb with CARVOLANE_SCREENSHOT_DIR set; skipped otherwise): a repeated
// polygon's "Repeat Mode" and "Design sizing" picked from their menus, and
// "60" typed into the outside diameter.
TEST(StudioRoutes, ReplayOfTheDropdownAndTypingFaultsOnTheRoot) {
  // qgetenv gives an empty array for an unset variable, so unset and empty both skip the test.
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set CARVOLANE_SCREENSHOT_DIR to write the replay's screenshots";
  testing::ensureEngine();
  Root r;
  // Xvfb has no window manager to activate the window: Qt is told instead.
  r.root->activateWindow();
  // Without an active window Qt has no focus widget, and the key events below are sent to whatever
  // QApplication::focusWidget() returns.
  QApplication::setActiveWindow(r.root.get());
  (void)QTest::qWaitForWindowActive(r.root.get(), 1000);
  r.root->router().go(QStringLiteral("/shapes"));
  testing::settle();
  StudioView* view = r.studio();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isInitializing(); }));
  view->session().select(*StudioCatalog::find("shape_polygon"));
  ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isBuilding(); }));
  // Settles first so that pending layout and painting are in the picture. save() returns false
  // when the file cannot be written, for instance when the directory does not exist.
  const auto shoot = [&](const char* name) {
    testing::settle();
    const QString file = QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name));
    EXPECT_TRUE(r.root->grab().toImage().save(file)) << file.toStdString();
  };
  // Looked up on each use, since a pointer kept from before a rebuild could be left dangling.
  const auto inspector = [&] { return view->findChild<StudioInspector*>(); };
  // Hidden buttons with the same text are passed over, as a user could not click them. Null when
  // none is visible.
  const auto button = [&](const QString& text) -> QPushButton* {
    for (QPushButton* b : inspector()->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) return b;
    return nullptr;
  };
  ASSERT_NE(button(QStringLiteral("Repeat")), nullptr);
  QTest::mouseClick(button(QStringLiteral("Repeat")), Qt::LeftButton);
  // The click takes effect through the event loop, and the menus used next belong to a repeated
  // design.
  ASSERT_TRUE(testing::settleUntil([&] { return view->session().draft().repeated(); }));
  // A failed ASSERT in here leaves the lambda, not the test, so the checks after each call are
  // what show whether the choice was made.
  const auto pick = [&](const QString& prefix, const QString& label) {
    inputs::AdaptiveDropdown* box = nullptr;
    // The search goes by the start of the object name and has no break, so the last visible match
    // is used.
    for (auto* d : inspector()->findChildren<inputs::AdaptiveDropdown*>())
      if (d->objectName().startsWith(prefix) && d->isVisible()) box = d;
    ASSERT_NE(box, nullptr) << prefix.toStdString();
    QTest::mouseClick(box->box(), Qt::LeftButton);
    testing::settle();
    QAbstractItemView* menu = box->box()->view();
    ASSERT_TRUE(menu->isVisible());
    // findText gives -1 for a label that is not in the list, which the next check catches before
    // the row is used.
    const int row = box->box()->findText(label);
    ASSERT_GE(row, 0) << label.toStdString();
    // visualRect is in the viewport's coordinates, so the click must go to the viewport and not to
    // the view around it.
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualRect(menu->model()->index(row, 0)).center());
    testing::settle();
  };
  pick(QStringLiteral("mode:"), QStringLiteral("Brick offset"));
  EXPECT_EQ(view->session().draft().repeat().mode, RepeatPatternMode::brick);
  pick(QStringLiteral("sizing:"), QStringLiteral("Fit to cell"));
  EXPECT_EQ(view->session().draft().repeat().sizing, StudioSizing::fitToCell);
  // Both choices change the design, so the build has to end before the picture is taken.
  ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isBuilding(); }));
  shoot("studio-dropdown-replay.png");

  StudioNumberField* diameter = inspector()->field(QStringLiteral("diameter"));
  ASSERT_NE(diameter, nullptr);
  QTest::mouseClick(diameter->lineEdit(), Qt::LeftButton);
  testing::settle();
  // Selects the old number so that the first digit replaces it instead of joining it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  // Keys go to the widget that has the focus, not to `diameter`, as a user's typing would. The
  // pointer is not used again after the panel may have been rebuilt.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6"));
  // Longer than the typing pause: the "6" applies and the panel rebuilds.
  QTest::qWait(StudioNumberFieldState::kTypingPauseMs + 400);
  // The second digit shows whether focus and caret came through the rebuild. If the field had lost
  // the focus the text would stay "6", and if its text had been selected again it would read "0".
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0"));
  testing::settle();
  // Finds the field anew and checks the text shown, before Return has entered it.
  EXPECT_EQ(inspector()->field(QStringLiteral("diameter"))->lineEdit()->text(), QStringLiteral("60"));
  shoot("studio-typing-replay-typed.png");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isBuilding(); }));
  // Reads the number from the draft itself, so the value has gone past the field and into the
  // shape's parameters.
  EXPECT_EQ(view->session().draft().source().shape()->parameters.toJson().at("diameter").get<double>(), 60);
  shoot("studio-typing-replay-entered.png");
}

}  // namespace
}  // namespace carvolane::app
