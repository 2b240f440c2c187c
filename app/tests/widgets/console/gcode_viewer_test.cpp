// The console widget over scripted dialogs: what it shows, when it splits
// the text, how it follows the active line, and the copy, export and send
// actions; then the console fed from a real coordinator.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "../../support/screenshot_checks.hpp"
#include "console_fakes.hpp"
#include "controllers/activity_controller.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "controllers/simulation_controller.hpp"
#include "fake_machine_clock.hpp"
#include "shell/themes.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/gcode_viewer/console_services.hpp"
#include "widgets/gcode_viewer/gcode_console.hpp"
#include "widgets/gcode_viewer/gcode_list_model.hpp"
#include "widgets/gcode_viewer/gcode_viewer.hpp"
#include "widgets/pipeline/fake_pipeline.hpp"

namespace carvolane::app {
namespace {

using testing::FakeConsoleServices;

// Each call makes a new string object, so two calls with equal text give different pointers. Tests
// that compare pointers or force a comparison by content rely on that.
std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// A generated program as the writer lays it out: a header, then one
// "G0 X"/"G1 X" line per move.
std::string programFor(const std::vector<Move>& moves, int headerLines = 3) {
  std::string out;
  for (int i = 0; i < headerLines; ++i) out += "; header " + std::to_string(i) + "\n";
  for (const Move& m : moves) {
    if (m.is_rapid()) {
      // The retract line is a G0 without an X word and belongs to no entry in the move list. It
      // shifts every later move down by one line, which is what makes the mapping from moves to
      // lines worth testing.
      out += "G0 Z5.0000 ; Retract to Safe Z\nG0 X" + std::to_string(m.x) + " Y" + std::to_string(m.y) + "\n";
    } else {
      out += "G1 X" + std::to_string(m.x) + " Y" + std::to_string(m.y) + " Z" + std::to_string(m.z) + " F100.0\n";
    }
  }
  // There is no newline after M30. The viewer counts the empty piece after a final newline as a
  // line of its own, so adding one would raise the expected totals by one.
  out += "M5\nM30";
  return out;
}

// Line n carries X n, counted from 1. Each line ends in a newline, so the listing has one more row
// than asked for: longProgram(2000) gives 2001 rows, the last of them empty.
std::string longProgram(int lines) {
  std::string out;
  for (int i = 1; i <= lines; ++i) out += "G1 X" + std::to_string(i) + " Y0 Z-1 F100\n";
  return out;
}

// Builds a viewer on fakes and real controllers. The viewer is declared last because members are
// built in declaration order and destroyed in reverse: its collaborators exist before its
// constructor receives them and are still there when it goes. The same order keeps the temporary
// folder alive for as long as the guide.
class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest() : viewer(services, preview, simulation, guide) { viewer.resize(296, 640); }

  QLabel* label(const char* name) { return viewer.findChild<QLabel*>(QLatin1String(name)); }
  QPushButton* button(const char* name) { return viewer.findChild<QPushButton*>(QLatin1String(name)); }
  // isVisibleTo asks whether the widget would show if the viewer did, so these checks work without
  // opening a window. A null pointer counts as not shown.
  bool shown(QWidget* w) { return w && w->isVisibleTo(&viewer); }
  // Needed only where real geometry matters, such as scrolling, clicks and tooltips. The ASSERT
  // leaves this helper, not the test that called it.
  void showViewer() {
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  }
  // The value is in pixels, not rows; the expectations below multiply row numbers by a row height
  // of 18.
  int scrollValue() { return viewer.listView()->verticalScrollBar()->value(); }
  int viewportHeight() { return viewer.listView()->viewport()->height(); }

  FakeConsoleServices services;
  PreviewController preview;
  SimulationController simulation{std::make_shared<testing::FakeBackend>(),
                                  std::make_shared<machine::testing::FakeMachineClock>()};
  QTemporaryDir prefs;
  // The guide opens its settings through this factory. Pointing it at an ini file in the temporary
  // folder keeps the tests away from the settings of the user who runs them. The path is captured
  // by value, so the factory does not reach back into the fixture.
  FirstRunGuideController guide{[path = prefs.filePath(QStringLiteral("guide.ini"))] {
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
  }};
  GCodeViewer viewer;
};

TEST_F(ViewerTest, WithoutAProgramShowsTheEmptyStateAndNoActions) {
  auto* stack = viewer.findChild<QStackedWidget*>(QStringLiteral("listingStack"));
  EXPECT_EQ(stack->currentIndex(), 0);
  EXPECT_EQ(label("emptyListing")->text(), "Import an SVG and click\n\"Generate G-Code\"\nto view instructions.");
  EXPECT_EQ(label("totalLinesValue")->text(), "0");
  EXPECT_EQ(label("cutDistanceValue")->text(), "0.0 mm");
  EXPECT_EQ(label("rapidDistanceValue")->text(), "0.0 mm");
  EXPECT_FALSE(shown(button("copyButton")));
  EXPECT_FALSE(shown(button("exportButton")));
  EXPECT_FALSE(shown(button("sendToMachineButton")));
  testing::screenshot(viewer, "console_no_program.png");

  // The send button depends on the callback alone: these inputs carry no program, yet the button
  // appears, while copy stays hidden for want of a text.
  int sent = 0;
  GcodeViewerInputs in;
  in.onSendToMachine = [&] { ++sent; };
  viewer.setInputs(in);
  EXPECT_TRUE(shown(button("sendToMachineButton")));
  EXPECT_FALSE(shown(button("copyButton")));
  button("sendToMachineButton")->click();
  EXPECT_EQ(sent, 1);
}

// An opened program ready to send, as tall as the console of a 1280 x 800
// window and shorter: the listing gives up its height, the send, copy and
// export buttons stay whole, in that order, inside the console.
TEST_F(ViewerTest, TheSendAndExportButtonsStayInsideAShortConsole) {
  GcodeViewerInputs in;
  in.gcode = shared(longProgram(2000));
  in.isImportedProgram = true;
  in.onSendToMachine = [] {};
  viewer.setInputs(in);
  showViewer();
  for (int height : {760, 500, 300}) {
    // The window stays open and only shrinks, so each height is reached by laying out again from
    // the previous one. Processing events lets that layout finish before the rectangles are read.
    SCOPED_TRACE(height);
    viewer.resize(296, height);
    QApplication::processEvents();
    QPushButton* send = button("sendToMachineButton");
    QPushButton* save = button("exportButton");
    ASSERT_TRUE(shown(send));
    // A button's own geometry is relative to its parent. Mapping its corner to the viewer puts
    // both buttons and the console in one coordinate system.
    const QRect sendRect(send->mapTo(&viewer, QPoint(0, 0)), send->size());
    const QRect saveRect(save->mapTo(&viewer, QPoint(0, 0)), save->size());
    EXPECT_TRUE(viewer.rect().contains(sendRect)) << sendRect.bottom() << " of " << height;
    EXPECT_TRUE(viewer.rect().contains(saveRect)) << saveRect.bottom() << " of " << height;
    EXPECT_LE(sendRect.bottom(), saveRect.top());
    // Being inside the console is not enough, since a squashed button would pass that check too;
    // this one catches a layout that saves room by squeezing it.
    EXPECT_GE(send->height(), send->minimumHeight());
    EXPECT_GT(viewportHeight(), 0) << "some of the listing is still shown";
  }
}

TEST_F(ViewerTest, GeneratedProgramShowsLinesAndDistances) {
  const std::vector<Move> moves = {Move::rapid(10, 0), Move::linear(10, 0, -2, 100), Move::linear(20, 0, -2, 100)};
  GcodeViewerInputs in;
  in.gcode = shared(programFor(moves));
  in.toolpath = std::make_shared<const Toolpath>(Toolpath{moves});
  in.safeZ = 5;
  viewer.setInputs(in);
  // 3 header, 2 for the rapid, 2 feeds, M5 and M30.
  EXPECT_EQ(viewer.totalLines(), 9u);
  EXPECT_EQ(label("totalLinesValue")->text(), "9");
  EXPECT_EQ(label("cutDistanceValue")->text(), "12.0 mm");  // 2 mm of the plunge, then 10
  // The rapid runs from the origin to X10, hence 10 mm. The retract to Z5 stands only in the text
  // and adds nothing, because distances are summed from the moves.
  EXPECT_EQ(label("rapidDistanceValue")->text(), "10.0 mm");
  EXPECT_EQ(viewer.moveLineNumbers(), (std::vector<std::uint32_t>{5, 6, 7}));
  EXPECT_TRUE(shown(label("cutDistanceValue")));
  // Rows of a generated program show the bare text; those of an opened one start with their number
  // and two spaces, as the next test expects.
  EXPECT_EQ(viewer.listModel()->rowText(0), "; header 0");
  EXPECT_TRUE(shown(button("copyButton")));
  EXPECT_TRUE(shown(button("exportButton")));
}

TEST_F(ViewerTest, OpenedProgramIsNumberedWithoutDistancesOrMoveLines) {
  GcodeViewerInputs in;
  in.gcode = shared("G0 X1 Y1\nG1 X2 Y1 Z-1 F100\n");
  in.isImportedProgram = true;
  viewer.setInputs(in);
  // Two lines of text and the empty one after the final newline make three, and the empty one gets
  // a number as well.
  EXPECT_EQ(viewer.totalLines(), 3u);
  EXPECT_EQ(viewer.listModel()->rowText(0), "1  G0 X1 Y1");
  EXPECT_EQ(viewer.listModel()->rowText(2), "3  ");
  EXPECT_FALSE(shown(label("cutDistanceValue")));
  EXPECT_TRUE(viewer.moveLineNumbers().empty());
}

// A row too long for the console is cut with an ellipsis; resting the pointer
// on it shows the whole line, and a row shown whole offers nothing more.
TEST_F(ViewerTest, ACutRowShowsItsWholeTextOnHover) {
  const QString longLine = QStringLiteral("G1 X24.4878 Y7.0671 Z-1.5000 F1524.0 ; a comment long enough to be cut");
  GcodeViewerInputs in;
  in.gcode = shared(QStringLiteral("G0 X1 Y1\n%1\n").arg(longLine).toStdString());
  in.isImportedProgram = true;
  viewer.setInputs(in);
  showViewer();
  QListView* list = viewer.listView();
  // Sends the tooltip event straight to the viewport instead of waiting for the hover delay. The
  // viewport is the target because the row rectangles are in its coordinates. An empty result
  // means that no tip came up.
  auto tipAt = [&](int row) {
    const QRect rect = list->visualRect(viewer.listModel()->index(row));
    QHelpEvent help(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // The row without a tip is asked first: tooltip visibility is global to the application, so a
  // tip left from the long row could be mistaken for one of this row.
  EXPECT_EQ(tipAt(0), QString());
  EXPECT_EQ(tipAt(1), QStringLiteral("2  ") + longLine);
  // The tip belongs to the application and not to the viewer, so it is closed here rather than
  // left for later tests.
  QToolTip::hideText();
}

TEST_F(ViewerTest, SplitsAndSumsOnlyForANewTextOrToolpath) {
  const std::vector<Move> moves = {Move::rapid(1, 0), Move::linear(1, 0, -1, 100)};
  GcodeViewerInputs in;
  in.gcode = shared(programFor(moves));
  in.toolpath = std::make_shared<const Toolpath>(Toolpath{moves});
  viewer.setInputs(in);
  // The counter is read after the first build and compared relatively, so the test does not depend
  // on how many builds the setup took.
  const int built = viewer.listingBuilds();

  viewer.setInputs(in);                                          // a rebuild with the same inputs
  in.gcode = shared(*in.gcode);                                  // equal text, another copy
  in.toolpath = std::make_shared<const Toolpath>(*in.toolpath);  // equal moves, another copy
  in.hasPendingChanges = true;
  viewer.setInputs(in);
  preview.setSelectedGcodeLine(2);  // the listing redraws, nothing is recomputed
  EXPECT_EQ(viewer.listingBuilds(), built);

  // Only the moves change here; the text still names X1. The rapid length becomes 5, from the
  // 3-4-5 triangle between the origin and (3, 4), which shows that the sum comes from the toolpath
  // and not from the text.
  in.toolpath = std::make_shared<const Toolpath>(Toolpath{{Move::rapid(3, 4)}});
  viewer.setInputs(in);
  EXPECT_EQ(viewer.listingBuilds(), built + 1);
  EXPECT_EQ(viewer.distances().rapid, 5);

  in.gcode = shared("G0 X1\n");
  viewer.setInputs(in);
  EXPECT_EQ(viewer.listingBuilds(), built + 2);
  EXPECT_EQ(viewer.totalLines(), 2u);
}

TEST_F(ViewerTest, SelectedLineLightsItsRowAndScrollsItIntoView) {
  GcodeViewerInputs in;
  in.gcode = shared(longProgram(2000));
  viewer.setInputs(in);
  showViewer();
  const int height = viewportHeight();
  // The scroll checks need a listing with room around the active line; a nearly collapsed viewport
  // would make them meaningless.
  ASSERT_GT(height, 100);

  preview.setSelectedGcodeLine(500);
  EXPECT_EQ(viewer.activeLine(), 500);
  EXPECT_TRUE(viewer.listModel()->data(viewer.listModel()->index(499), GcodeListModel::ActiveRole).toBool());
  EXPECT_EQ(scrollValue(), 0) << "the jump waits for the frame";
  QTest::qWait(20);
  // The jump puts the top of the row a quarter of the way down the viewport. Row 499 starts at 499
  // * 18 = 8982, so a viewport 400 pixels high would scroll to 8882.
  EXPECT_EQ(scrollValue(), static_cast<int>(std::lround(499 * 18 - 0.25 * height)));

  // A line already well inside the viewport does not move the listing.
  const int before = scrollValue();
  preview.setSelectedGcodeLine(502);
  QTest::qWait(20);
  EXPECT_EQ(scrollValue(), before);
  EXPECT_FALSE(viewer.listModel()->data(viewer.listModel()->index(499), GcodeListModel::ActiveRole).toBool());

  // Near the end the jump stops at the end of the scroll range.
  preview.setSelectedGcodeLine(2001);
  QTest::qWait(20);
  EXPECT_EQ(scrollValue(), viewer.listView()->verticalScrollBar()->maximum());

  // A line superseded before its frame never scrolls.
  preview.setSelectedGcodeLine(10);
  preview.setSelectedGcodeLine(std::nullopt);
  QTest::qWait(20);
  EXPECT_EQ(scrollValue(), viewer.listView()->verticalScrollBar()->maximum());
}

TEST_F(ViewerTest, ANewProgramOpensAtItsFirstLine) {
  GcodeViewerInputs in;
  in.gcode = shared(longProgram(2000));
  viewer.setInputs(in);
  showViewer();
  preview.setSelectedGcodeLine(1500);
  QTest::qWait(20);
  // Row 1499 starts at 26982 pixels, so passing 18000 proves that the listing really left the top;
  // otherwise the final check for 0 would hold without any reset.
  ASSERT_GT(scrollValue(), 1000 * 18);
  // With no active line left, the position after the next program is set can come only from the
  // change of program.
  preview.setSelectedGcodeLine(std::nullopt);

  GcodeViewerInputs opened;
  opened.gcode = shared(longProgram(900));
  opened.isImportedProgram = true;
  viewer.setInputs(opened);
  QTest::qWait(20);
  EXPECT_EQ(scrollValue(), 0);
  // Asks which row is really drawn at the top, since a scroll bar at 0 alone does not show that
  // the view has followed.
  EXPECT_EQ(viewer.listView()->indexAt(QPoint(4, 4)).row(), 0);
}

TEST_F(ViewerTest, TappedLineOfAnOpenedProgramDoesNotScroll) {
  std::vector<std::int64_t> taps;
  GcodeViewerInputs in;
  in.gcode = shared(longProgram(400));
  in.isImportedProgram = true;
  in.onLineTap = [&](std::int64_t line) {
    taps.push_back(line);
    // The selection changes while the tap is still being handled, so the viewer must have noted
    // the tap before it runs this callback.
    preview.setSelectedGcodeLine(line);  // as the coordinator does
  };
  viewer.setInputs(in);
  showViewer();
  // The last fully visible row lies in the lower band: lit without a tap it
  // would scroll.
  const int lastRow = viewportHeight() / 18 - 1;
  const QRect rect = viewer.listView()->visualRect(viewer.listModel()->index(lastRow));
  QTest::mouseClick(viewer.listView()->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_EQ(taps, (std::vector<std::int64_t>{lastRow + 1}));
  QTest::qWait(20);
  EXPECT_EQ(viewer.activeLine(), lastRow + 1);
  EXPECT_EQ(scrollValue(), 0);

  // The next line is selected without a tap and does scroll, so the exemption covers the tapped
  // line only and does not switch off following.
  preview.setSelectedGcodeLine(lastRow + 2);
  QTest::qWait(20);
  EXPECT_GT(scrollValue(), 0);
}

TEST_F(ViewerTest, CopyAsksOnlyForAStaleProgram) {
  GcodeViewerInputs in;
  in.gcode = shared("G0 X1\nG1 X2 Y0 Z-1 F100");
  viewer.setInputs(in);
  // waitFor runs an event loop until the coroutine ends, so the log is complete when the next line
  // reads it.
  QCoro::waitFor(viewer.copyGCode());
  EXPECT_EQ(services.clipboard, QString::fromStdString(*in.gcode));
  EXPECT_EQ(services.log, (std::vector<std::string>{"clipboard", "notice:plain:G-Code copied to clipboard"}));

  services.log.clear();
  // Emptying the optional lets the declined copy below be told apart from one that wrote the same
  // text again.
  services.clipboard.reset();
  in.hasPendingChanges = true;
  viewer.setInputs(in);
  services.staleAnswer = false;
  QCoro::waitFor(viewer.copyGCode());
  EXPECT_EQ(services.log, (std::vector<std::string>{"stale:copy"}));
  EXPECT_FALSE(services.clipboard);

  services.staleAnswer = true;
  QCoro::waitFor(viewer.copyGCode());
  EXPECT_EQ(services.clipboard, QString::fromStdString(*in.gcode));

  // An empty text is copied as it is.
  in.gcode = shared("");
  in.hasPendingChanges = false;
  viewer.setInputs(in);
  QCoro::waitFor(viewer.copyGCode());
  // The optional must hold an empty string here; an optional without a value would not compare
  // equal. Export differs and refuses an empty program.
  EXPECT_EQ(services.clipboard, QString());
}

TEST_F(ViewerTest, ExportWritesTheFileThenReportsInOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("job.nc"));
  {
    // The old content is longer than the new, so writing over it without truncating would leave a
    // tail behind. The inner scope closes the file before the export replaces it.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older, longer program that must be replaced entirely");
  }
  GcodeViewerInputs in;
  in.gcode = shared("G0 X1\nM30\n");
  in.exportFileName = "job.NC.nc";
  viewer.setInputs(in);
  services.saveAnswer = target;
  QCoro::waitFor(viewer.exportGCode());
  // The suggested name ends in a single .nc: "job.NC.nc" becomes "job.nc", and in the next test
  // "archive.tar" becomes "archive.nc".
  EXPECT_EQ(services.suggested, "job.nc");
  // The order matters: the event, the notice and the review prompt come after the dialog has given
  // a path, and the failure cases below show that none of them follows a cancel.
  EXPECT_EQ(services.log, (std::vector<std::string>{"save:job.nc", "event",
                                                    "notice:success:G-Code exported successfully", "review"}));
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("G0 X1\nM30\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("job.nc")}) << "no temporary left";
}

TEST_F(ViewerTest, ExportThatIsCancelledDeclinedOrFailsReportsNoSuccess) {
  GcodeViewerInputs in;
  in.gcode = shared("G0 X1\n");
  in.exportFileName = "archive.tar";
  viewer.setInputs(in);

  services.saveAnswer.reset();
  QCoro::waitFor(viewer.exportGCode());
  EXPECT_EQ(services.log, (std::vector<std::string>{"save:archive.nc"})) << "a cancel counts nothing";

  services.log.clear();
  // The fake's staleAnswer is left at its default, and this step relies on that default being a
  // refusal.
  in.hasPendingChanges = true;
  viewer.setInputs(in);
  QCoro::waitFor(viewer.exportGCode());
  EXPECT_EQ(services.log, (std::vector<std::string>{"stale:export"})) << "declined: no save dialog";

  services.log.clear();
  in.hasPendingChanges = false;
  viewer.setInputs(in);
  QTemporaryDir dir;
  // The parent folders do not exist, so the dialog succeeds and the write itself fails.
  services.saveAnswer = dir.filePath(QStringLiteral("missing/folder/out.nc"));
  QCoro::waitFor(viewer.exportGCode());
  // This must be an ASSERT, because the next line indexes the second entry.
  ASSERT_EQ(services.log.size(), 2u);
  // rfind from position 0 tests for a prefix. The rest of the notice is the error text, which can
  // differ between systems.
  EXPECT_EQ(services.log[1].rfind("notice:error:Failed to export G-Code: ", 0), 0u) << services.log[1];

  services.log.clear();
  in.gcode = shared("");
  viewer.setInputs(in);
  QCoro::waitFor(viewer.exportGCode());
  EXPECT_TRUE(services.log.empty()) << "an empty program is not exported";
}

TEST_F(ViewerTest, ExportOfAClosedConsoleShowsNothing) {
  // Allocated on the heap because it has to be deleted while its export is still waiting; the
  // fixture's own viewer lives until the end of the test.
  auto* closing = new GCodeViewer(services, preview, simulation, guide);
  GcodeViewerInputs in;
  in.gcode = shared("G0 X1\n");
  in.exportFileName = "a.nc";
  closing->setInputs(in);
  services.saveAnswer = QStringLiteral("/nonexistent/never/written.nc");
  // The dialog answers only after the console is gone.
  services.log.clear();
  services.saveGate = std::make_shared<machine::Completion>();
  // A QCoro task starts running at once, so the export has already asked for a path and is
  // suspended at the gate when the viewer is deleted on the next line.
  QCoro::Task<> running = closing->exportGCode();
  delete closing;
  // Resumes the coroutine after its viewer is gone. From here it may not touch the widget, and the
  // log must gain neither a notice nor an event.
  services.saveGate->complete();
  QCoro::waitFor(std::move(running));
  EXPECT_EQ(services.log, (std::vector<std::string>{"save:a.nc"}));
}

TEST_F(ViewerTest, OperationChooserFollowsTheListAndTheIndex) {
  auto ops = std::make_shared<std::vector<ReliefOperation>>(2);
  (*ops)[0].name = "Rough Pass";
  (*ops)[0].settings.tool.diameter = 6;
  (*ops)[1].name = "Finishing Pass";
  (*ops)[1].settings.tool.diameter = 3.175;
  std::vector<int> chosen;
  GcodeViewerInputs in;
  in.gcode = shared("G0 X1\n");
  in.operations = ops;
  in.selectedOperationIndex = 0;
  in.onOperationSelected = [&](int i) { chosen.push_back(i); };
  viewer.setInputs(in);
  auto* box = viewer.findChild<QWidget*>(QStringLiteral("operationBox"));
  EXPECT_TRUE(shown(box));
  QWidget* field = viewer.findChild<QWidget*>(QStringLiteral("operationField"));
  auto* combo = field->findChild<QComboBox*>();
  ASSERT_EQ(combo->count(), 2);
  // The diameter shows at least one decimal and keeps those it needs: 6 reads as 6.0, while 3.175
  // stays as it is.
  EXPECT_EQ(combo->itemText(0), QString::fromUtf8("Rough Pass \u00b7 6.0 mm"));
  EXPECT_EQ(combo->itemText(1), QString::fromUtf8("Finishing Pass \u00b7 3.175 mm"));
  EXPECT_EQ(combo->currentIndex(), 0);
  // Qt emits activated only when a user picks an entry, not when code sets the index, so the test
  // emits it itself to stand for a choice.
  emit combo->activated(1);
  EXPECT_EQ(chosen, std::vector<int>{1});

  viewer.setInputs(in);
  EXPECT_EQ(viewer.findChild<QWidget*>(QStringLiteral("operationField")), field) << "same list and index: kept";
  in.selectedOperationIndex = 1;
  viewer.setInputs(in);
  // The chooser is looked up afresh because a new index may replace the whole field; the earlier
  // field and combo pointers must not be used after this.
  QWidget* rebuilt = viewer.findChild<QWidget*>(QStringLiteral("operationField"));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->findChild<QComboBox*>()->currentIndex(), 1);

  in.operations.reset();
  viewer.setInputs(in);
  EXPECT_FALSE(shown(box));
  testing::screenshot(viewer, "console_empty_after_relief.png");
}

TEST(StaleProgramDialog, AsksWithTheActionAndAnswersOnlyForTheConfirmButton) {
  StaleProgramDialog dialog("export");
  EXPECT_EQ(dialog.confirmButton()->text(), "EXPORT ANYWAY");
  EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
  EXPECT_LE(dialog.maximumWidth(), 400);
  const auto* text = dialog.findChild<QLabel*>(QStringLiteral("staleText"));
  EXPECT_TRUE(text->text().contains("If you export now"));

  QtConsoleServices services;
  QWidget host;
  for (const bool confirm : {true, false}) {
    // The timer fires once the wait below runs the event loop, by which time the dialog is open as
    // a child of host. It has to be set before the wait, which does not return until the dialog is
    // answered.
    QTimer::singleShot(0, [&host, confirm] {
      auto* open = host.findChild<StaleProgramDialog*>();
      ASSERT_NE(open, nullptr);
      if (confirm) {
        open->confirmButton()->click();
      } else {
        open->reject();  // Escape or the window's close
      }
    });
    EXPECT_EQ(carvolane::app::testing::wait(services.confirmStaleProgram(&host, "copy")), confirm);
    // Destroys a dialog that was scheduled for deletion now, so that the second round's findChild
    // cannot pick up the one from the first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The warning reads at 4.5:1 in both themes, its red title and button too,
// and nothing in it is cut off.
TEST(StaleProgramDialog, ReadsInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The palette is global to the application. It is set before the dialog is built, and the
    // inner block destroys the dialog before the default palette is put back, so the theme does
    // not leak into other tests.
    QApplication::setPalette(themePalette(themeColors(dark)));
    {
      StaleProgramDialog dialog("export");
      dialog.show();
      QTest::qWait(50);
      carvolane::app::testing::expectReadable(dialog, QStringLiteral("stale_program_%1").arg(dark ? "dark" : "light"));
      // Joining the clipped texts and comparing with an empty string makes a failure name the
      // texts that were cut.
      EXPECT_EQ(carvolane::app::testing::clippedTexts(dialog).join(QStringLiteral("; ")).toStdString(), "");
    }
    QApplication::setPalette(QPalette());
  }
}

TEST(AtomicWrite, ReplacesTheTargetOrLeavesItAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.nc"));
  // The first text is longer than the second, so any remainder of it would show up in the final
  // read.
  ASSERT_TRUE(writeFileAtomically(path, "first, longer text").ok());
  ASSERT_TRUE(writeFileAtomically(path, "second").ok());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("second"));
  // Missing folders are not created; the write fails and returns a status with a message.
  const Status failed = writeFileAtomically(dir.filePath(QStringLiteral("no/such/dir/out.nc")), "x");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());
}

// ---- Fed from the coordinator ----

class ConsoleBindingTest : public ::testing::Test {
 protected:
  ConsoleBindingTest() : coordinator(DashboardCoordinator::create(std::make_shared<testing::FakeBackend>())) {}
  // The destructor body runs before the members are destroyed, so the coordinator is disposed
  // while the console still exists. After that the widget goes first, then the coordinator, then
  // the services.
  ~ConsoleBindingTest() override { coordinator->dispose(); }

  GCodeViewer* console(GcodeConsoleHooks hooks = {}) {
    // Replaces whatever services the caller put in the hooks, so no test here can open a real
    // dialog or reach the real clipboard.
    hooks.services = services;
    widget.reset(createGcodeConsole(*coordinator, nullptr, std::move(hooks)));
    // The factory returns a plain QWidget pointer. The cast is unchecked and relies on the console
    // being the GCodeViewer itself and not a wrapper around it. The fixture keeps ownership.
    return static_cast<GCodeViewer*>(widget.get());
  }

  GenerationResult result(std::string gcode, std::vector<Move> moves) {
    GenerationResult r;
    r.gcode = shared(std::move(gcode));
    r.toolpath = std::make_shared<const Toolpath>(Toolpath{std::move(moves)});
    // Takes the document's current settings, so the result matches the document it is handed to.
    r.settings = coordinator->document().settings();
    return r;
  }

  std::shared_ptr<FakeConsoleServices> services = std::make_shared<FakeConsoleServices>();
  std::shared_ptr<DashboardCoordinator> coordinator;
  std::unique_ptr<QWidget> widget;
};

TEST_F(ConsoleBindingTest, ShowsTheGeneratedProgramWithoutCopyingIt) {
  GCodeViewer* viewer = console();
  EXPECT_EQ(viewer->totalLines(), 0u);
  EXPECT_EQ(viewer->inputs().exportFileName, "sample_pattern.nc");

  coordinator->generation().setGenerationResult(result("G0 X1 Y1\nG1 X1 Y1 Z-1 F100", {Move::rapid(1, 1)}));
  EXPECT_EQ(viewer->totalLines(), 2u);
  // Compares addresses, not content: the viewer must hold the very string and toolpath that the
  // generation result owns.
  EXPECT_EQ(viewer->inputs().gcode.get(), coordinator->generation().result()->gcode.get());
  EXPECT_EQ(viewer->inputs().toolpath.get(), coordinator->generation().result()->toolpath.get());
  EXPECT_FALSE(viewer->inputs().hasPendingChanges);

  coordinator->generation().markPendingChanges();
  EXPECT_TRUE(viewer->inputs().hasPendingChanges);
  EXPECT_FALSE(viewer->inputs().onSendToMachine) << "no send routine given";
}

TEST_F(ConsoleBindingTest, AJobOfSeveralOperationsShowsTheChosenOne) {
  int sends = 0;
  GcodeConsoleHooks hooks;
  hooks.sendToMachine = [&] { ++sends; };
  GCodeViewer* viewer = console(hooks);
  // The text "combined" must not appear in the listing: once there are operations, the chosen one
  // supplies the text.
  GenerationResult r = result("combined", {});
  auto ops = std::make_shared<std::vector<ReliefOperation>>(2);
  (*ops)[0].name = "Rough Pass";
  (*ops)[0].gcode = "G0 X1\nrough";
  (*ops)[0].toolpath.moves = {Move::rapid(1, 0)};
  (*ops)[1].name = "Finishing Pass";
  (*ops)[1].gcode = "G0 X2\nfinish\nend";
  (*ops)[1].toolpath.moves = {Move::rapid(2, 0), Move::rapid(2, 1)};
  r.operations = ops;
  coordinator->generation().setGenerationResult(r);
  EXPECT_EQ(viewer->listModel()->rowText(1), "rough");
  // The operation's name is added to the base name in lower case with underscores, so "Rough Pass"
  // gives "_rough_pass".
  EXPECT_EQ(viewer->inputs().exportFileName, "sample_pattern_rough_pass.nc");
  // The viewer points at the string inside the operations vector, so that vector has to stay alive
  // and unchanged while it is shown.
  EXPECT_EQ(viewer->inputs().gcode.get(), &(*ops)[0].gcode);

  auto* combo = viewer->findChild<QWidget*>(QStringLiteral("operationField"))->findChild<QComboBox*>();
  // The choice makes a full round: the combo reports it, the coordinator stores the index, and new
  // inputs come back to the viewer with the other text and file name.
  emit combo->activated(1);
  EXPECT_EQ(coordinator->generation().selectedOperationIndex(), 1);
  EXPECT_EQ(viewer->totalLines(), 3u);
  EXPECT_EQ(viewer->inputs().exportFileName, "sample_pattern_finishing_pass.nc");
  ASSERT_TRUE(viewer->inputs().onSendToMachine);
  viewer->resize(296, 600);
  testing::screenshot(*viewer, "console_relief_chooser.png");
}

TEST_F(ConsoleBindingTest, AnOpenedProgramIsListedUnderItsOwnName) {
  GcodeConsoleHooks hooks;
  hooks.sendToMachine = [] {};
  GCodeViewer* viewer = console(hooks);
  ImportedGcode file;
  file.filename = "PROGRAM.NC";
  file.content = "G0 X0 Y0\nG1 X10 Y0 Z-1 F300\nM30";
  file.setupConfirmed = false;
  ImportedProgram program;
  coordinator->document().commitImportedGcode(file, program);
  EXPECT_TRUE(viewer->inputs().isImportedProgram);
  // An opened file keeps its name and the case of its extension, in place of the name derived from
  // the design.
  EXPECT_EQ(viewer->inputs().exportFileName, "PROGRAM.NC");
  EXPECT_EQ(viewer->listModel()->rowText(1), "2  G1 X10 Y0 Z-1 F300");
  EXPECT_FALSE(viewer->inputs().onSendToMachine) << "not ready before the setup is confirmed";
  file.setupConfirmed = true;
  coordinator->document().commitImportedGcode(file, program);
  QTest::qWait(20);
  // Confirmation alone is not enough for this program, so the expectation follows whether the
  // coordinator has a simulation session instead of assuming one.
  EXPECT_EQ(static_cast<bool>(viewer->inputs().onSendToMachine), coordinator->simulation().session() != nullptr)
      << "ready once confirmed with a simulation session";
  EXPECT_TRUE(viewer->inputs().onLineTap);
  const auto* text = viewer->inputs().gcode.get();
  // Notifies without any change, which makes the binding build its inputs again; the text must
  // still be the same object.
  coordinator->document().notifyListeners();
  EXPECT_EQ(viewer->inputs().gcode.get(), text) << "an unchanged opened program is not copied again";
  viewer->resize(296, 600);
  testing::screenshot(*viewer, "console_opened.png");
}

// The preview stops at a word it does not read; GRBL may run the program
// all the same, so it can be sent once its setup is confirmed.
TEST_F(ConsoleBindingTest, AProgramThePreviewStopsReadingCanBeSent) {
  GcodeConsoleHooks hooks;
  hooks.sendToMachine = [] {};
  GCodeViewer* viewer = console(hooks);
  ImportedGcode file;
  file.filename = "offset.nc";
  file.content = "G21 G90\nG0 Z5\nG43.1 Z-1.5\nG1 Z-1 F300\nM2\n";
  ImportedProgram program;
  program.valid = false;
  program.diagnostics = {{3, "Unsupported G43.1: interpretation stops here.", true}};
  // The same invalid program is committed twice and only the confirmation differs, so that flag
  // alone decides whether sending is offered.
  for (const bool confirmed : {false, true}) {
    file.setupConfirmed = confirmed;
    coordinator->document().commitImportedGcode(file, program);
    QTest::qWait(20);
    EXPECT_EQ(static_cast<bool>(viewer->inputs().onSendToMachine), confirmed) << "confirmed " << confirmed;
    EXPECT_EQ(viewer->findChild<QWidget*>(QStringLiteral("sendToMachineButton"))->isVisibleTo(viewer), confirmed);
  }
}

TEST_F(ConsoleBindingTest, ScreenshotOfAGeneratedProgram) {
  GCodeViewer* viewer = console(GcodeConsoleHooks{[] {}, {}, {}});
  std::vector<Move> moves;
  // Each round adds three moves but four lines of text, because of the retract. With six header
  // lines and the two closing ones the program has 6 + 40 * 4 + 2 = 168 lines.
  for (int i = 0; i < 40; ++i) {
    moves.push_back(Move::rapid(i, 0));
    moves.push_back(Move::linear(i, 0, -1.5, 800));
    moves.push_back(Move::linear(i, 20, -1.5, 800));
  }
  coordinator->generation().setGenerationResult(result(programFor(moves, 6), moves));
  viewer->resize(296, 720);
  viewer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  coordinator->preview().setSelectedGcodeLine(12);
  QTest::qWait(20);
  testing::screenshot(*viewer, "console_generated.png");
}

}  // namespace
}  // namespace carvolane::app
