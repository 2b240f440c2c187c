// The inspectors and the status strip drawn and checked; with
// CARVOLANE_SCREENSHOT_DIR set they are kept for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QVBoxLayout>

#include "controllers/studio/studio_session_relief.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "inspector_fixture.hpp"
#include "widgets/studio/studio_inspector.hpp"
#include "widgets/studio/studio_status_messages.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app::inspector_tests {
namespace {

// Brings a studio session to a chosen state, draws the inspector or the status strip over it and
// hands the widget to a screenshot check. Each test drives its session first and builds the widget
// afterwards, so the picture shows a state already reached. The widgets take a bare pointer to the
// session, which is declared before them and so outlives them.
class InspectorScreenshots : public InspectorTest {
 protected:
  void SetUp() override { InspectorTest::SetUp(); }
  void shoot(QWidget& widget, const char* name, QSize size) {
    widget.resize(size);
    widget.show();
    settle();
    testing::expectScreenshot(widget, QString::fromLatin1(name));
  }
};

TEST_F(InspectorScreenshots, VectorInspector) {
  auto s = makeSession(StudioOutput::vector, false);
  s->select(*StudioCatalog::find("shape_mountingPlate"));
  builds.finishLast();
  s->setRepeated(true);
  // Four designs of 100 × 60 at scale 1 on a 300 × 300 canvas, made for the session's current item
  // and revision.
  builds.finishLast(StudioBuildOutcome(std::make_shared<VectorBuildResult>(
      "<svg/>", s->draft().itemId(), 300, 300, s->revision(), 100, 60, 1, 4, std::vector<json::Json>{})));
  StudioInspector inspector(s.get(), {.onPickFromLibrary = [] {}, .timers = timers});
  shoot(inspector, "studio_inspector_vector", {360, 1100});
}

TEST_F(InspectorScreenshots, ReliefInspectorWithAnImportedHeightmap) {
  auto s = makeSession(StudioOutput::surface, true);
  QFile png(fixturePath("heightmap_dome.png"));
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  ASSERT_TRUE(StudioSessionRelief(*s).importHeightmap(png.readAll().toStdString(), "heightmap_dome.png").ok());
  ASSERT_TRUE(StudioSessionRelief(*s).updateHeightmap("background_threshold", 0.02).ok());
  settle();
  StudioInspectorOptions o;
  o.timers = timers;
  StudioInspector inspector(s.get(), o);
  shoot(inspector, "studio_inspector_relief_heightmap", {360, 900});
}

TEST_F(InspectorScreenshots, StatusStripWithAnError) {
  auto store = std::make_shared<testing::FakeStore>();
  store->failing = true;
  auto s = makeSession(StudioOutput::vector, false, store);
  builds.finishLast();
  s->setRepeated(true);
  builds.finishLast(StudioBuildOutcome(StudioBuildError{"the engine stopped", false}));
  // Saving waits for kSaveDelay, so the clock has to pass it before the failing store refuses the
  // draft and the strip has a save error to show.
  clock->advance(StudioSession::kSaveDelay.count());
  settle();
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  layout->addWidget(new StudioStatusMessages(
      s.get(), [] {}, &host));
  // The stretch takes up the spare height of the host, so the strip is drawn at its own height at
  // the top.
  layout->addStretch(1);
  shoot(host, "studio_status_strip_error", {360, 200});
}

}  // namespace
}  // namespace carvolane::app::inspector_tests
