// Under Xvfb with CARVOLANE_SCREENSHOT_DIR set, the relief and the vector
// studio are saved at the three layout widths; without the variable the
// tests skip.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "studio_view_fixture.hpp"

namespace carvolane::app {
namespace {

TEST(StudioViewScreenshots, BothOutputsAtTheLayoutEdges) {
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set CARVOLANE_SCREENSHOT_DIR to write screenshots";
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  struct Shot {
    StudioOutput output;
    const char* name;
  };
  for (const Shot shot : {Shot{StudioOutput::surface, "relief"}, Shot{StudioOutput::vector, "vector"}}) {
    for (int width : {799, 800, 1200}) {
      testing::Screen s(shot.output, std::nullopt, width);
      testing::settle();
      const QImage image = s.view->grab().toImage();
      const QString file =
          QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("studio-%1-%2.png").arg(QLatin1String(shot.name)).arg(width));
      ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
  }
  // The compact sheet and the medium drawer with the library in them.
  for (int width : {799, 800}) {
    testing::Screen s(StudioOutput::vector, std::nullopt, width);
    s.view->openLibrary();
    testing::settle();
    const QString file = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("studio-library-%1.png").arg(width));
    ASSERT_TRUE(s.view->grab().toImage().save(file)) << file.toStdString();
  }
  qunsetenv("CARVOLANE_REDUCED_MOTION");
}

}  // namespace
}  // namespace carvolane::app
