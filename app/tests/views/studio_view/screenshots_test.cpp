// The relief and the vector studio drawn at the three layout widths and
// checked; with CARVOLANE_SCREENSHOT_DIR set the pictures are kept.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "../../support/screenshot_checks.hpp"
#include "studio_view_fixture.hpp"

namespace carvolane::app {
namespace {

TEST(StudioViewScreenshots, BothOutputsAtTheLayoutEdges) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  struct Shot {
    StudioOutput output;
    const char* name;
  };
  for (const Shot shot : {Shot{StudioOutput::surface, "relief"}, Shot{StudioOutput::vector, "vector"}}) {
    for (int width : {799, 800, 1200}) {
      testing::Screen s(shot.output, std::nullopt, width);
      testing::settle();
      carvolane::app::testing::expectScreenshot(
          *s.view, QStringLiteral("studio-%1-%2").arg(QLatin1String(shot.name)).arg(width));
    }
  }
  // The compact sheet and the medium drawer with the library in them.
  for (int width : {799, 800}) {
    testing::Screen s(StudioOutput::vector, std::nullopt, width);
    s.view->openLibrary();
    testing::settle();
    carvolane::app::testing::expectScreenshot(*s.view, QStringLiteral("studio-library-%1").arg(width));
  }
  qunsetenv("CARVOLANE_REDUCED_MOTION");
}

}  // namespace
}  // namespace carvolane::app
