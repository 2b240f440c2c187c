// The application's own routes open the studio over the root's document
// and drafts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "controllers/studio_session/session_fakes.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "shell/app_providers.hpp"
#include "shell/built_in_screens.hpp"
#include "shell/desktop_color_scheme.hpp"
#include "shell/router.hpp"
#include "support/engine_ready.hpp"
#include "views/studio_view.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"
#include "widgets/studio/studio_inspector.hpp"
#include "widgets/studio/studio_number_field.hpp"

namespace carvolane::app {
namespace {

// Finishes as soon as it runs. It takes the place of the coordinator's start-up step, so the root
// comes up without that work.
QCoro::Task<> nothingToInitialize(DashboardCoordinator&) { co_return; }

// Members are destroyed in reverse order, so the providers go before the directory that holds
// their settings files. Keep `dir` above `root`.
struct Root {
  QTemporaryDir dir;
  std::unique_ptr<AppProviders> root;

  Root() {
    // Qt's standard paths must switch to their test locations before the root is built, or
    // whatever asks for them on construction would get the user's own directories.
    QStandardPaths::setTestModeEnabled(true);
    MotionPolicy::overrideForTests(false);
    AppProviders::Parts p;
    // The built-in parts go in first because the assignments below replace some of them, and the
    // dashboard wrapper copies the factory that stands after this call.
    addBuiltInScreens(p);
    p.backend = std::make_shared<testing::FakeBackend>();
    p.initializeCoordinator = nothingToInitialize;
    // Nothing here opens a bus under this name, so the connection is unconnected and the desktop's
    // own colour scheme cannot sway the test.
    p.desktopScheme = std::make_shared<DesktopColorScheme>(QDBusConnection(QStringLiteral("carvolane-no-bus")));
    p.themeStore = [path = dir.filePath(QStringLiteral("theme.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    // Drafts another test left behind would choose the studio's items.
    p.studioStore = [path = dir.filePath(QStringLiteral("studio.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    // The path is captured by value, so the factory still works after this constructor returns.
    // Each call gives a new QSettings over the same file, and each Root has its own directory, so
    // no draft passes from one Root to the next.
    p.studioWorkspaceStore = [path = dir.filePath(QStringLiteral("workspace.ini"))] {
      return std::make_unique<QSettings>(path, QSettings::IniFormat);
    };
    // Screens that need a GL context stay out.
    p.dashboardSlots = [builtIn = p.dashboardSlots](AppContext& context) {
      // `builtIn` was copied before the assignment took effect, so this calls the former factory
      // and not the wrapper itself. The slots not cleared below stay as that factory made them.
      DashboardSlots screens = builtIn(context);
      screens.sidebar = nullptr;
      screens.simulationView = nullptr;
      screens.console = nullptr;
      return screens;
    };
    root = std::make_unique<AppProviders>(std::move(p));
    root->resize(1280, 800);
    root->show();
    testing::settle();
  }
  ~Root() { MotionPolicy::overrideForTests(std::nullopt); }

  // Null when the current page is not a studio, which is why the tests assert on the result before
  // using it.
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
    // Skipping with `continue` keeps the two shape routes checked on the offscreen platform, where
    // GTEST_SKIP would end the whole test.
    if (c.output == StudioOutput::surface && !gl) continue;
    Root r;
    r.root->router().go(QString::fromLatin1(c.location));
    testing::settle();
    StudioView* view = r.studio();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testing::settleUntil([&] { return !view->session().isInitializing(); }));
    EXPECT_EQ(view->session().output(), c.output);
    EXPECT_EQ(view->session().item().kind(), c.kind);
    // The screen's repeat is sized to the root's document.
    const Material& stock = r.root->coordinator()->document().settings().material;
    // `defaultRepeat()` returns a callable; the second pair of parentheses calls it.
    EXPECT_EQ(view->session().defaultRepeat()().width, stock.width);

    view->findChild<QToolButton*>(QStringLiteral("studioClose"))->click();
    // Closing takes some turns of the event loop. Depth 1 leaves a single page on the router, and
    // the next line checks that it is the dashboard.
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
  // Marks the width field as holding an unfinished entry. The mark stays under this key until the
  // same key is passed with false.
  view->session().markInput("shape.width", true);
  r.root->router().pop();
  testing::settle();
  // Depth 2 is the dashboard with the studio over it, so the pop was refused.
  EXPECT_EQ(r.root->router().depth(), 2) << "an unfinished input keeps the studio";
  EXPECT_EQ(view->noticeText(), QStringLiteral("Finish the current input or use Undo/Reset before closing."));

  view->session().markInput("shape.width", false);
  view->session().updateShape("width", 140);
  // Now that no input is pending, leaving by a route change must pass the guard as well. The width
  // of 140 is there to be looked for in the saved workspace text.
  r.root->router().go(QStringLiteral("/"));
  ASSERT_TRUE(testing::settleUntil([&] { return r.root->router().depth() == 1; }));
  StudioController* drafts = &r.root->context().studio();
  ASSERT_NE(drafts, nullptr);
  ASSERT_TRUE(drafts->workspace().has_value());
  EXPECT_NE(drafts->workspace()->find("140"), std::string::npos) << *drafts->workspace();
}

}  // namespace
}  // namespace carvolane::app
