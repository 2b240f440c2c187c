// The ready drawing of project notices: where it sits, how wide, its
// colours, and that it goes away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "widgets/projects/project_colors.hpp"
#include "widgets/projects/project_notice_overlay.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

TEST(NoticeOverlay, ShowsOverTheWindowAndGoesAway) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  QWidget window;
  window.resize(900, 600);
  auto* view = new QWidget(&window);
  window.show();
  ProjectNoticeOverlay overlay;
  overlay.showNotice(view, ProjectNotice{"Project saved: sign.carvolane", false, 400, 60});
  QLabel* label = overlay.current();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->parentWidget(), &window);
  EXPECT_EQ(label->width(), 400);
  EXPECT_EQ(label->x(), 250);
  EXPECT_LE(label->geometry().bottom(), 600 - 24);
  EXPECT_EQ(label->graphicsEffect(), nullptr);  // reduced motion: no fade

  // A newer notice replaces it, as wide as it asks.
  overlay.showNotice(view, ProjectNotice{"Document exceeds maximum allowed size (50 MB).", true, 450, 60});
  ASSERT_TRUE(overlay.current());
  EXPECT_EQ(overlay.current()->width(), 450);
  EXPECT_TRUE(overlay.current()->styleSheet().contains(project_colors::noticeColors(false, true).background.name()));
  // It goes after its 60 ms; a loaded machine may run the timer late.
  EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.current() == nullptr; }, 5000));

  overlay.showNotice(nullptr, ProjectNotice{"nobody sees this"});
  EXPECT_FALSE(overlay.current());
  qunsetenv("CARVOLANE_REDUCED_MOTION");
}

TEST(NoticeOverlay, NarrowWindowsNarrowTheNotice) {
  QWidget window;
  window.resize(300, 200);
  window.show();
  ProjectNoticeOverlay overlay;
  overlay.showNotice(&window, ProjectNotice{"New project created.", false, 400, 4000});
  ASSERT_TRUE(overlay.current());
  EXPECT_EQ(overlay.current()->width(), 300 - 48);
  EXPECT_GE(overlay.current()->x(), 0);
}

// The notices, light and dark, drawn and checked; with CARVOLANE_SCREENSHOT_DIR
// set they are kept as pictures for a person to look at.
TEST(NoticeOverlay, Screenshots) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  for (bool dark : {false, true}) {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, dark ? QColor(0xFF1C1B1F) : QColor(0xFFF4EFF4));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(900, 260);
    window.show();
    ProjectNoticeOverlay saved;
    saved.showNotice(&window, ProjectNotice{"Project saved: Shop sign.carvolane", false, 400, 4000});
    saved.current()->move(saved.current()->x(), 40);
    ProjectNoticeOverlay failed;
    failed.showNotice(&window,
                      ProjectNotice{"Failed to save project: Material thickness must be positive.", true, 450, 4000});
    QTest::qWait(50);
    testing::expectScreenshot(window,
                              dark ? QStringLiteral("project_notices_dark") : QStringLiteral("project_notices_light"));
  }
  qunsetenv("CARVOLANE_REDUCED_MOTION");
}

}  // namespace
}  // namespace carvolane::app
