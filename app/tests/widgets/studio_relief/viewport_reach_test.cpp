// The tool-reach overlay as the dashboard's viewport hosts it: only in the 3D
// view of a relief with a definition and a preview grid, and its answer
// reaching the viewport's scene inputs while the switch is on.
#include <gtest/gtest.h>

#include "controllers/activity_controller.hpp"
#include "controllers/generation_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/selection_controller.hpp"
#include "relief_support_widgets.hpp"
#include "support/bare_viewport.hpp"
#include "widgets/dashboard_viewport/dashboard_viewport.hpp"
#include "widgets/studio/relief_reach_preview.hpp"

#include <QAbstractButton>
#include <QElapsedTimer>

namespace carvolane::app {
namespace {

// The condition is tested before the clock, so one that already holds returns at once. On a
// timeout the result is false and the caller's ASSERT_TRUE ends the test.
bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(5);
  }
  return true;
}

// Hosts a viewport over a committed relief, with an analyzer that answers at once and notes what
// it was asked. The viewport starts without an overlay; a test that wants one calls show3D first.
class ViewportReach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::commitRelief(doc, testing::designJson("scallop", 100, 100, 5, 0)).ok());
    viewport = std::make_unique<DashboardViewport>(bare.controllers());
    viewport->setReliefReachAnalyzer([this](const ReliefDefinition& definition, Tool tool) {
      // One entry per analyzer call, so the size of the list tells how often the overlay asked.
      asked.push_back(definition.text());
      ReliefReach r;
      r.columns = 2;
      r.rows = 2;
      // Just one of the four samples exceeds the 0.2 threshold, and it equals the maximum set
      // below.
      r.stockLeft = {0, 0.5, 0, 0};
      r.stockLeftThreshold = 0.2;
      r.maximumStockLeft = 0.5;
      r.sampleSpacing = 0.5;
      // The answer carries the tool it was asked about, which lets a test tell a new answer from
      // an old one.
      r.tool = std::move(tool);
      return answer(r);
    });
    // Never shown: the offscreen platform cannot flush an OpenGL widget.
    viewport->resize(900, 600);
    auto grid = std::make_shared<ReliefPreview>();
    grid->columns = 2;
    grid->rows = 2;
    grid->heights = {0, -1, -2, -1};
    in.material = doc.settings().material;
    in.settings = doc.settings();
    in.geometry = doc.geometry();
    in.reliefPreview = grid;
    viewport->setInputs(in);
    testing::settle();
  }
  // The reach is taken by value so that the coroutine frame owns its copy and does not depend on
  // the analyzer's local.
  static QCoro::Task<EngineResult<ReliefReach>> answer(ReliefReach r) {
    EngineResult<ReliefReach> out = r;
    co_return out;
  }
  // The mode is set on both the controller and the viewport's state. The state's switch is a task,
  // so it is waited for before events are settled.
  void show3D() {
    preview.setViewMode(ViewMode::view3D);
    QCoro::waitFor(viewport->state().switchToViewMode(ViewMode::view3D));
    testing::settle();
  }

  // Declared first because the references below bind to its members, and because members are
  // destroyed in reverse order, so the viewport goes before the controllers it was given.
  testing::BareViewport bare;
  DocumentController& doc = bare.document;
  SelectionController& selection = bare.selection;
  PreviewController& preview = bare.preview;
  GenerationController& gen = bare.generation;
  // Kept after SetUp so that tests can hand the same inputs in again or change a copy.
  DashboardViewportInputs in;
  std::unique_ptr<DashboardViewport> viewport;
  std::vector<std::string> asked;
};

TEST_F(ViewportReach, TheOverlayBelongsToTheReliefsThreeDView) {
  EXPECT_EQ(viewport->reachOverlay(), nullptr);
  show3D();
  ASSERT_NE(viewport->reachOverlay(), nullptr);
  EXPECT_EQ(viewport->reachOverlay()->geometry(), viewport->rect());
  EXPECT_EQ(viewport->reachOverlay()->inputs().tool, doc.settings().tool);

  // Without a preview grid there is nothing to tint.
  DashboardViewportInputs bare = in;
  // This local hides the fixture's member of the same name. It is a copy of the inputs that lacks
  // just the grid, so nothing else can explain the missing overlay.
  bare.reliefPreview.reset();
  viewport->setInputs(bare);
  testing::settle();
  EXPECT_EQ(viewport->reachOverlay(), nullptr);
  viewport->setInputs(in);
  testing::settle();
  EXPECT_NE(viewport->reachOverlay(), nullptr);

  preview.setViewMode(ViewMode::view2D);
  QCoro::waitFor(viewport->state().switchToViewMode(ViewMode::view2D));
  testing::settle();
  EXPECT_EQ(viewport->reachOverlay(), nullptr);
}

TEST_F(ViewportReach, ADocumentThatIsNoReliefGetsNoOverlay) {
  LoadedDesign plain;
  plain.actualSize = true;
  plain.filename = "plain.svg";
  auto g = std::make_shared<SvgGeometry>();
  g->paths.push_back(SvgPath{{{0, 0}, {10, 0}, {10, 10}}, false});
  plain.geometry = g;
  ASSERT_TRUE(doc.commitLoadedGeometry(plain).ok());
  // The inputs from SetUp still hold a relief grid, so it is the plain document that keeps the
  // overlay away.
  show3D();
  EXPECT_EQ(viewport->reachOverlay(), nullptr);
}

TEST_F(ViewportReach, TheAnswerTintsTheSceneWhileTheSwitchIsOn) {
  show3D();
  ReliefReachPreview* overlay = viewport->reachOverlay();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(viewport->state().inputs().reliefReach, nullptr);
  overlay->overlaySwitch()->click();
  ASSERT_TRUE(spinUntil([&] { return viewport->state().inputs().reliefReach != nullptr; }));
  // One click leads to exactly one request, made with the document's own relief definition.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], doc.relief().reliefSurface().value()->text());
  EXPECT_EQ(viewport->state().inputs().reliefReach->maximumStockLeft, 0.5);
  // The host's next inputs keep the highlight.
  viewport->setInputs(in);
  // The fixture's inputs carry no reach of their own, so the viewport itself must put the current
  // one back.
  EXPECT_NE(viewport->state().inputs().reliefReach, nullptr);

  // A new cutter takes the highlight away until the new answer.
  GeneratorSettings s = doc.settings();
  s.tool.diameter += 1;
  doc.updateSettings(s);
  // Waiting for busy first matters: the old highlight would satisfy the later wait for a non-null
  // reach straight away.
  ASSERT_TRUE(spinUntil([&] { return viewport->reachOverlay()->busy(); }));
  EXPECT_EQ(viewport->state().inputs().reliefReach, nullptr);
  ASSERT_TRUE(spinUntil([&] { return viewport->state().inputs().reliefReach != nullptr; }));
  EXPECT_EQ(viewport->state().inputs().reliefReach->tool.diameter, s.tool.diameter);

  viewport->reachOverlay()->overlaySwitch()->click();
  testing::settle();
  EXPECT_EQ(viewport->state().inputs().reliefReach, nullptr);
}

TEST_F(ViewportReach, PressesBesideTheCardReachTheViewBeneath) {
  show3D();
  ReliefReachPreview* overlay = viewport->reachOverlay();
  ASSERT_TRUE(overlay);
  const QRect card = overlay->card()->geometry();
  EXPECT_TRUE(overlay->mask().contains(card.center()));
  // A Qt widget takes mouse presses only inside its mask. The overlay spans the whole viewport, so
  // this point near the lower left corner, (40, 560) at a height of 600, must lie outside it.
  EXPECT_FALSE(overlay->mask().contains(QPoint(40, overlay->height() - 40)));
}

}  // namespace
}  // namespace carvolane::app
