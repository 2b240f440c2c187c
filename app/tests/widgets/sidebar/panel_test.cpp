/*
 * Tests the assembled sidebar: which cards and footer parts it shows, its project menu, its
 * version badge, wheel handling and its own file import. State changes go into the coordinator's
 * document or arrive through clicks, and the tests then read the widgets to see whether the panel
 * followed. Importing a design gives eight cards and a footer, while committing a program replaces
 * them with three cards and hides the footer. Imports and generation finish later than the call
 * that starts them, so the tests wait on the coordinator's state before looking at widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>

#include "controllers/studio/studio_controller.hpp"
#include "ground/utils/regular_file.hpp"
#include "sidebar_fixture.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "widgets/sidebar/material_setup_card.hpp"
#include "widgets/sidebar/program_cards.hpp"
#include "widgets/sidebar/vector_selection_card.hpp"

namespace carvolane::app::sidebar {
namespace {

const std::string kSquare = "<svg width='10mm' height='10mm'><rect width='10' height='10'/></svg>";

// Shows the panel at a fixed size, so that layout, scrolling and focus can be tested on real
// geometry.
class Panel : public ::testing::Test {
 protected:
  Panel() : panel(*f.coordinator, SidebarServices{}) {
    panel.resize(350, 900);
    panel.show();
  }

  void importSquare() {
    f.coordinator->importSvg("square.svg", kSquare).then([](const DesignImportResult&) {});
    // The import runs on after the call returns and its result is ignored here, so the geometry in
    // the document is the sign that it has finished. The wait ends after 3000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.coordinator->document().geometry() != nullptr; }, 3000));
    test::settle();
  }
  // Relative to the panel, so a part hidden together with its parent also counts as not visible.
  bool visible(QWidget* w) { return w->isVisibleTo(&panel); }

  // Declared before the panel, which is built on its coordinator. Members are destroyed in reverse
  // order, so the panel goes before the coordinator does.
  test::CoordinatorFixture f;
  Sidebar panel;
};

TEST_F(Panel, FooterFollowsPendingGeneratingAndOutput) {
  importSquare();
  EXPECT_TRUE(visible(panel.pendingNotice()));
  EXPECT_TRUE(panel.generateButton()->property("primary").toBool());
  EXPECT_FALSE(visible(panel.clearButton()));

  // The route step is held before the click, since a quick generation could otherwise be over
  // before the busy state is checked.
  f.backend->gates->hold("route");
  panel.generateButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.coordinator->generation().isGenerating(); }, 3000));
  EXPECT_FALSE(panel.generateButton()->isEnabled());
  EXPECT_TRUE(panel.generateButton()->text().isEmpty()) << "the progress indicator takes the label's place";
  f.backend->gates->pass("route");
  f.backend->gates->release("route");
  // Both conditions are needed: the result has to be there and the run has to be over, because the
  // button stays disabled while generating.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.coordinator->generation().result().has_value() && !f.coordinator->generation().isGenerating(); },
      5000));
  test::settle();
  EXPECT_FALSE(visible(panel.pendingNotice()));
  EXPECT_FALSE(panel.generateButton()->property("primary").toBool());
  EXPECT_TRUE(visible(panel.clearButton()));
  EXPECT_TRUE(panel.clearButton()->isEnabled());

  // A changed depth makes the output outdated without removing it, so the pending notice and the
  // clear button are expected together.
  GeneratorSettings s = f.coordinator->document().settings();
  s.engraveDepth = 3;
  f.coordinator->document().updateSettings(s);
  EXPECT_TRUE(visible(panel.pendingNotice()));
  EXPECT_TRUE(panel.generateButton()->property("primary").toBool());
  EXPECT_TRUE(visible(panel.clearButton()));

  // Clearing takes the pending notice away too, although the design is still loaded and the depth
  // of 3 was never generated.
  panel.clearButton()->click();
  EXPECT_FALSE(visible(panel.clearButton()));
  EXPECT_FALSE(visible(panel.pendingNotice()));
  EXPECT_FALSE(panel.generateButton()->property("primary").toBool());
}

TEST_F(Panel, AnOpenedProgramSwapsTheCardsAndDropsTheFooter) {
  // Reads the cards anew on each call, because the set changes when a program or a design is
  // opened. Comparing vectors checks the order of the cards as well as their kinds.
  auto kinds = [this] {
    std::vector<std::string> names;
    for (QWidget* card : panel.cards()) names.push_back(card->objectName().toStdString());
    return names;
  };
  EXPECT_EQ(kinds(), (std::vector<std::string>{"materialSetupCard", "vectorSelectionCard", "cutSettingsCard",
                                               "toolSettingsCard", "spindleCoolantCard", "allowancesFinishingCard",
                                               "tabsLeadInsCard", "postProcessorCard"}));
  ImportedGcode file;
  file.filename = "job.nc";
  file.content = "G0 X0\n";
  f.coordinator->document().commitImportedGcode(file, ImportedProgram{});
  EXPECT_EQ(kinds(), (std::vector<std::string>{"materialSetupCard", "toolSettingsCard", "importedProgramCard"}));
  EXPECT_FALSE(visible(panel.footer()));
  // The way back: importing a design after a program has to restore the eight cards and the
  // footer.
  importSquare();
  EXPECT_EQ(kinds().size(), 8u);
  EXPECT_TRUE(visible(panel.footer()));
}

// A program that stops at a word it cannot read says so only in its setup
// card, below the material and tool cards: the reason is scrolled into sight
// when it appears, at the heights a laptop screen leaves the sidebar.
TEST_F(Panel, AProgramsStopReasonIsScrolledIntoSight) {
  for (const int height : {560, 760}) {
    SCOPED_TRACE(height);
    panel.resize(350, height);
    // Starts at the top, so a row found in sight later was brought there by the panel and not left
    // over from the previous height.
    panel.scrollArea()->verticalScrollBar()->setValue(0);
    test::settle();
    ImportedGcode file;
    file.filename = "tool_change.nc";
    file.content = "G21 G90\nG0 Z5\nG0 X0 Y0\nT1 M6\n";
    ImportedProgram program;
    program.valid = false;
    program.diagnostics = {{4, "Unsupported word T1. Carvolane reads only G0 to G4.", true},
                           {0, "Program contains no resolved motion.", true}};
    f.coordinator->document().commitImportedGcode(file, program);
    test::settle();
    ImportedProgramCard* card = nullptr;
    // Looked up after the commit, since opening the program is what puts this card into the panel.
    for (QWidget* each : panel.cards()) {
      if (auto* found = dynamic_cast<ImportedProgramCard*>(each)) card = found;
    }
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->issueRows().size(), 2u);
    QWidget* viewport = panel.scrollArea()->viewport();
    for (QWidget* row : card->issueRows()) {
      // The row is converted to viewport coordinates and has to lie inside completely. Both rows
      // must pass at the same scroll position, so a row cut off at the edge fails.
      const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
      EXPECT_TRUE(viewport->rect().contains(shown))
          << "row at " << shown.y() << ".." << shown.bottom() << " of a " << viewport->height() << " px viewport";
    }
    // Back to a design, so the next height opens the program afresh.
    importSquare();
  }
}

TEST_F(Panel, ProjectMenuMarksUnsavedChanges) {
  bool dirty = false;
  int saves = 0;
  SidebarProjectActions actions;
  // The callbacks refer to the locals, so the test can change the state later without setting the
  // actions again.
  actions.isDirty = [&] { return dirty; };
  actions.save = [&] { ++saves; };
  panel.setProjectActions(actions);
  std::unique_ptr<QMenu> menu(panel.buildProjectMenu());
  EXPECT_TRUE(menu->actions().front()->text().startsWith(QStringLiteral("Save Project\t")));
  dirty = true;
  // The state is read while a menu is being built, so the switch to unsaved shows up in a new
  // menu. The reset also deletes the old one.
  menu.reset(panel.buildProjectMenu());
  QAction* save = menu->actions().front();
  EXPECT_TRUE(save->text().startsWith(QStringLiteral("Save Project *\t")));
  EXPECT_TRUE(save->font().bold());
  save->trigger();
  EXPECT_EQ(saves, 1);
  QStringList labels;
  // The text after the tab differs with the platform's shortcuts, so it is cut off before the
  // labels are compared. Separators are listed as "-".
  for (QAction* a : menu->actions()) labels << (a->isSeparator() ? QStringLiteral("-") : a->text().section('\t', 0, 0));
  EXPECT_EQ(labels, (QStringList{QStringLiteral("Save Project *"), QStringLiteral("Save Project As…"),
                                 QStringLiteral("Set Project Name…"), QStringLiteral("-"),
                                 QStringLiteral("Open Project…"), QStringLiteral("New Project")}));
}

TEST_F(Panel, BadgeDoubleClickTogglesTheDiagnosticsSwitch) {
  test::settle();
  EXPECT_EQ(panel.versionBadge()->text(), QStringLiteral("v") + QStringLiteral(CARVOLANE_TEST_VERSION));
  // Diagnostics are disabled at the start. The first double click therefore has to enable them,
  // and the second has to restore the initial state.
  ASSERT_TRUE(f.coordinator->preview().disableDiagnostics());
  panel.doubleClickBadge();
  EXPECT_FALSE(f.coordinator->preview().disableDiagnostics());
  EXPECT_EQ(panel.floatingMessage()->text(), QStringLiteral("Developer Mode: V-Carve Diagnostics Enabled"));
  panel.doubleClickBadge();
  EXPECT_TRUE(f.coordinator->preview().disableDiagnostics());
  EXPECT_EQ(panel.floatingMessage()->text(), QStringLiteral("Developer Mode: V-Carve Diagnostics Disabled"));
  EXPECT_TRUE(panel.floatingMessage()->isVisible());
  // The message is visible right after the toggle and has to disappear without further input
  // within 3000 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.floatingMessage()->isVisible(); }, 3000));
}

// One notch down over `w`, as the window system delivers it.
void wheelNotchOver(QWidget* w) {
  const QPointF local = QRectF(w->rect()).center();
  // An angle delta of -120 is one notch down. Sending it through the application matters: when the
  // widget ignores the event, Qt passes it on to the parents, which is how the scroll area gets to
  // move.
  QWheelEvent notch(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &notch);
}

TEST_F(Panel, TheWheelScrollsThePanelAndChangesAFieldOnlyWhenFocused) {
  importSquare();
  // A low height makes the content taller than the panel, so there is something to scroll.
  panel.resize(350, 420);
  test::settle();
  auto* area = panel.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the panel must scroll for this check";
  QComboBox* combo = nullptr;
  for (QComboBox* c : area->findChildren<QComboBox*>()) {
    // The current entry must not be the last one, or a notch down could not change the choice even
    // with focus and the final check would fail for the wrong reason.
    if (c->isVisibleTo(&panel) && c->isEnabled() && c->currentIndex() < c->count() - 1) {
      combo = c;
      break;
    }
  }
  ASSERT_NE(combo, nullptr) << area->findChildren<QComboBox*>().size() << " combo boxes";
  area->ensureWidgetVisible(combo);
  test::settle();
  // Bringing the combo box into view may itself have scrolled the panel, so there has to be room
  // left below for the notch to use.
  ASSERT_LT(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
  panel.setFocus();
  ASSERT_FALSE(combo->hasFocus());
  const int before = combo->currentIndex();
  const int scrolled = area->verticalScrollBar()->value();
  wheelNotchOver(combo);
  EXPECT_EQ(combo->currentIndex(), before) << "an unfocused field keeps its value";
  EXPECT_GT(area->verticalScrollBar()->value(), scrolled) << "the panel scrolls instead";
  // With the wheel focus policy the first notch would give the box focus, and the next one would
  // change its value.
  EXPECT_NE(combo->focusPolicy(), Qt::WheelFocus) << "hovering with the wheel gives no focus";

  combo->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(combo->hasFocus());
  wheelNotchOver(combo);
  EXPECT_NE(combo->currentIndex(), before) << "a focused field takes the wheel";
}

TEST(PanelOverAnEmptyDocument, ShowsNoOutputAndIgnoresPresses) {
  test::CoordinatorFixture f;
  // No design is loaded. The eight cards are shown all the same, but the footer offers neither a
  // pending notice nor a clear button.
  Sidebar panel(*f.coordinator, SidebarServices{});
  EXPECT_FALSE(panel.pendingNotice()->isVisibleTo(&panel));
  EXPECT_FALSE(panel.clearButton()->isVisibleTo(&panel));
  panel.generateButton()->click();
  EXPECT_EQ(panel.cards().size(), 8u);
  // Gives work queued by the press a chance to run, so a late output would still be noticed.
  test::settle();
  EXPECT_FALSE(panel.clearButton()->isVisibleTo(&panel)) << "nothing to generate from";
}

TEST(SlotFactory, MakesTheSidebarFromItsCollaborators) {
  test::CoordinatorFixture f;
  // A store of its own, so the run never touches the user's preferences.
  QTemporaryDir dir;
  StudioController studio([store = dir.filePath(QStringLiteral("studio.ini"))] {
    return std::make_unique<QSettings>(store, QSettings::IniFormat);
  });
  DashboardSlotCommands commands;
  std::vector<std::string> routes;
  commands.navigate = [&](const char* path) { routes.emplace_back(path); };
  std::unique_ptr<QWidget> widget(createCutSettingsSidebar(*f.coordinator, studio, nullptr, commands, nullptr));
  auto* panel = dynamic_cast<Sidebar*>(widget.get());
  ASSERT_NE(panel, nullptr);
  // The two buttons are told apart from the others by their tooltips. Routes are recorded in the
  // order of the clicks, so the shapes button has to come before the relief button in the panel.
  for (QToolButton* b : panel->findChildren<QToolButton*>()) {
    if (b->toolTip() == QStringLiteral("Shape & Pattern Studio") ||
        b->toolTip() == QStringLiteral("3D Relief Textures")) {
      b->click();
    }
  }
  EXPECT_EQ(routes, (std::vector<std::string>{"/shapes", "/relief"}));
}

}  // namespace
}  // namespace carvolane::app::sidebar

namespace carvolane::app::sidebar {
namespace {

// The sidebar's own import (used where the dashboard gives none) refuses what
// the dashboard's import refuses, with its sentence, and loses nothing.
TEST(SidebarImport, RefusesAFileOverTheOpenedFileLimitLikeTheDashboard) {
  test::CoordinatorFixture f;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("huge.svg"));
  {
    // The inner block closes the file before it is imported.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sparse: the size is what is measured, nothing is written.
    ASSERT_TRUE(file.resize(kMaxOpenedFileBytes + qint64{1024} * 1024));
  }
  const std::string before = f.coordinator->document().svgFilename();
  // One MiB over the 64 MiB limit makes 65.0 MiB, the two sizes the message names. The file name
  // in the document is compared afterwards to show that the refused file replaced nothing.
  importFileAt(*f.coordinator, path);
  test::settle();
  EXPECT_EQ(f.coordinator->activity().errorMessage(),
            "Error loading file: The file is 65.0 MiB, 1.0 MiB over the limit; files up to 64 MiB can be opened.");
  EXPECT_EQ(f.coordinator->document().svgFilename(), before);
}

}  // namespace
}  // namespace carvolane::app::sidebar
