// The whole application started on a display without OpenGL (the offscreen
// platform here; a remote desktop or a broken driver for users): it comes up,
// the dashboard draws its panels, and the preview area carries the notice
// instead of an OpenGL widget, which would take the window down.

#include <gtest/gtest.h>

#include "support/whole_application.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/dashboard/first_run_guide_overlay.hpp"
#include "widgets/render_gl/gl_support.hpp"

#include <QApplication>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QTest>

namespace carvolane::app {
namespace {

TEST(ApplicationStartWithoutOpenGl, TheDashboardComesUpWithTheNoticeInPlaceOfTheView) {
  if (render::gl::openGlAvailable()) GTEST_SKIP() << "this display offers OpenGL 3.3";
  testing::WholeApplication app;
  ASSERT_NO_FATAL_FAILURE(app.show({1280, 800}));
  QWidget& window = app.window;

  ASSERT_NO_FATAL_FAILURE(app.waitForDashboard());
  AppProviders* providers = app.providers;
  FirstRunGuideOverlay* guide = providers->dashboard()->guideCard();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guide->isVisible(); }, 20000)) << "the sample design starts the guide";
  // Several rounds of composing the window, as a running program has them.
  for (int i = 0; i < 5; ++i) {
    window.update();
    QTest::qWait(100);
  }

  EXPECT_TRUE(window.findChildren<QOpenGLWidget*>().isEmpty());
  auto* notice = window.findChild<QLabel*>(QStringLiteral("noOpenGlNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), render::gl::noOpenGlMessage());
  EXPECT_GT(notice->width(), 200) << "the notice fills the preview area";
  const QPixmap shot = window.grab();
  EXPECT_FALSE(shot.isNull());
  const QString out = qEnvironmentVariable("CARVOLANE_SCREENSHOT_DIR");
  if (!out.isEmpty()) shot.save(out + QStringLiteral("/start_without_opengl.png"));
}

}  // namespace
}  // namespace carvolane::app
