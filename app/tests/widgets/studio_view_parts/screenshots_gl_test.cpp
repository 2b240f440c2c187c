// Under Xvfb with CARVOLANE_SCREENSHOT_DIR set: the library with thumbnails
// the real builder made (vector shapes, relief textures from the engine),
// and the viewport with a vector design and with a relief, in the light and
// the dark theme. Without the variable, or without a display, they skip.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "../../support/qcoro_wait.hpp"
#include "../studio/fake_studio_timers.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "widgets/studio/studio_library.hpp"
#include "widgets/studio/studio_thumbnails.hpp"
#include "widgets/studio/studio_viewport.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

// Renders the studio library and viewport and hands them to a screenshot comparison, once per
// theme, with thumbnails and designs built by the real engine. The fixture's bool parameter
// chooses both the application palette and the suffix of the picture's name. SetUp needs an xcb
// display and a ready engine before it swaps the palette, which TearDown puts back. shootLibrary()
// waits for thumbnails to settle, while build() turns a catalogue id into a result for the
// viewport tests. A last test stands outside the fixture and checks a relief thumbnail's state,
// reuse and pixels.
QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1E, 0x20, 0x24));
  p.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
  p.setColor(QPalette::Base, QColor(0x26, 0x29, 0x2E));
  p.setColor(QPalette::Text, QColor(0xE6, 0xE8, 0xEB));
  p.setColor(QPalette::Button, QColor(0x2C, 0x2F, 0x35));
  p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE8, 0xEB));
  p.setColor(QPalette::Highlight, QColor(0x90, 0xCA, 0xF9));
  return p;
}

// Polls through QTest::qWait, which runs the event loop, so work that finishes there can make
// progress. The condition is asked before the clock, so one that is already true costs no wait,
// and one that turns true during the last 20 ms nap still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

class ViewPartsScreenshots : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no display for OpenGL";
    // The engine is one instance for the whole process, so a later case finds it ready and skips
    // this. The library's location is set before init() runs.
    if (!EngineLib::instance().isInitialized()) {
      EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
      // waitFor runs an event loop until the task is done, which keeps SetUp synchronous.
      const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
      ASSERT_TRUE(ready.ok()) << ready.text();
    }
    qputenv("CARVOLANE_REDUCED_MOTION", "1");
    // Saved before the next line replaces it; the other way round TearDown would restore the
    // test's own palette.
    saved_ = QApplication::palette();
    QApplication::setPalette(GetParam() ? darkPalette() : QApplication::style()->standardPalette());
  }
  void TearDown() override {
    QApplication::setPalette(saved_);
    qunsetenv("CARVOLANE_REDUCED_MOTION");
  }
  // The theme suffix keeps the two runs of one test apart: "studio-library-vector" becomes
  // "studio-library-vector-light" or "studio-library-vector-dark".
  void save(QWidget& widget, const char* name) {
    carvolane::app::testing::expectScreenshot(
        widget, QStringLiteral("%1-%2").arg(QLatin1String(name),
                                            GetParam() ? QStringLiteral("dark") : QStringLiteral("light")));
  }

  // Shows the library until every visible row's thumbnail has an answer.
  void shootLibrary(StudioOutput output, const std::string& selected, const char* name) {
    // Shared with the library, so the states its rows bring about can be read here.
    auto thumbnails = std::make_shared<StudioThumbnails>();
    StudioLibraryInputs in;
    in.output = output;
    in.selectedId = selected;
    in.thumbnails = thumbnails;
    StudioLibrary library(in);
    library.resize(300, 640);
    library.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&library));
    (void)library.grab();
    // The grab above paints the library at once, so whatever painting asks for has been asked
    // before the wait begins.
    const bool settled = waitUntil([&] {
      for (const StudioCatalogItem& item : library.listedItems()) {
        const StudioThumbnail* t = thumbnails->find(item.id());
        // Just a pending entry holds up the wait. An item with no entry was not asked for and must
        // not stall it, and a failed build counts as settled too.
        if (t && t->state == StudioThumbnail::State::pending) return false;
      }
      return true;
    });
    EXPECT_TRUE(settled);
    // Settled may also mean failed, so at least four pictures have to be ready as well.
    std::size_t ready = 0;
    for (const StudioCatalogItem& item : library.listedItems())
      if (const StudioThumbnail* t = thumbnails->find(item.id()); t && t->state == StudioThumbnail::State::ready)
        ++ready;
    EXPECT_GT(ready, 3u);
    save(library, name);
  }

  // Returns null when the item, its draft or the build fails. ASSERT needs a void function, so
  // failures are recorded with EXPECT and the caller has to check the pointer.
  std::shared_ptr<const StudioBuildResult> build(const char* id) {
    const StudioCatalogItem* item = StudioCatalog::find(id);
    EXPECT_NE(item, nullptr) << id;
    if (!item) return nullptr;
    Result<StudioDraft> draft = item->defaultDraft();
    EXPECT_TRUE(draft.ok()) << (draft.ok() ? "" : draft.error());
    if (!draft) return nullptr;
    StudioBuilder builder;
    // The task is waited for here, while the local builder is still alive.
    StudioBuildOutcome outcome = testing::wait(builder.build(draft.value(), 1));
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error().message);
    return outcome.ok() ? outcome.result() : nullptr;
  }

  QPalette saved_;
};

TEST_P(ViewPartsScreenshots, LibraryOfShapes) {
  shootLibrary(StudioOutput::vector, StudioCatalog::of(StudioOutput::vector).at(2).id(), "studio-library-vector");
}

TEST_P(ViewPartsScreenshots, LibraryOfReliefs) {
  shootLibrary(StudioOutput::surface, "relief_dunes", "studio-library-relief");
}

TEST_P(ViewPartsScreenshots, ViewportWithAVectorDesign) {
  auto result = build("shape_decorativeGear");
  // A picture can still be taken when the gear does not build, but the test fails all the same,
  // since build() has recorded why.
  if (!result) result = build(StudioCatalog::of(StudioOutput::vector).at(0).id().c_str());
  ASSERT_TRUE(result);
  auto timers = std::make_shared<testing::FakeStudioTimers>();
  StudioViewportInputs in;
  in.result = result;
  in.itemId = result->itemId();
  // A stale result gets no automatic fit, so this is set before the viewport is made.
  in.stale = false;
  StudioViewport view(in, timers);
  view.resize(820, 560);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  save(view, "studio-viewport-vector");

  // A newer edit building for a while: the old picture, its warning once the
  // build is over, and "Updating…" after 300 ms.
  in.stale = true;
  in.busy = true;
  view.setInputs(in);
  // The fake clock jumps by exactly the badge's delay, with no real waiting.
  timers->advance(StudioViewport::kBusyDelayMs);
  save(view, "studio-viewport-vector-updating");
  in.busy = false;
  view.setInputs(in);
  save(view, "studio-viewport-vector-stale");

  // Starts from blank inputs because the error card shows only without a result; an error added to
  // the old inputs would leave the picture in place.
  StudioViewportInputs empty;
  empty.error = "Could not build design: the engine is not ready";
  view.setInputs(empty);
  save(view, "studio-viewport-error");
}

TEST_P(ViewPartsScreenshots, ViewportWithARelief) {
  auto result = build("relief_waves");
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->surface());
  StudioViewportInputs in;
  in.result = result;
  in.itemId = result->itemId();
  in.stale = false;
  StudioViewport view(in, std::make_shared<testing::FakeStudioTimers>());
  view.resize(820, 560);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Exposed means no more than that the window is on screen; a few turns of the event loop let
  // outstanding paints run first.
  QTest::qWait(50);
  save(view, "studio-viewport-relief");
}

// Not a screenshot: relief thumbnails from the real builder and engine, drawn
// small in wood colours, and a second ask that builds nothing.
TEST(StudioThumbnailsEngine, ReliefItemsGiveWoodPictures) {
  // The fixture's SetUp does not run for a plain TEST, so the display and engine checks are
  // repeated and the test can run alone.
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no display for OpenGL";
  if (!EngineLib::instance().isInitialized()) {
    EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
    ASSERT_TRUE(ready.ok()) << ready.text();
  }
  StudioThumbnails thumbnails;
  const StudioCatalogItem* rings = StudioCatalog::find("relief_rings");
  ASSERT_NE(rings, nullptr);
  thumbnails.get(*rings);
  // find() is dereferenced unchecked, which relies on get() above having made the entry already.
  ASSERT_TRUE(waitUntil([&] { return thumbnails.find("relief_rings")->state != StudioThumbnail::State::pending; }));
  const StudioThumbnail& entry = *thumbnails.find("relief_rings");
  ASSERT_EQ(entry.state, StudioThumbnail::State::ready);
  ASSERT_TRUE(entry.surface);
  EXPECT_FALSE(entry.svg);
  EXPECT_GE(entry.surface->preview().columns, 2u);
  // The count stays at one because the second ask is answered from the finished entry.
  thumbnails.get(*rings);
  EXPECT_EQ(thumbnails.buildsStarted(), 1u);

  const QImage image = thumbnails.surfaceImage("relief_rings", {80, 80});
  ASSERT_FALSE(image.isNull());
  // Grey has equal channels, so red above blue at the middle of the 80 by 80 image shows a warm
  // colour.
  const QColor centre = image.pixelColor(40, 40);
  EXPECT_EQ(centre.alpha(), 255);
  EXPECT_GT(centre.red(), centre.blue()) << "wood, not grey";
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the ground stays transparent";
}

// false gives the light run and true the dark one, so a test is listed as
// Themes/ViewPartsScreenshots.LibraryOfShapes/dark.
INSTANTIATE_TEST_SUITE_P(Themes, ViewPartsScreenshots, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "dark" : "light"; });

}  // namespace
}  // namespace carvolane::app
