// The preview panels over real controllers driven by the in-memory pipeline.
#include <gtest/gtest.h>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/preview_controller.hpp"
#include "fake_machine_clock.hpp"
#include "fake_pipeline.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "shell/themes.hpp"
#include "widgets/dashboard/dashboard_slots.hpp"
#include "widgets/dashboard/sequential_simulation_banner.hpp"
#include "widgets/dashboard/simulation_playback_panel.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/inputs/info_popup.hpp"
#include "widgets/preview/dro_panel.hpp"
#include "widgets/preview/geometry_diagnostics_panel.hpp"
#include "widgets/preview/legend_panel.hpp"
#include "widgets/preview/preview_panel_controls.hpp"
#include "widgets/preview/render_settings_panel.hpp"
#include "widgets/preview/viewport_toolbar.hpp"
#include "widgets/preview/zoom_controls.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBackend;
using testing::spin;

// One closed outline is enough for the tests that need a finished result and a session without
// caring about the shape.
const std::string kSquare = "<svg width='10mm' height='10mm'><rect width='10' height='10'/></svg>";

class PanelTest : public ::testing::Test {
 protected:
  PanelTest()
      : backend(std::make_shared<FakeBackend>()),
        clock(std::make_shared<machine::testing::FakeMachineClock>()),
        coordinator(DashboardCoordinator::create(backend, clock)) {}
  // The panels are locals of the test body and are gone before the fixture is destroyed, so the
  // coordinator is disposed with none of them still attached.
  ~PanelTest() override { coordinator->dispose(); }

  // Lets pending work run to its end. Event handling and clock steps alternate, because a finished
  // task may start a timer and a timer may start the next task. The number of rounds is fixed, so
  // work that is held back stays pending instead of hanging the test, and callers have to check
  // the outcome themselves.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      spin(3);
      clock->advance(200);
    }
    spin();
  }
  // Imports first and generates second, settling after each, because generation works on the
  // imported document. The checks at the end cover the two things callers go on to use, a result
  // and a simulation session.
  void generateSquare() {
    coordinator->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
    settle();
    auto run = coordinator->generateToolpathAndGCode();
    settle();
    ASSERT_TRUE(coordinator->generation().result());
    ASSERT_TRUE(coordinator->simulation().session());
  }
  // Opens a two-line program. The motions are put into the backend before the import, and they,
  // not the text, supply the figures tests look at: one rapid with XY travel, one 10 mm feed and a
  // duration of 90 s.
  void openProgram() {
    ProgramMotion rapid;
    rapid.kind = ProgramMotionKind::rapid;
    rapid.to = {10, 0, 5};
    ProgramMotion feed;
    feed.kind = ProgramMotionKind::feed;
    feed.from = {10, 0, -1};
    feed.to = {20, 0, -1};
    feed.line = 2;
    backend->program.motions = {rapid, feed};
    backend->program.totalDuration = 90;
    // An optional tells an import that never finished from one that reported failure; the check
    // below rejects both. The continuation writes to this local by reference, which holds because
    // settle() runs before the function returns.
    std::optional<bool> opened;
    coordinator->importGcode(ImportedGcode{"part.nc", "G0 X10\nG1 X20 Z-1\n", std::nullopt, {}, true})
        .then([&](bool ok) { opened = ok; });
    settle();
    ASSERT_TRUE(opened.value_or(false));
    ASSERT_TRUE(coordinator->simulation().session());
  }

  SimulationController& sim() { return coordinator->simulation(); }

  // Members are initialised in this order, and the coordinator is built from the two above it, so
  // it has to stay last.
  std::shared_ptr<FakeBackend> backend;
  std::shared_ptr<machine::testing::FakeMachineClock> clock;
  std::shared_ptr<DashboardCoordinator> coordinator;
};

// A session whose move index is the whole second reached, so a test can
// place the simulation inside a chosen operation.
class MoveSession final : public SimulationSessionContract {
 public:
  explicit MoveSession(double duration) : duration_(duration) {}
  QCoro::Task<EngineResult<SimulationScene>> getSceneDetails() override { co_return SimulationScene{}; }
  QCoro::Task<EngineResult<double>> getTotalDuration() override { co_return duration_; }
  // The conversion cuts off the fraction: 2.9 seconds still belongs to move 2.
  QCoro::Task<EngineResult<int>> getIndexForTime(double seconds) override { co_return static_cast<int>(seconds); }
  // A move index is passed on as a number of seconds. The two are the same scale in this session,
  // so seeking to move 3 and advancing to second 3 give the same frame.
  QCoro::Task<EngineResult<SimulationUpdate>> seek(int moveIndex) override { co_return frame(moveIndex); }
  QCoro::Task<EngineResult<SimulationUpdate>> advanceToTime(double seconds) override { co_return frame(seconds); }
  QCoro::Task<EngineResult<std::optional<DetailPatch>>> renderDetail(double, double, double, int, int) override {
    co_return std::optional<DetailPatch>{};
  }

 private:
  // Fills in just the time and the move index, both from one number, so they cannot disagree.
  // Everything else in the update keeps its default.
  static SimulationUpdate frame(double seconds) {
    SimulationUpdate update;
    update.frame.time = seconds;
    update.frame.moveIndex = static_cast<std::uint32_t>(seconds);
    return update;
  }
  double duration_;
};

// Makes an operation with a named tool and a given number of moves along X. The number matters
// more than the path: the banner finds the current operation by counting moves from one operation
// to the next.
ReliefOperation operation(const std::string& tool, int moves) {
  ReliefOperation op;
  op.name = tool;
  op.settings.tool.name = tool;
  for (int i = 0; i < moves; ++i) op.toolpath.moves.push_back(Move::linear(i, 0, -1, 500));
  return op;
}

// ---- Playback ----

TEST_F(PanelTest, PlaybackArrangementFollowsItsOwnWidth) {
  SimulationPlaybackPanel panel(sim(), coordinator->firstRunGuide());
  // 599 and 600 lie on either side of the width at which the arrangement changes. The panel
  // measures itself and not the window, so resizing the panel is all it takes.
  panel.resize(599, 140);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  spin();
  EXPECT_FALSE(panel.isWideLayout());
  EXPECT_TRUE(panel.speedCaption()->isVisible());
  // The buttons may sit inside nested containers, so positions are mapped to the panel before they
  // are compared. This value is taken in the narrow arrangement and used again for the wide one.
  const int playBottom = panel.playButton()->mapTo(&panel, QPoint(0, panel.playButton()->height())).y();
  // Narrow means stacked: the speed choices start at or below the lower edge of the play button.
  EXPECT_GE(panel.speedSelector()->mapTo(&panel, QPoint(0, 0)).y(), playBottom);

  panel.resize(600, 140);
  spin();
  EXPECT_TRUE(panel.isWideLayout());
  EXPECT_FALSE(panel.speedCaption()->isVisible());
  // Wide means one row: the speed choices start above the play button's lower edge and to the
  // right of the slider's end. Their caption is hidden there.
  const QPoint speeds = panel.speedSelector()->mapTo(&panel, QPoint(0, 0));
  EXPECT_LT(speeds.y(), playBottom);
  EXPECT_GT(speeds.x(), panel.slider()->mapTo(&panel, QPoint(panel.slider()->width(), 0)).x());
}

TEST_F(PanelTest, WithoutASessionOnlyTheSpeedsAct) {
  SimulationPlaybackPanel panel(sim(), coordinator->firstRunGuide());
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_FALSE(panel.playButton()->isEnabled());
  EXPECT_FALSE(panel.slider()->isEnabled());
  EXPECT_EQ(panel.progressLabel()->text(), "0.0%");
  // The speed belongs to the controller and not to a session, so it can be chosen in advance. The
  // buttons are exclusive, so choosing the fourth releases the first.
  QTest::mouseClick(panel.speedButton(3), Qt::LeftButton);
  EXPECT_EQ(sim().simSpeed(), 10.0);
  EXPECT_TRUE(panel.speedButton(3)->isChecked());
  EXPECT_FALSE(panel.speedButton(0)->isChecked());
  EXPECT_EQ(panel.speedButton(1)->text(), "2.5x");
  EXPECT_EQ(panel.speedButton(3)->text(), "10x");
  // A controller that never played reads as no session, progress 0 and speed 1.
  SimulationController fresh(std::make_shared<FakeBackend>(), clock);
  SimulationPlaybackPanel alone(fresh, coordinator->firstRunGuide());
  EXPECT_FALSE(alone.playButton()->isEnabled());
  EXPECT_TRUE(alone.speedButton(0)->isChecked());
}

TEST_F(PanelTest, ScrubbingPlayingAtTenTimesAndReplayingFromTheEnd) {
  generateSquare();
  SimulationPlaybackPanel panel(sim(), coordinator->firstRunGuide());
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  ASSERT_TRUE(panel.playButton()->isEnabled());
  panel.slider()->setValue(42560);  // a drag step
  // Setting the slider's value sends the same signal as a drag, and the progress changes at once,
  // before any frame arrives. settle() then lets the seek that it started finish.
  EXPECT_DOUBLE_EQ(sim().simProgress(), 0.4256);
  EXPECT_EQ(panel.progressLabel()->text(), "42.6%");
  settle();

  QTest::mouseClick(panel.speedButton(3), Qt::LeftButton);
  QTest::mouseClick(panel.playButton(), Qt::LeftButton);
  EXPECT_TRUE(sim().isPlaying());
  EXPECT_EQ(panel.playButton()->toolTip(), "Pause");
  // The cap on the steps makes a playback that never ends fail at the next check instead of
  // looping forever.
  for (int i = 0; i < 200 && sim().isPlaying(); ++i) {
    clock->advance(16);
    spin(1);
  }
  EXPECT_FALSE(sim().isPlaying());
  EXPECT_EQ(panel.progressLabel()->text(), "100.0%");
  EXPECT_EQ(panel.slider()->value(), kPlaybackSliderSteps);

  // At the end there is nothing left to play, so Play starts over from 0 instead of stopping again
  // at once.
  QTest::mouseClick(panel.playButton(), Qt::LeftButton);
  EXPECT_TRUE(sim().isPlaying());
  EXPECT_EQ(panel.progressLabel()->text(), "0.0%");
}

// ---- Banner ----

TEST_F(PanelTest, BannerNamesTheToolOfTheOperationBeingSimulated) {
  GenerationResult result;
  // The first operation owns moves 0 to 2 and the second moves 3 and 4, five in all, matching the
  // five seconds of the session committed below.
  result.operations = std::make_shared<const std::vector<ReliefOperation>>(
      std::vector<ReliefOperation>{operation("Roughing 6 mm", 3), operation("Finishing 3 mm", 2)});
  result.toolpath = std::make_shared<const Toolpath>();
  coordinator->generation().setGenerationResult(result);
  // The session is committed directly instead of through the backend, because the test needs one
  // whose move index it can steer. The generation value and the address come from the very
  // controller that is asked to accept it.
  ASSERT_TRUE(sim().commitSession(PreparedSimulationSession{result.operations, std::make_shared<MoveSession>(5),
                                                            SimulationScene{}, 5, std::nullopt,
                                                            sim().prepareGeneration(), &sim()}));
  SequentialSimulationBanner banner(sim(), coordinator->generation());
  banner.resize(700, 40);
  banner.show();
  // Progress times 5 seconds gives the move: 0.2 is move 1 in the first operation, 0.8 is move 4
  // in the second, and 0.3 is 1.5 seconds, so move 1 again. The last step goes backwards, to show
  // that the text does not only move on.
  const struct {
    double progress;
    const char* tool;
  } steps[] = {{0.2, "Roughing 6 mm"}, {0.8, "Finishing 3 mm"}, {0.3, "Roughing 6 mm"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.progress);
    auto seek = sim().setSimProgress(step.progress);
    settle();
    EXPECT_EQ(banner.text().toStdString(), std::string(step.tool) + " \u00B7 Manual tool-change time excluded");
  }
  // A speed change is reported to the banner like any other change of the simulation. Since the
  // move index is the same, the operations must not be searched again, and the counter proves it.
  const int before = banner.recomputations();
  sim().setSimSpeed(2.5);  // a change that keeps the move index
  EXPECT_EQ(banner.recomputations(), before);
}

TEST_F(PanelTest, BannerSlotShowsOnlyForReliefOperations) {
  // The slot is created with no parent, so the test owns it. It is made before any result exists,
  // which means it has to show and hide itself as results come in.
  std::unique_ptr<QWidget> banner(createSequentialSimulationBanner(*coordinator, nullptr));
  generateSquare();
  EXPECT_TRUE(banner->isHidden());
  // A copy of the generated result with operations added. A plain result has none and keeps the
  // banner hidden, so the operations are the one thing that changes between the two checks.
  GenerationResult result = *coordinator->generation().result();
  result.operations = std::make_shared<const std::vector<ReliefOperation>>(
      std::vector<ReliefOperation>{operation("V 60", 2), operation("Ball 3", 2)});
  coordinator->generation().setGenerationResult(result);
  EXPECT_FALSE(banner->isHidden());
  // No frame yet: move 0, the first operation's tool.
  EXPECT_EQ(static_cast<SequentialSimulationBanner*>(banner.get())->text().toStdString().rfind("V 60", 0), 0u);
}

// ---- Statistics ----

TEST_F(PanelTest, StatsBarShowsTheSavedRapidOnlyForPocketsAndPrefersAnOpenedProgram) {
  // The profile has to be a pocket before generating, because the saved rapid distance is shown
  // for contour and pocket cuts.
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::pocket;
  coordinator->updateSettings(settings);
  generateSquare();
  // Copied because a program is opened further down; this result is then set again to have both at
  // the same time.
  const GenerationResult kept = *coordinator->generation().result();
  ToolpathStatsBar bar(coordinator->generation(), coordinator->document());
  bar.resize(900, 60);
  bar.show();
  std::vector<inputs::InfoPopup*> figures = bar.figureWidgets();
  EXPECT_TRUE(figures[4]->isVisibleTo(&bar));
  EXPECT_TRUE(bar.stats().rapidSaved);
  // Changing the profile is enough to hide the figure. The bar follows the document's settings and
  // does not wait for a new result.
  settings.profileType = ProfileType::onPath;
  coordinator->updateSettings(settings);
  EXPECT_FALSE(figures[4]->isVisibleTo(&bar));

  openProgram();
  coordinator->generation().setGenerationResult(kept);  // a result beside the program
  // With a program and a result both present, the program's figures win: one travelling rapid
  // gives 1 hop, and 90 s reads 1m 30s. The saved distance stays hidden although the kept result
  // came from a pocket.
  EXPECT_EQ(bar.stats().retractHops, 1);
  EXPECT_EQ(bar.stats().formattedTime(), "1m 30s");
  EXPECT_FALSE(figures[4]->isVisibleTo(&bar));
  // Counting walks through all motions of a program, so it is done once and kept. The exact number
  // so far is not fixed; what matters is that it does not grow during the unrelated updates that
  // follow.
  const int counted = bar.programCounts();
  EXPECT_GE(counted, 1);
  // Redraws for other reasons reuse the counted figures.
  for (int i = 0; i < 5; ++i) coordinator->generation().setIsGenerating(i % 2 == 0);
  EXPECT_EQ(bar.programCounts(), counted);

  // A click on the figure opens the shared help bubble with its explanation.
  QTest::mouseClick(figures[0], Qt::LeftButton);
  ASSERT_TRUE(figures[0]->isPopupShowing());
  EXPECT_EQ(figures[0]->title(), "Estimated Cut Time");
  EXPECT_TRUE(figures[0]->bubble()->isBelow());
  EXPECT_EQ(figures[2]->title(), "Rapid Distance");
  EXPECT_TRUE(figures[2]->message().startsWith("Total XY rapid positioning travel"));
}

// Each note's sentence is a line of the notes' bubble; pointing at one marks
// that note in the view, and a result with other notes leaves none pointed.
TEST_F(PanelTest, PointingAtANotesSentenceHighlightsThatNote) {
  generateSquare();
  // Two notes of different length. Besides its sentence each carries the corners of a box, the
  // place in the view that the note is about.
  GenerationResult result = *coordinator->generation().result();
  result.notes = {JobNote{"Open path at x 101.3, y 150 mm: no lead, which would cut past its drawn end; it is "
                          "entered by a ramp along the path.",
                          101.3, 150, 101.3, 170},
                  JobNote{"Lead-in left out at x 10, y 10 mm: it would cut into a part.", 7, 7, 13, 13}};
  coordinator->generation().setGenerationResult(result);
  QWidget window;
  window.resize(900, 500);
  auto* bar =
      new ToolpathStatsBar(coordinator->generation(), coordinator->document(), &window, &coordinator->preview());
  // The bar sits at the bottom of a taller window, which leaves its bubble room inside the same
  // window. The window owns the bar.
  bar->setGeometry(0, 440, 900, 60);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  inputs::InfoPopup* notes = nullptr;
  // Found by its title and not by an index, as the position among the figures depends on which of
  // them are shown.
  for (inputs::InfoPopup* figure : bar->figureWidgets()) {
    if (figure->isVisibleTo(bar) && figure->title() == "Job Notes") notes = figure;
  }
  ASSERT_NE(notes, nullptr);
  ASSERT_TRUE(notes->pointsAtLines());

  // The pointer is imitated with events sent straight to the widget, so the real cursor plays no
  // part. sendEvent() delivers at once and does not take ownership, which is why events on the
  // stack are fine here.
  QEnterEvent enter(QPointF(2, 2), notes->mapTo(&window, QPointF(2, 2)), notes->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(notes, &enter);
  ASSERT_TRUE(notes->isPopupShowing());
  inputs::InfoPopupBubble* bubble = notes->bubble();
  EXPECT_FALSE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the bubble takes the pointer";
  // On to the bubble: leaving the trigger does not hide it at once.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(notes, &leave);
  EXPECT_TRUE(notes->isPopupShowing());

  // Sentence positions are measured from the start of the message, while mouse positions are
  // measured from the bubble's corner. Adding this origin turns the first into the second.
  const QPointF origin = bubble->messageOrigin();
  const auto moveTo = [&](QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, bubble->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bubble, &move);
  };
  // The second sentence starts below the first, which wraps over several lines.
  int second = -1;
  // Looks down the message for the first height that belongs to the second sentence. Where it
  // starts depends on the font and the wrapping, so it cannot be written as a number. More than 20
  // px shows that the first sentence takes up more than one line.
  for (int y = 0; y < 200 && second < 0; ++y) {
    if (inputs::info_popup_layout::messageLineAt(notes->message(), QPointF(20, y)) == 1) second = y;
  }
  ASSERT_GT(second, 20);
  moveTo(origin + QPointF(20, 4));
  EXPECT_EQ(coordinator->preview().highlightedNote(), std::optional<std::size_t>(0));
  moveTo(origin + QPointF(20, second + 2));
  EXPECT_EQ(coordinator->preview().highlightedNote(), std::optional<std::size_t>(1));
  moveTo(origin + QPointF(20, -8));  // the title
  EXPECT_EQ(coordinator->preview().highlightedNote(), std::nullopt);

  // A press on a sentence points at it too (touch has no hover).
  QMouseEvent press(QEvent::MouseButtonPress, origin + QPointF(20, 4), bubble->mapToGlobal(origin + QPointF(20, 4)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bubble, &press);
  EXPECT_EQ(coordinator->preview().highlightedNote(), std::optional<std::size_t>(0));

  // Index 0 would still exist in the shorter list, but it could mean another note there, so a new
  // set of notes clears the highlight.
  result.notes.pop_back();
  coordinator->generation().setGenerationResult(result);
  EXPECT_EQ(coordinator->preview().highlightedNote(), std::nullopt);
}

// ---- Readout ----

TEST_F(PanelTest, ReadoutStartsCollapsedAndKeepsItsStateAcrossValues) {
  // Set before the panel opens, so that the new size applies at once and can be compared on the
  // spot.
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  DroInputs inputs;
  inputs.x = -0.0004;
  inputs.y = 12.3456;
  inputs.z = -3;
  inputs.stateText = "FEED G1";
  DroPanel panel(inputs);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // A collapsed panel shows nothing but its title. A click anywhere on it opens it.
  EXPECT_EQ(panel.visibleTexts(), QStringList{"DRO"});
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(panel.isExpanded());
  QStringList texts = panel.visibleTexts();
  EXPECT_TRUE(texts.contains("-0.000"));
  EXPECT_TRUE(texts.contains("12.346"));
  // One unit for each of X, Y and Z. Without diagnostics in the inputs their whole block must be
  // missing, and not just empty.
  EXPECT_EQ(texts.count("mm"), 3);
  EXPECT_FALSE(texts.contains("RENDER DIAGNOSTICS"));
  // The panel's size is its content's at once when motion is reduced.
  EXPECT_EQ(panel.size(), panel.layout()->sizeHint());

  // New inputs arrive while the panel is open. The block has to appear without closing the panel
  // or building a new one, since live values come in the same way.
  inputs.diagnostics = RenderDiagnostics{};
  inputs.diagnostics->budgetUsed = 0.5999;
  panel.setInputs(inputs);
  texts = panel.visibleTexts();
  EXPECT_TRUE(texts.contains("RENDER DIAGNOSTICS"));
  EXPECT_TRUE(texts.contains("60.0 %"));
  EXPECT_TRUE(panel.isExpanded());
  spin();
  // A click near the lower edge, well away from the chevron, must not close the panel.
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(20, panel.height() - 5));
  EXPECT_TRUE(panel.isExpanded());  // only the chevron collapses
  QTest::mouseClick(panel.findChild<QToolButton*>("droCollapse"), Qt::LeftButton);
  EXPECT_FALSE(panel.isExpanded());
  EXPECT_EQ(panel.visibleTexts(), QStringList{"DRO"});
  qunsetenv("CARVOLANE_REDUCED_MOTION");
}

TEST_F(PanelTest, ReadoutAnimatesItsSizeUnlessMotionIsReduced) {
  // Cleared explicitly, as the variable may be set in the surroundings the test runs in, and the
  // animation would then be skipped.
  qunsetenv("CARVOLANE_REDUCED_MOTION");
  DroPanel panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const QSize collapsed = panel.size();
  panel.setExpanded(true);
  const QSize target = panel.layout()->sizeHint();
  EXPECT_EQ(panel.size(), collapsed);  // the move has only begun
  // The animation runs on Qt's real timers and not on the test's clock, so this waits in real
  // time, up to 100 times 20 ms. It ends as soon as the size is reached.
  for (int i = 0; i < 100 && panel.size() != target; ++i) QTest::qWait(20);
  EXPECT_EQ(panel.size(), target);
}

TEST_F(PanelTest, FiguresIgnoreTheDesktopLocale) {
  const QLocale before;
  // German writes 1.234,568 where the panels must write 1234.568, so a figure formatted through
  // the default locale would show at once. The default is shared by the whole process and is put
  // back at the end.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  DroInputs inputs;
  inputs.x = 1234.5678;
  DroPanel dro(inputs);
  dro.setExpanded(true);
  EXPECT_TRUE(dro.visibleTexts().contains("1234.568"));
  LegendPanel legend({ViewMode::view3D, {-1.5}, ProfileType::pocket, 0});
  EXPECT_EQ(legend.levelModel()->index(0).data().toString(), "-1.50 mm");
  SimulationPlaybackPanel playback(sim(), coordinator->firstRunGuide());
  EXPECT_EQ(playback.speedButton(1)->text(), "2.5x");
  qunsetenv("CARVOLANE_REDUCED_MOTION");
  QLocale::setDefault(before);
}

// ---- Legend ----

TEST_F(PanelTest, LegendLayerListIsOneModelBackedViewWithUniformRows) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  LegendInputs inputs;
  inputs.viewMode = ViewMode::view3D;
  inputs.profileType = ProfileType::pocket;
  // Eight levels from -0.5 to -4.0 need 8 * 20 + 10 = 170 px, just under the 180 px limit, so this
  // first list is shown in full.
  for (int i = 1; i <= 8; ++i) inputs.zLevels.push_back(-0.5 * i);
  LegendPanel legend(inputs);
  legend.show();
  EXPECT_EQ(legend.titleText(), "Z-Depth Layers");
  legend.setExpanded(true);
  EXPECT_EQ(legend.titleText(), "Z-DEPTH LAYERS");
  EXPECT_EQ(legend.content(), LegendContent::layerList);
  EXPECT_EQ(legend.levelView()->height(), 170);
  EXPECT_EQ(legend.levelModel()->index(0).data().toString(), "-0.50 mm");
  // The colour comes from the model under its own role. The last of the eight rows sits at the
  // violet end, hue 270.
  EXPECT_NEAR(legend.levelModel()->index(7).data(ZLevelListModel::kColorRole).value<QColor>().hsvHue(), 270, 1);

  inputs.zLevels.clear();
  // So many levels would be far too slow with one widget per row. The checks that follow confirm
  // that the model holds them all while the view stays at its limit of 180 px.
  for (int i = 1; i <= 100000; ++i) inputs.zLevels.push_back(-0.001 * i);
  legend.setInputs(inputs);
  EXPECT_EQ(legend.levelModel()->rowCount(), 100000);
  EXPECT_EQ(legend.levelView()->height(), 180);
  // With uniform sizes the view measures one row and uses it for all, instead of asking for 100000
  // sizes.
  EXPECT_TRUE(legend.levelView()->uniformItemSizes());
  EXPECT_LT(legend.levelView()->findChildren<QWidget*>().size(), 20);  // no widget per level
  // The scroll range is worked out when the view lays out its items, so events must run before it
  // is read.
  spin();
  EXPECT_GT(legend.levelView()->verticalScrollBar()->maximum(), 0);

  // The levels are still in the inputs, yet the profile decides first and the bar replaces the
  // list. Its labels are surface, half and full depth: 0, -1.5 and -3.
  inputs.profileType = ProfileType::vCarve;
  inputs.engraveDepth = -3;
  legend.setInputs(inputs);
  EXPECT_EQ(legend.content(), LegendContent::vCarveBar);
  EXPECT_EQ(legend.vCarveLabelTexts(), (QStringList{"0.00 mm", "-1.50 mm", "-3.00 mm (Max)"}));
  inputs.viewMode = ViewMode::view2D;
  legend.setInputs(inputs);
  EXPECT_TRUE(legend.isExpanded());  // a mode change keeps the key open
  EXPECT_EQ(legend.content(), LegendContent::twoD);
  EXPECT_EQ(legend.titleText(), "LEGEND");
  qunsetenv("CARVOLANE_REDUCED_MOTION");
}

TEST_F(PanelTest, AnOpenedProgramNeverGetsTheVCarveBarAndNeedsASessionForRender) {
  GeneratorSettings settings = coordinator->document().settings();
  settings.profileType = ProfileType::vCarve;
  settings.engraveDepth = -2;
  coordinator->updateSettings(settings);
  EXPECT_EQ(legendInputsFor(ViewMode::view3D, coordinator->document(), {-1}).profileType, ProfileType::vCarve);
  // No session exists yet, but no program is open either, so Render is still offered. It is
  // refused only for an opened program that has no session.
  EXPECT_FALSE(renderOptionUnavailable(coordinator->document(), sim()));
  openProgram();
  EXPECT_FALSE(renderOptionUnavailable(coordinator->document(), sim()));
  // The settings are read again after opening the program and then set to V-carving once more. The
  // check before the legend makes sure that the document really says so, otherwise the result
  // below would prove nothing.
  settings = coordinator->document().settings();
  settings.profileType = ProfileType::vCarve;
  coordinator->updateSettings(settings);
  settle();
  ASSERT_EQ(coordinator->document().settings().profileType, ProfileType::vCarve);
  const LegendInputs inputs = legendInputsFor(ViewMode::view3D, coordinator->document(), {-1, -2});
  // For an opened program the design's profile says nothing about its cuts, so the legend takes it
  // as a plain path and lists the levels.
  EXPECT_EQ(inputs.profileType, ProfileType::onPath);
  EXPECT_EQ(legendContent(inputs.viewMode, inputs.profileType, inputs.zLevels.size()), LegendContent::layerList);
  // Dropping the session while the program stays open is the case in which Render becomes
  // unavailable.
  sim().reset();
  EXPECT_TRUE(renderOptionUnavailable(coordinator->document(), sim()));
  // A simulation that never had a session, and a document with nothing open.
  auto fresh = DashboardCoordinator::create(backend, clock);
  EXPECT_TRUE(renderOptionUnavailable(coordinator->document(), fresh->simulation()));
  EXPECT_FALSE(renderOptionUnavailable(fresh->document(), fresh->simulation()));
  // The fixture disposes its own coordinator alone, so this second one is disposed here.
  fresh->dispose();
}

// ---- Zoom ----

TEST_F(PanelTest, ZoomControlsActOnTheCameraAndFollowIt) {
  // The controls keep a pointer to the camera, which is why it is declared first and outlives
  // them.
  render::Camera camera;
  camera.setViewport(800, 600);
  camera.fitBounds(0, 0, 100, 100);
  const double home = camera.homeZoom();
  bool toggled = false;
  ZoomControls zoom(&camera, {300, 200, false, false, [&] { toggled = true; }});
  zoom.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&zoom));
  EXPECT_EQ(zoom.slider()->value(), 0);
  camera.setZoom(home * 2.8);
  // The slider counts thousandths of log2(zoom / home). 2.8 times home is 1.485, so 1485. 100
  // times home would be about 6.64, and the slider stops at 5000.
  EXPECT_EQ(zoom.slider()->value(), static_cast<int>(std::lround(std::log2(2.8) * 1000)));
  camera.setZoom(home * 100);
  EXPECT_EQ(zoom.slider()->value(), 5000);
  // The other direction: 1000 on the slider is 2 to the power of 1, so twice the home zoom.
  zoom.slider()->setValue(1000);
  EXPECT_DOUBLE_EQ(camera.zoom(), home * 2);

  camera.setZoom(900);
  QTest::mouseClick(zoom.findChild<QToolButton*>("zoomIn"), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(camera.zoom(), 1000);
  camera.setZoom(0.012);
  QTest::mouseClick(zoom.findChild<QToolButton*>("zoomOut"), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(camera.zoom(), 0.01);

  // The camera is tilted first, so that the reset has an orientation to undo as well as a zoom.
  camera.set3DDefaultOrientation();
  QTest::mouseClick(zoom.findChild<QToolButton*>("resetZoom"), Qt::LeftButton);
  EXPECT_EQ(camera.orientation(), render::Quaternion::identity());
  // The fit leaves 48 px free in all. The width allows 752 / 300, about 2.51, and the height 552 /
  // 200 = 2.76, so the smaller one, the width, decides.
  EXPECT_NEAR(camera.zoom(), (800 - 48) / 300.0, 1e-9);  // the document's stock from (0, 0)
  EXPECT_DOUBLE_EQ(camera.homeZoom(), camera.zoom());
  EXPECT_EQ(zoom.slider()->value(), 0);
  // In an angled view Fit keeps the angle and fits the block as seen from it.
  zoom.setInputs({300, 200, false, false, {}, 19, true});
  // The zoom is moved away from the fitted value first, otherwise a button that did nothing could
  // pass.
  camera.setZoom(50);
  QTest::mouseClick(zoom.findChild<QToolButton*>("resetZoom"), Qt::LeftButton);
  EXPECT_FALSE(camera.orientation() == render::Quaternion::identity());
  // Seen at an angle, a block with thickness takes more room on the screen than its flat outline,
  // so the fitted zoom must be smaller than in the view from above. It also becomes the new home.
  EXPECT_LT(camera.zoom(), (800 - 48) / 300.0);
  EXPECT_DOUBLE_EQ(camera.homeZoom(), camera.zoom());

  EXPECT_FALSE(zoom.renderSettingsButton()->isVisibleTo(&zoom));
  zoom.setInputs({300, 200, true, true, [&] { toggled = true; }});
  ASSERT_TRUE(zoom.renderSettingsButton()->isVisibleTo(&zoom));
  // The button has just become visible. Events must run so that it has its final place before the
  // click is aimed at it.
  spin();
  QTest::mouseClick(zoom.renderSettingsButton(), Qt::LeftButton);
  EXPECT_TRUE(toggled);
}

// ---- Toolbar ----

TEST_F(PanelTest, ToolbarRenderOptionWithoutASessionIsDimAndDead) {
  std::vector<ViewMode> chosen;
  int regionToggles = 0, followToggles = 0;
  ViewportToolbarInputs inputs;
  inputs.viewMode = ViewMode::view2D;
  inputs.renderUnavailable = true;
  inputs.onToggleFollowTool = [&] { ++followToggles; };
  // Records every choice that gets through, so that a tap on a dead option shows up as a missing
  // entry.
  inputs.onViewModeSelected = [&](ViewMode m) { chosen.push_back(m); };
  ViewportToolbar toolbar(inputs);
  toolbar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
  EXPECT_FALSE(toolbar.regionButton()->isEnabled());  // no design geometry
  EXPECT_DOUBLE_EQ(toolbar.viewModeOption(ViewMode::view3DRender)->property("opacity").toDouble(), 0.45);
  // Three taps, two entries: the dead Render option reports nothing. The 2D tap is reported
  // although 2D is already the current view, so the receiver has to cope with a choice that
  // changes nothing.
  QTest::mouseClick(toolbar.viewModeOption(ViewMode::view3DRender), Qt::LeftButton);
  QTest::mouseClick(toolbar.viewModeOption(ViewMode::view3D), Qt::LeftButton);
  QTest::mouseClick(toolbar.viewModeOption(ViewMode::view2D), Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<ViewMode>{ViewMode::view3D, ViewMode::view2D}));
  QTest::mouseClick(toolbar.followButton(), Qt::LeftButton);
  EXPECT_EQ(followToggles, 1);

  inputs.renderUnavailable = false;
  inputs.renderPreparing = true;
  // Whether the region button works depends on this callback being set. Above it was empty and the
  // button was disabled.
  inputs.onToggleRegionSelection = [&] { ++regionToggles; };
  inputs.regionSelectionActive = true;
  toolbar.setInputs(inputs);
  chosen.clear();
  // Calls the tap handler directly, so the rule holds in the handler itself and not merely because
  // a disabled widget swallows the click.
  for (ViewMode mode : kViewModeOrder) toolbar.tapViewMode(mode);
  EXPECT_TRUE(chosen.empty());  // nothing can be chosen while Render prepares
  ASSERT_TRUE(toolbar.regionButton()->isEnabled());
  QTest::mouseClick(toolbar.regionButton(), Qt::LeftButton);
  EXPECT_EQ(regionToggles, 1);
  EXPECT_EQ(toolbar.regionPopup()->message(), "Drag around the vectors to keep");
  // The bubble follows the button's state while it is open.
  toolbar.regionPopup()->showPopup();
  // The state changes while the bubble is on screen. It must stay open and take the new text, not
  // close or go on showing the old one.
  inputs.regionSelectionActive = false;
  toolbar.setInputs(inputs);
  ASSERT_TRUE(toolbar.regionPopup()->isPopupShowing());
  EXPECT_NE(toolbar.regionPopup()->message(), "Drag around the vectors to keep");
  EXPECT_TRUE(toolbar.regionPopup()->bubble()->isBelow());
}

// ---- Render settings ----

TEST_F(PanelTest, RenderSettingsResolutionRebuildsOnlyForANewValue) {
  generateSquare();
  RenderSettingsPanel panel(*coordinator, {});
  panel.show();
  EXPECT_EQ(panel.resolutionField()->fieldText(), "1024 px");
  EXPECT_EQ(panel.materialField()->fieldText(), "Oak");
  // The number of sessions the backend has made so far. Choosing the value already in use must
  // leave it unchanged, because a rebuild means simulating the job again.
  const std::size_t sessions = backend->sessions.size();
  // The signal is sent by hand because a combo box emits activated() when the user picks an entry,
  // even the current one. Setting the index from code would not emit it.
  emit panel.resolutionField()->box()->activated(panel.resolutionField()->box()->findText("1024 px"));
  EXPECT_FALSE(sim().isRebuildingSession());
  EXPECT_FALSE(panel.busyIndicator()->isVisibleTo(&panel));
  settle();
  EXPECT_EQ(backend->sessions.size(), sessions);

  // Held back, the rebuild stays unfinished, so the busy state can be examined for as long as
  // needed. Without this it might be over before the first check.
  backend->gates->hold("session");
  emit panel.resolutionField()->box()->activated(panel.resolutionField()->box()->findText("2048 px"));
  EXPECT_TRUE(sim().isRebuildingSession());
  EXPECT_FALSE(panel.resolutionField()->box()->isEnabled());
  EXPECT_FALSE(panel.resolutionAcceptsChoice());
  EXPECT_TRUE(panel.busyIndicator()->isVisibleTo(&panel));
  // The material needs no new session, so it can still be changed while the resolution is locked.
  EXPECT_TRUE(panel.materialField()->box()->isEnabled());
  backend->gates->release("session");
  backend->gates->pass("session");
  settle();
  EXPECT_FALSE(sim().isRebuildingSession());
  EXPECT_TRUE(panel.resolutionField()->box()->isEnabled());
  EXPECT_EQ(panel.resolutionField()->fieldText(), "2048 px");

  emit panel.materialField()->box()->activated(panel.materialField()->box()->findText("Brass"));
  EXPECT_EQ(coordinator->document().renderMaterialType(), MaterialType::brass);
  // A new card shows what the controllers hold.
  RenderSettingsPanel reopened(*coordinator, {});
  EXPECT_EQ(reopened.materialField()->fieldText(), "Brass");
  EXPECT_EQ(reopened.resolutionField()->fieldText(), "2048 px");
}

TEST_F(PanelTest, RenderSettingsMasterSwitchHidesTheOverlaysWithoutResettingThem) {
  bool closed = false;
  // The second argument is what the close button calls. The panel does not remove itself; whoever
  // opened it decides what happens.
  RenderSettingsPanel panel(*coordinator, [&] { closed = true; });
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  PreviewController& preview = coordinator->preview();
  for (RenderOverlay overlay : kRenderOverlays) EXPECT_FALSE(panel.overlayRow(overlay)->isVisibleTo(&panel));
  QTest::mouseClick(panel.masterSwitch(), Qt::LeftButton);
  ASSERT_TRUE(preview.showRenderDiagnostics());
  for (RenderOverlay overlay : kRenderOverlays) EXPECT_TRUE(panel.overlayRow(overlay)->isVisibleTo(&panel));
  spin();
  // The overlay rows have just appeared, and the spin() before this gives them their places, so
  // the click lands on the right switch.
  QTest::mouseClick(panel.overlaySwitch(RenderOverlay::dirtyTiles), Qt::LeftButton);
  EXPECT_TRUE(preview.showRenderDirtyTiles());
  // The master switch hides the rows and stops the display but leaves the separate choices as they
  // are. The dirty tiles flag stays true while its row is out of sight.
  QTest::mouseClick(panel.masterSwitch(), Qt::LeftButton);
  EXPECT_FALSE(preview.showRenderDiagnostics());
  EXPECT_FALSE(panel.overlayRow(RenderOverlay::dirtyTiles)->isVisibleTo(&panel));
  EXPECT_TRUE(preview.showRenderDirtyTiles());
  // Switched back on through the controller and not by a click: the panel has to follow a change
  // made elsewhere, and the earlier choice must show again.
  preview.setShowRenderDiagnostics(true);
  EXPECT_TRUE(panel.overlaySwitch(RenderOverlay::dirtyTiles)->isChecked());
  spin();
  QTest::mouseClick(panel.findChild<QToolButton*>("renderSettingsClose"), Qt::LeftButton);
  EXPECT_TRUE(closed);
}

TEST_F(PanelTest, ResolutionChangeRebuildsAnOpenedProgramsSessionInsteadOfDroppingIt) {
  openProgram();
  // The simulation is moved to the middle first, so that there is a position the rebuild could
  // lose.
  auto seek = sim().setSimProgress(0.5);
  settle();
  const SimulationContractPtr before = sim().session();
  coordinator->setSimTileRes(256);
  settle();
  EXPECT_TRUE(sim().session());
  // A different session proves that a rebuild took place. The progress of 0.5 proves that it went
  // back to the same position instead of the beginning.
  EXPECT_NE(sim().session(), before);
  EXPECT_EQ(sim().simTileRes(), 256);
  EXPECT_NEAR(sim().simProgress(), 0.5, 1e-9);
  EXPECT_FALSE(coordinator->activity().errorMessage());
}

// ---- Diagnostics ----

GeometryDiagnostics diagnosticsWith(int traversalPoints, int nodes, bool kernel) {
  GeometryDiagnostics d;
  Contour path;
  // The points lie 1 mm apart on the X axis, and n of them give n - 1 steps: 41 give 40 and a
  // single one gives none. The second contour has one point and must not add a step.
  for (int i = 0; i < traversalPoints; ++i) path.points.push_back({static_cast<double>(i), 0});
  d.operationContours = {path, Contour{{{5, 5}}}};
  // Each node has its index as X, so a test can tell from the position which one is shown. The
  // last also differs in its limiting factor, which makes a clamped selection easy to recognise.
  for (int i = 0; i < nodes; ++i) d.nodes.push_back({{i * 1.0, 2.0}, "branch", 0.25 * (i + 1), -0.5, 0, "geometry"});
  if (nodes > 0) d.nodes.back().limitingFactor = "Tool";
  if (kernel) d.kernelStats = KernelStats{100, 80, 3, 1, 40, 1.5, "abcdef0123456789"};
  return d;
}

TEST_F(PanelTest, DiagnosticsCardTraversalAndInspector) {
  coordinator->preview().setDisableDiagnostics(false);  // the developer flag that keeps them
  GeometryDiagnosticsPanel panel(coordinator->generation(), coordinator->preview());
  // Without diagnostics there is no card, and the panel hides itself instead of showing an empty
  // frame. It is told of new results by the controller, so it can be built before the first one.
  EXPECT_FALSE(panel.hasCard());
  EXPECT_TRUE(panel.isHidden());
  GenerationResult result;
  result.diagnostics = std::make_shared<const GeometryDiagnostics>(diagnosticsWith(41, 3, false));
  coordinator->generation().setGenerationResult(result);
  ASSERT_TRUE(panel.hasCard());
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  spin();
  EXPECT_FALSE(panel.kernelBlock()->isVisibleTo(&panel));
  EXPECT_EQ(panel.inspectorTexts(), QStringList{"Click on a skeleton vertex to inspect its geometry details."});

  QTest::mouseClick(panel.overlaySwitch(DiagnosticOverlay::traversal), Qt::LeftButton);
  PreviewController& preview = coordinator->preview();
  EXPECT_TRUE(preview.showTraversal());
  // The index was still 0, so switching the traversal on goes to the last step and shows the
  // complete path. Moving the slider afterwards writes the new step back to the controller.
  EXPECT_EQ(preview.traversalStepIndex(), 40);
  EXPECT_EQ(panel.stepText()->text(), "Traversal Step: 40 / 40");
  EXPECT_EQ(panel.stepSlider()->maximum(), 40);
  panel.stepSlider()->setValue(12);
  EXPECT_EQ(preview.traversalStepIndex(), 12);
  EXPECT_EQ(panel.stepText()->text(), "Traversal Step: 12 / 40");

  preview.setSelectedNodeIndex(10);  // left over from a result with more nodes
  // Index 10 is pulled back to the last of three nodes, index 2. That node lies at X 2 and is
  // limited by the tool, hence the texts below and the red highlight.
  const QStringList rows = panel.inspectorTexts();
  ASSERT_EQ(rows.size(), 6) << rows.join('|').toStdString();
  EXPECT_EQ(rows[1], "Position: X: 2.00, Y: 2.00");
  EXPECT_EQ(rows[5], "Limiting Factor: TOOL");
  EXPECT_EQ(panel.inspectorHighlight(), QColor::fromRgba(0xFFF44336));

  // The opposite case: one point, no nodes, but kernel statistics. The traversal is still switched
  // on and node 10 still selected, so the panel has to cope with choices that no longer fit the
  // data.
  result.diagnostics = std::make_shared<const GeometryDiagnostics>(diagnosticsWith(1, 0, true));
  coordinator->generation().setGenerationResult(result);
  EXPECT_TRUE(panel.kernelBlock()->isVisibleTo(&panel));
  EXPECT_FALSE(panel.stepText()->isVisibleTo(&panel));  // no segments: no step block
  EXPECT_EQ(panel.inspectorTexts().size(), 1);          // no nodes: the hint
}

}  // namespace
}  // namespace carvolane::app

// ---- Theme ----

namespace carvolane::app {
namespace {

QImage grabbed(QWidget& w) {
  // Events run first so that the picture shows finished layout and polish. One fixed pixel format
  // follows, because images in different formats never compare equal.
  QCoreApplication::processEvents();
  return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every style sheet of the widget and its children, in creation order.
QStringList styleSheets(const QWidget& w) {
  QStringList out{w.styleSheet()};
  for (const QWidget* child : w.findChildren<QWidget*>()) out << child->styleSheet();
  return out;
}

// One row of the theme test. An invalid size leaves the panel at its own size, and a height of 0
// leaves just the height to it. The factory is called twice per direction, so it must give a new,
// independent widget every time.
struct ThemedPanel {
  const char* name;
  QSize size;
  std::function<std::unique_ptr<QWidget>(DashboardCoordinator&)> make;
};

class PanelThemeTest : public PanelTest {
 protected:
  // Starts from the light theme whatever an earlier test left behind, since the application
  // palette is shared by all tests in the process.
  PanelThemeTest() {
    qputenv("CARVOLANE_REDUCED_MOTION", "1");
    QApplication::setPalette(themePalette(lightTheme()));
  }
  // Runs before the base fixture is taken down, so the light palette is back in place for the next
  // test even if this one stopped halfway.
  ~PanelThemeTest() override {
    QApplication::setPalette(themePalette(lightTheme()));
    qunsetenv("CARVOLANE_REDUCED_MOTION");
  }
};

// A panel shown while the user switches between light and dark looks exactly
// as one built in the new theme: no sheet, icon or figure keeps the old
// theme's colour (the readout's figures were near-invisible on dark).
TEST_F(PanelThemeTest, EveryPanelTakesTheNewThemeWhenItIsSwitchedWhileShown) {
  generateSquare();
  DroInputs readout{-0.0004, 12.3456, -3, "FEED G1", RenderDiagnostics{1, 2, 1, 2, 1, 2, 0.7, 3, 10, 1}};
  const std::vector<ThemedPanel> table = {
      {"readout",
       {},
       [&](DashboardCoordinator&) {
         auto panel = std::make_unique<DroPanel>(readout);
         panel->setExpanded(true);
         return std::unique_ptr<QWidget>(std::move(panel));
       }},
      {"legend",
       {},
       [](DashboardCoordinator&) {
         auto panel = std::make_unique<LegendPanel>(LegendInputs{ViewMode::view3D, {-1, -2, -3}});
         panel->setExpanded(true);
         return std::unique_ptr<QWidget>(std::move(panel));
       }},
      {"stats",
       {700, 0},
       [](DashboardCoordinator& c) {
         return std::unique_ptr<QWidget>(new ToolpathStatsBar(c.generation(), c.document()));
       }},
      {"playback",
       {700, 70},
       [](DashboardCoordinator& c) {
         return std::unique_ptr<QWidget>(new SimulationPlaybackPanel(c.simulation(), c.firstRunGuide()));
       }},
      {"banner",
       {700, 40},
       [](DashboardCoordinator& c) {
         return std::unique_ptr<QWidget>(new SequentialSimulationBanner(c.simulation(), c.generation()));
       }},
      {"zoom",
       {},
       [](DashboardCoordinator&) {
         return std::unique_ptr<QWidget>(new ZoomControls(nullptr, ZoomControlsInputs{100, 100, true, false, {}}));
       }},
      {"render settings",
       {},
       [](DashboardCoordinator& c) { return std::unique_ptr<QWidget>(new RenderSettingsPanel(c, {})); }},
      {"toolbar",
       {},
       [](DashboardCoordinator&) {
         ViewportToolbarInputs inputs;
         inputs.followTool = true;
         inputs.onToggleRegionSelection = [] {};
         return std::unique_ptr<QWidget>(new ViewportToolbar(inputs));
       }},
  };
  for (const ThemedPanel& entry : table) {
    SCOPED_TRACE(entry.name);
    // Both directions are tried, because a colour fixed at construction may happen to look right
    // in one of them.
    for (const bool toDark : {true, false}) {
      SCOPED_TRACE(toDark ? "light to dark" : "dark to light");
      QApplication::setPalette(themePalette(themeColors(!toDark)));
      // Built while the old theme is still in force. The widget it is compared with is made after
      // the switch, by the same factory and over the same controllers, so the theme at the time of
      // building is the only difference between them.
      std::unique_ptr<QWidget> switched = entry.make(*coordinator);
      auto place = [&](QWidget& w) {
        // An invalid size is skipped altogether. A valid one with height 0, such as the statistics
        // bar's 700 by 0, sets the width and keeps the widget's own height.
        if (entry.size.isValid()) w.resize(entry.size.width(), entry.size.height() ? entry.size.height() : w.height());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
      };
      place(*switched);
      const QImage before = grabbed(*switched);
      QApplication::setPalette(themePalette(themeColors(toDark)));
      std::unique_ptr<QWidget> fresh = entry.make(*coordinator);
      place(*fresh);
      // The style sheets are compared as well as the pixels. They include children that are hidden
      // or covered, where an old colour would not show in a picture.
      EXPECT_EQ(styleSheets(*switched), styleSheets(*fresh));
      const QImage after = grabbed(*switched);
      // Guards the comparison after it: if the switch changed nothing at all, two equal pictures
      // would prove little.
      EXPECT_NE(after, before);
      EXPECT_EQ(after, grabbed(*fresh));
      // With a screenshot directory set, the switched panel is saved too. Spaces in the table's
      // names become underscores, so "render settings" gives switched_to_dark_render_settings.png.
      if (const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        after.save(
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("switched_to_%1_%2.png")
                              .arg(toDark ? "dark" : "light", QString::fromLatin1(entry.name).replace(' ', '_'))));
      }
    }
  }
}

TEST_F(PanelThemeTest, ReadoutFiguresTakeTheDarkTextColourAfterASwitch) {
  DroPanel panel(DroInputs{1.5, 2, -3, "FEED G1", std::nullopt});
  panel.setExpanded(true);
  panel.show();
  // The fixture begins with the light palette, so this is a real switch, made while the open panel
  // is on screen.
  QApplication::setPalette(themePalette(darkTheme()));
  // The colours are turned into text with their alpha part, as they are searched for in the
  // labels' style sheets. The spelling has to match the one used there.
  const QString dark = panels::panelPalette(true).onSurface.name(QColor::HexArgb);
  const QString light = panels::panelPalette(false).onSurface.name(QColor::HexArgb);
  int figures = 0;
  for (const QLabel* label : panel.findChildren<QLabel*>()) {
    // Picks out the three axis figures by their text: 1.5, 2 and -3 with three decimals. The other
    // labels may use other colours and are passed over.
    if (label->text() != "1.500" && label->text() != "2.000" && label->text() != "-3.000") continue;
    ++figures;
    EXPECT_TRUE(label->styleSheet().contains(dark)) << label->styleSheet().toStdString();
    EXPECT_FALSE(label->styleSheet().contains(light));
  }
  // Without this count the test would also pass if no label matched, for example after a change in
  // the number format.
  EXPECT_EQ(figures, 3);
}

}  // namespace
}  // namespace carvolane::app
