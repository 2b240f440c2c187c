// The viewport's small controls and its composition, on the offscreen
// platform.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "controllers/activity_controller.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "support/bare_viewport.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"
#include "widgets/preview/region_selection_bar.hpp"
#include "widgets/preview/render_empty_hint.hpp"
#include "widgets/preview/render_preparing_overlay.hpp"
#include "widgets/preview/viewport_overlay.hpp"

namespace carvolane::app {
namespace {

// Sets the variable for one scope. The destructor unsets it rather than putting back an earlier
// value, so two of these must not nest. Declared first in a test, it is destroyed last, after the
// widgets.
struct ReducedMotion {
  explicit ReducedMotion(bool on) {
    if (on) qputenv("CARVOLANE_REDUCED_MOTION", "1");
    else qunsetenv("CARVOLANE_REDUCED_MOTION");
  }
  ~ReducedMotion() { qunsetenv("CARVOLANE_REDUCED_MOTION"); }
};

TEST(RegionSelectionBar, CountsWithoutASingularAndEnablesUseFromOne) {
  int cancels = 0, uses = 0;
  RegionSelectionBar bar([&] { ++cancels; }, [&] { ++uses; });
  // The rows sit round the boundary: 0 keeps the button off, 1 is the first count that turns it
  // on, and the wording stays plural at 1.
  struct Row {
    std::size_t count;
    const char* text;
    bool enabled;
  };
  for (const Row& r :
       {Row{0, "0 paths selected", false}, Row{1, "1 paths selected", true}, Row{12, "12 paths selected", true}}) {
    bar.setSelectedCount(r.count);
    EXPECT_EQ(bar.countLabel()->text().toStdString(), r.text);
    EXPECT_EQ(bar.useButton()->isEnabled(), r.enabled);
  }
  // The last row left the count at 12, so the use button is enabled here; click() on a disabled
  // button would do nothing and leave uses at 0.
  bar.cancelButton()->click();
  bar.useButton()->click();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(bar.useButton()->text().toStdString(), "Use as Main SVG");
}

TEST(RenderEmptyHint, ButtonOnlyWithAnActionAndBusyWhileGenerating) {
  GenerationController gen;
  RenderEmptyHint hint(gen);
  // A child reports isVisible() only once its window is shown. Without this the first check would
  // pass for the wrong reason and the one after setOnGenerate would fail.
  hint.show();
  EXPECT_FALSE(hint.button()->isVisible());
  int generated = 0;
  hint.setOnGenerate([&] { ++generated; });
  EXPECT_TRUE(hint.button()->isVisible());
  EXPECT_EQ(hint.button()->text().toStdString(), "Generate G-code");
  hint.button()->click();
  EXPECT_EQ(generated, 1);
  // Only the controller is touched. No event loop runs before the checks, so the hint has to
  // follow the change within this call.
  gen.setIsGenerating(true);
  EXPECT_EQ(hint.button()->text(), QString::fromUtf8("Generating\u2026"));
  EXPECT_FALSE(hint.button()->isEnabled());
  gen.setIsGenerating(false);
  EXPECT_TRUE(hint.button()->isEnabled());
  EXPECT_EQ(hint.titleLabel()->text().toStdString(), "Nothing carved yet");
}

TEST(ViewportOverlay, HiddenItLetsClicksThroughAndReducedMotionIsImmediate) {
  ReducedMotion reduced(true);
  QWidget parent;
  parent.resize(300, 200);
  auto* under = new QPushButton("under", &parent);
  // Same rectangle as the overlay. Siblings stack in order of creation, so the overlay, made
  // later, covers this button and the point 10, 10 lies in both.
  under->setGeometry(0, 0, 120, 40);
  auto* child = new QPushButton("panel");
  auto* overlay = new ViewportOverlay(child, {-1.2, 0}, &parent);
  overlay->setGeometry(0, 0, 120, 40);
  parent.show();
  EXPECT_EQ(parent.childAt(10, 10), child);
  // With reduced motion on, progress must reach 1 inside this call, as nothing waits before it is
  // read.
  overlay->setHidden(true);
  EXPECT_DOUBLE_EQ(overlay->progress(), 1);
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(parent.childAt(10, 10), under);
  EXPECT_FALSE(child->isEnabled());  // no focus, no input
  overlay->setHidden(false);
  EXPECT_DOUBLE_EQ(overlay->progress(), 0);
  EXPECT_EQ(parent.childAt(10, 10), child);
}

TEST(ViewportOverlay, SlidesByItsOwnSizeOverTheAnimation) {
  ReducedMotion reduced(false);
  QWidget parent;
  parent.resize(300, 200);
  auto* child = new QLabel("panel");
  auto* overlay = new ViewportOverlay(child, {-1.2, 0}, &parent);
  // The offset is a fraction of the overlay's size: -1.2 times the width of 100 gives the final x
  // of -120. The overlay's own position of 20 does not enter into it.
  overlay->setGeometry(20, 20, 100, 30);
  parent.show();
  overlay->setHidden(true);
  EXPECT_LT(overlay->progress(), 1);
  // The slide is sampled by wall clock: it must be under way after 120 ms and finished after about
  // 420 ms in total, so a longer animation needs longer waits here.
  QTest::qWait(120);
  EXPECT_GT(overlay->progress(), 0);
  EXPECT_LT(child->x(), 0);
  QTest::qWait(300);
  EXPECT_DOUBLE_EQ(overlay->progress(), 1);
  EXPECT_EQ(child->x(), -120);
}

TEST(RenderPreparingOverlay, SaysWhatItPrepares) {
  RenderPreparingOverlay overlay;
  EXPECT_EQ(overlay.label()->text().toStdString(), "Preparing 3D Material Simulation...");
}

// Member order matters: the references bind into bare, so it comes first, and the viewport comes
// last so that it is destroyed before the controllers it was given.
class Composition : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadedDesign design;
    design.filename = "square.svg";
    design.geometry = std::make_shared<const SvgGeometry>(
        SvgGeometry{{SvgPath{{{10, 10}, {60, 10}, {60, 60}, {10, 60}}, true}}, 100, 100});
    // A failure leaves SetUp at once with viewport still null; googletest then skips the test
    // body, which would dereference it.
    ASSERT_TRUE(doc.commitLoadedGeometry(design).ok());
    viewport = std::make_unique<DashboardViewport>(bare.controllers());
    // Never shown: the offscreen platform cannot flush an OpenGL widget.
    viewport->resize(800, 600);
    in.material = doc.settings().material;
    in.settings = doc.settings();
    // Read after the commit, so that the inputs carry the square just loaded.
    in.geometry = doc.geometry();
    viewport->setInputs(in);
    selection.enterRegionSelectionMode();
    selection.startRegionSelection({0, 0});
    // The region takes in the single square, which is why the bar is expected to say "1 paths
    // selected".
    selection.updateRegionSelection({1000, 1000});
    // The selection changed after the viewport was built; running the event loop lets it catch up
    // before a test looks at it.
    QTest::qWait(20);
  }
  testing::BareViewport bare;
  DocumentController& doc = bare.document;
  SelectionController& selection = bare.selection;
  PreviewController& preview = bare.preview;
  GenerationController& gen = bare.generation;
  DashboardViewportInputs in;
  std::unique_ptr<DashboardViewport> viewport;
};

TEST_F(Composition, TheRegionBarSitsAboveTheStatisticsStrip) {
  RegionSelectionBar* bar = viewport->regionBar();
  // isHidden() is asked instead of isVisible(), which would be false for every child here because
  // the viewport is not shown.
  ASSERT_FALSE(bar->isHidden());
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge: in a
  // height of 600, a gap of 56 puts it at 544.
  EXPECT_EQ(viewport->height() - (bar->geometry().bottom() + 1), 56);
  EXPECT_EQ(bar->countLabel()->text().toStdString(), "1 paths selected");
  auto* stats = new QLabel("stats");
  stats->setMinimumHeight(32);
  viewport->setStatsBar(stats);
  QTest::qWait(5);
  EXPECT_EQ(viewport->height() - (bar->geometry().bottom() + 1), 20);
  EXPECT_EQ(stats->geometry().bottom() + 1, viewport->height());
  // While selecting, the legend and the undo chip stay away.
  EXPECT_FALSE(viewport->lastBuild().showLegend);
  EXPECT_TRUE(viewport->lastBuild().viewRegionSelection);
}

TEST_F(Composition, ABackgroundTapSlidesTheTopRowAway) {
  // SetUp leaves a region selection active, so it is ended first and the bar has to go with it.
  selection.clearRegionSelection();
  QTest::qWait(5);
  EXPECT_TRUE(viewport->regionBar()->isHidden());
  // The flag is set directly, with no mouse event. The checks ask whether the row counts as
  // hidden, not how far it has slid, so 5 ms is enough without reduced motion.
  viewport->state().setOverlaysHidden(true);
  QTest::qWait(5);
  EXPECT_TRUE(viewport->topRow()->isOverlayHidden());
  viewport->state().setOverlaysHidden(false);
  QTest::qWait(5);
  EXPECT_FALSE(viewport->topRow()->isOverlayHidden());
}

}  // namespace
}  // namespace carvolane::app
