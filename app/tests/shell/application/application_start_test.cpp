// The whole application as the program starts it, with the real engine
// library and tool catalogue: the splash, then the dashboard frame with the
// first-run guide on its first step. Needs a display for the simulation
// view's OpenGL (run under xvfb-run); skipped without one.

#include <gtest/gtest.h>

#include "shell/startup_splash.hpp"
#include "support/whole_application.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/dashboard/first_run_guide_overlay.hpp"

#include <QApplication>
#include <QLabel>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QTest>

namespace carvolane::app {
namespace {

// Counts the native surfaces a window loses: each one is the window gone
// from the screen until a new one is made and painted.
class SurfaceLosses : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PlatformSurface && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                                                        QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
      ++count;
    }
    return QObject::eventFilter(watched, event);
  }
};

TEST(ApplicationStart, TheSplashGivesWayToTheDashboardWithTheGuideOnItsFirstStep) {
  if (QGuiApplication::platformName() != "xcb") {
    GTEST_SKIP() << "no display for OpenGL (platform " << QGuiApplication::platformName().toStdString()
                 << "); run under xvfb-run";
  }
  // The guide shows only while its flag is unset: preferences of our own.
  testing::WholeApplication app;
  ASSERT_NO_FATAL_FAILURE(app.show({1280, 800}));
  ApplicationRoot* root = app.root.get();
  QWidget& window = app.window;
  EXPECT_NE(root->findChild<StartupSplash*>(), nullptr) << "the splash comes first";
  // The dashboard's OpenGL view arrives in a window already on the screen;
  // the window must keep its native surface through that.
  const QPointer<QWindow> shownWindow = window.windowHandle();
  const WId shownId = window.winId();
  SurfaceLosses losses;
  shownWindow->installEventFilter(&losses);
  const QString out = qEnvironmentVariable("CARVOLANE_SCREENSHOT_DIR");
  if (!out.isEmpty()) root->grab().save(out + QStringLiteral("/start_splash.png"));

  // The splash counts as ended after 5 s at most; the engine opens meanwhile.
  ASSERT_NO_FATAL_FAILURE(app.waitForDashboard());
  AppProviders* providers = app.providers;
  FirstRunGuideOverlay* guide = providers->dashboard()->guideCard();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guide->isVisible(); }, 20000)) << "the sample design starts the guide";
  EXPECT_EQ(guide->counter()->text(), "1 of 5");
  EXPECT_EQ(losses.count, 0) << "the window was taken off the screen between the splash and the dashboard";
  EXPECT_EQ(window.windowHandle(), shownWindow.data());
  EXPECT_EQ(window.winId(), shownId);
  EXPECT_FALSE(providers->dashboard()->isCompact());
  if (!out.isEmpty()) {
    QTest::qWait(300);
    root->grab().save(out + QStringLiteral("/start_dashboard.png"));
  }
}

}  // namespace
}  // namespace carvolane::app
