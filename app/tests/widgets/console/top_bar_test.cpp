// The top bar with and without a project or a document, its squeezing on a
// narrow bar, and the compact layout's tab selector.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "console_fakes.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "widgets/dashboard/dashboard_mobile_tab_selector.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/elided_label.hpp"
#include "widgets/dashboard/project_commands.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"

namespace carvolane::app {
namespace {

// A project whose state the tests write directly. Changing a field tells nobody, so a test has to
// emit changed() before the bar can follow. Of the commands, just the rename is counted.
class ScriptedProject final : public ProjectCommands {
 public:
  std::string name = "Walnut Sign";
  bool dirty = false;
  int renames = 0;
  std::string projectName() const override { return name; }
  bool isDirty() const override { return dirty; }
  void newProject(QWidget*) override {}
  void openProject(QWidget*) override {}
  void saveProject(QWidget*) override {}
  void saveProjectAs(QWidget*) override {}
  void promptSetProjectName(QWidget*) override { ++renames; }
};

// Asks whether a widget was hidden explicitly, not whether it is on screen, so it also works on a
// bar that has not been shown. A null widget counts as not shown.
bool shown(const QWidget* w) { return w && !w->isHidden(); }

// Sends a real mouse click to the middle of the widget, so the widget needs a size and must take
// the press itself.
void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

TEST(TopBar, WithoutProjectOrDocumentShowsTheDefaults) {
  int helps = 0;
  // Both pointers are null, the case in which the bar has to fall back to its default texts.
  DashboardTopBar bar(
      false, [&] { ++helps; }, nullptr, nullptr);
  bar.resize(700, 52);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  EXPECT_EQ(bar.title()->nameLabel()->text(), "Untitled Project");
  EXPECT_FALSE(shown(bar.title()->dirtyDot()));
  EXPECT_EQ(bar.title()->chip()->fileName(), "No file selected");
  EXPECT_FALSE(shown(bar.settingsButton()));
  EXPECT_LT(bar.title()->geometry().left(), bar.helpButton()->geometry().left());
  EXPECT_LE(bar.title()->geometry().left(), 12) << "the title is the bar's first element";
  // The click has no project to go to and must pass without effect or crash.
  tap(bar.title()->nameButton());  // nothing to ask: no project
  EXPECT_EQ(bar.helpButton()->toolTip(), "Machining Guide");
  EXPECT_EQ(bar.title()->nameButton()->toolTip(), "Click to set project name (F2)");
  bar.helpButton()->click();
  EXPECT_EQ(helps, 1);
}

TEST(TopBar, FollowsTheProjectAndTheDesignFile) {
  auto coordinator = DashboardCoordinator::create(std::make_shared<testing::FakeBackend>());
  ScriptedProject project;
  // The bar fills its texts during construction. They are read below before it is shown or any
  // signal has been sent.
  DashboardTopBar bar(false, {}, &project, &coordinator->document());
  EXPECT_EQ(bar.title()->nameLabel()->text(), "Walnut Sign");
  EXPECT_EQ(bar.title()->chip()->fileName(), "sample_pattern.svg");
  EXPECT_FALSE(shown(bar.title()->dirtyDot()));

  project.dirty = true;
  // The dot must follow within the signal itself, as no event loop runs between this line and the
  // check.
  emit project.changed();
  EXPECT_TRUE(shown(bar.title()->dirtyDot()));
  EXPECT_EQ(bar.title()->dirtyDot()->toolTip(), "Unsaved changes (Ctrl+S to save)");
  project.dirty = false;
  project.name = "Oak Sign";
  emit project.changed();
  EXPECT_FALSE(shown(bar.title()->dirtyDot()));
  EXPECT_EQ(bar.title()->nameLabel()->text(), "Oak Sign");

  // Shown just now because the click below needs a laid-out button; the texts above did not.
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  tap(bar.title()->nameButton());
  EXPECT_EQ(project.renames, 1);

  LoadedDesign design;
  // Two dots in the name make sure that the chip shows all of it and does not cut at the first
  // one.
  design.filename = "Logo.final.svg";
  // One path of three points is enough for the document to count as having a drawing.
  design.geometry = std::make_shared<SvgGeometry>(SvgGeometry{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}}, 10, 10});
  ASSERT_TRUE(coordinator->document().commitLoadedGeometry(design).ok());
  EXPECT_EQ(bar.title()->chip()->fileName(), "Logo.final.svg");
  coordinator->dispose();
}

TEST(TopBar, LongNamesEndInEllipsesAndTheButtonsStay) {
  ScriptedProject project;
  project.name = "A very long project name that cannot possibly fit into a narrow top bar at all";
  auto coordinator = DashboardCoordinator::create(std::make_shared<testing::FakeBackend>());
  LoadedDesign design;
  design.filename = "an_extremely_long_design_file_name_from_some_cad_export_v12_final_final.svg";
  design.geometry = std::make_shared<SvgGeometry>(SvgGeometry{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}}, 10, 10});
  ASSERT_TRUE(coordinator->document().commitLoadedGeometry(design).ok());
  DashboardTopBar bar(true, {}, &project, &coordinator->document());
  // Far too narrow for both names, so the title has to give way while the buttons keep their
  // place.
  bar.resize(380, 52);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // Gives the layout a chance to settle before widths and elided texts are read.
  QTest::qWait(10);
  // Compares the text as drawn, which ends in the single ellipsis character U+2026 and not in
  // three dots.
  EXPECT_TRUE(bar.title()->nameLabel()->shownText().endsWith(QChar(0x2026)));
  EXPECT_TRUE(bar.title()->chip()->label()->shownText().endsWith(QChar(0x2026)));
  EXPECT_LE(bar.title()->chip()->width(), 160);
  // The whole button must lie inside the bar; one pushed partly over the edge fails.
  EXPECT_TRUE(bar.rect().contains(bar.helpButton()->geometry()));
  EXPECT_TRUE(bar.rect().contains(bar.settingsButton()->geometry()));
  testing::screenshot(bar, "top_bar_compact_long_names.png");
  coordinator->dispose();
}

// The chip names the design on the canvas; an empty drawing (a new
// project keeps the default file name) names none.
TEST(TopBar, TheChipNamesOnlyADrawingThatIsThere) {
  auto coordinator = DashboardCoordinator::create(std::make_shared<testing::FakeBackend>());
  DashboardTopBar bar(false, {}, nullptr, &coordinator->document());
  // The drawn case runs first, so the empty one has to take away a name that is already on the
  // chip.
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn);
    LoadedDesign design;
    // The file name is the same in both rounds, so the chip can differ on account of the drawing
    // alone.
    design.filename = "sample_pattern.svg";
    design.geometry = std::make_shared<SvgGeometry>(
        drawn ? SvgGeometry{{SvgPath{{{0, 0}, {10, 0}, {10, 10}}, true}}, 10, 10} : SvgGeometry{{}, 100, 100});
    ASSERT_TRUE(coordinator->document().commitLoadedGeometry(design).ok());
    // Runs the event loop once so that an update queued by the commit can reach the chip.
    QTest::qWait(1);
    EXPECT_EQ(bar.title()->chip()->fileName(), drawn ? "sample_pattern.svg" : "No file selected");
  }
  coordinator->dispose();
}

TEST(TopBar, SettingsButtonOnlyInTheCompactFormAndTheSlotOpensHelp) {
  auto coordinator = DashboardCoordinator::create(std::make_shared<testing::FakeBackend>());
  std::vector<std::string> routes;
  DashboardSlotCommands commands;
  // Records the route instead of changing pages, which shows where the help button leads.
  commands.navigate = [&](const char* path) { routes.emplace_back(path); };
  std::unique_ptr<QWidget> made(createTopBar(*coordinator, commands, nullptr, nullptr));
  // The factory returns a plain QWidget. The cast relies on it making a DashboardTopBar, and
  // `made` keeps the ownership.
  auto* bar = static_cast<DashboardTopBar*>(made.get());
  EXPECT_FALSE(shown(bar->settingsButton()));
  EXPECT_EQ(bar->title()->chip()->fileName(), QString::fromStdString(coordinator->document().svgFilename()));
  // Without a document, a bar says so.
  EXPECT_EQ(DashboardTopBar(false, {}, nullptr, nullptr).title()->chip()->fileName(), "No file selected");
  bar->helpButton()->click();
  EXPECT_EQ(routes, std::vector<std::string>{"/help"});

  // The button can also be switched on after construction, on a bar that was built without it.
  bar->setShowSettingsButton(true);
  EXPECT_TRUE(shown(bar->settingsButton()));
  EXPECT_EQ(bar->settingsButton()->toolTip(), "Settings");
  // The bar does not open the settings itself. It sends a signal, once for each click.
  QSignalSpy requests(bar, &DashboardTopBar::settingsRequested);
  bar->settingsButton()->click();
  EXPECT_EQ(requests.count(), 1);
  made.reset();
  coordinator->dispose();
}

TEST(TopBar, ScreenshotsOfBothForms) {
  auto coordinator = DashboardCoordinator::create(std::make_shared<testing::FakeBackend>());
  ScriptedProject project;
  project.dirty = true;
  // Makes one picture of each form with the unsaved dot showing. The test fails if a bar does not
  // appear; the pictures are not compared here.
  for (const bool compact : {false, true}) {
    DashboardTopBar bar(compact, {}, &project, &coordinator->document());
    bar.resize(compact ? 420 : 760, 52);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    testing::screenshot(bar, compact ? "top_bar_compact.png" : "top_bar_desktop.png");
  }
  coordinator->dispose();
}

TEST(MobileTabs, LabelsTextsAndIndices) {
  EXPECT_STREQ(dashboardMobileTabLabel(DashboardMobileTab::simulation), "SIMULATION");
  EXPECT_STREQ(dashboardMobileTabLabel(DashboardMobileTab::gcodeConsole), "G-CODE CONSOLE");
  EXPECT_EQ(dashboardMobileTabText(DashboardMobileTab::simulation), "DashboardMobileTab.simulation");
  EXPECT_EQ(dashboardMobileTabText(DashboardMobileTab::gcodeConsole), "DashboardMobileTab.gcodeConsole");
  // Simulation comes first. The index is pinned separately from the labels, so reordering the tabs
  // cannot pass unnoticed.
  EXPECT_EQ(dashboardMobileTabIndex(DashboardMobileTab::simulation), 0);
  EXPECT_EQ(dashboardMobileTabIndex(DashboardMobileTab::gcodeConsole), 1);
}

TEST(MobileTabs, EveryTapIsReportedAndTheDashboardOwnsTheSelection) {
  std::vector<DashboardMobileTab> taps;
  DashboardMobileTabSelector selector(DashboardMobileTab::simulation, [&](DashboardMobileTab t) { taps.push_back(t); });
  selector.resize(400, 48);
  selector.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
  // This tab is selected already, and the tap must be reported all the same.
  tap(selector.button(DashboardMobileTab::simulation));
  tap(selector.button(DashboardMobileTab::gcodeConsole));
  EXPECT_EQ(taps, (std::vector<DashboardMobileTab>{DashboardMobileTab::simulation, DashboardMobileTab::gcodeConsole}));
  // The second tap was on the other tab, yet the selection has not moved. The selector reports
  // taps and waits for setSelected().
  EXPECT_TRUE(selector.button(DashboardMobileTab::simulation)->isSelected()) << "not until the dashboard says so";
  EXPECT_EQ(selector.button(DashboardMobileTab::simulation)->width(),
            selector.button(DashboardMobileTab::gcodeConsole)->width());

  selector.setSelected(DashboardMobileTab::gcodeConsole);
  // Read before the event loop has run again, so an animated fill cannot have reached its end.
  EXPECT_LT(selector.button(DashboardMobileTab::gcodeConsole)->fill(), 1.0) << "the fill animates";
  // Has to outlast the animation; with a longer one the two exact values below would fail.
  QTest::qWait(250);
  EXPECT_EQ(selector.button(DashboardMobileTab::gcodeConsole)->fill(), 1.0);
  EXPECT_EQ(selector.button(DashboardMobileTab::simulation)->fill(), 0.0);
  testing::screenshot(selector, "tab_selector.png");

  // Set around this one call, so the selector has to look at the variable when the selection
  // changes and not at construction. Removing it afterwards keeps the setting from later tests.
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  selector.setSelected(DashboardMobileTab::simulation);
  qunsetenv("CARVOLANE_REDUCED_MOTION");
  // No event loop has run since the call, so a fill of 1.0 shows that the animation was skipped.
  EXPECT_EQ(selector.button(DashboardMobileTab::simulation)->fill(), 1.0) << "reduced motion: at once";
}

}  // namespace
}  // namespace carvolane::app
