/*
 * Tests the sketch sheet from the inside out: its model alone, then the sheet driven by mouse, pen
 * and typed text, then the sheet wired to a coordinator, with the grid painter at the end. Strokes
 * are held as fractions of the canvas from 0 to 1, while input arrives in pixels along with the
 * canvas size. RecordingStudio keeps the states the sheet syncs, so a test reads the last of its
 * updates to see what was stored. Destroying the sheet and opening another over the same studio
 * stands for reopening it.
 */
#include <gtest/gtest.h>

#include "widgets/sidebar/sketch_sheet.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>
#include <vector>

#include "sidebar_fixture.hpp"
#include "widgets/sidebar/shape_selection/grid_background_painter.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app::sidebar {
namespace {

// A studio controller over a scratch store that records every state it is
// handed: the store is opened right after each update takes its state.
struct RecordingStudio {
  RecordingStudio()
      : studio(std::make_unique<StudioController>([this] {
          if (studio) updates.push_back(studio->sketchState());
          return std::make_unique<QSettings>(dir.filePath(QStringLiteral("studio.ini")), QSettings::IniFormat);
        })) {}
  // The directory and the list come before studio, whose factory uses both, so they are built
  // before it and destroyed after it.
  QTemporaryDir dir;
  std::vector<SketchStudioState> updates;
  std::unique_ptr<StudioController> studio;
};

// Collects the console lines written while it lives.
struct ConsoleLines {
  ConsoleLines() { previous = qInstallMessageHandler(&ConsoleLines::handle); }
  ~ConsoleLines() { qInstallMessageHandler(previous); }
  // Qt takes a plain function pointer as handler, so this is static and has to collect into shared
  // storage instead of a member.
  static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { lines().push_back(text); }
  // The list outlives the object that captured it: a test clears it beforehand and can still read
  // it once the old handler is back.
  static std::vector<QString>& lines() {
    static std::vector<QString> all;
    return all;
  }
  QtMessageHandler previous = nullptr;
};

// x runs from 0.1 to just under 0.9 and y wobbles by at most 0.012, so with the values used here
// the points stay on the canvas and just their number can break a limit.
SketchStroke wave(std::size_t points, double y = 0.5) {
  SketchStroke s;
  for (std::size_t i = 0; i < points; ++i) {
    s.push_back(
        {0.1 + 0.8 * static_cast<double>(i) / static_cast<double>(points), y + 0.002 * static_cast<double>(i % 7)});
  }
  return s;
}

TEST(SketchSheetModel, StoredStateBeyondTheLimitsGivesTheDefaultWithOneConsoleLine) {
  struct Case {
    const char* name;
    std::size_t strokes;
    std::size_t pointsEach;
    bool kept;
  };
  // Each pair sits on a limit and one past it. 300 strokes of 2 points make 600 points, far below
  // the point limit, so the stroke count decides; 4 × 2500 is exactly 10000 points.
  const Case cases[] = {
      {"300 strokes", 300, 2, true},
      {"301 strokes", 301, 2, false},
      {"10000 points", 4, 2500, true},
      {"10001 points", 1, 10001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SketchStudioState stored;
    stored.width = 80;
    stored.strokes.assign(c.strokes, wave(c.pointsEach));
    ConsoleLines::lines().clear();
    SketchStudioState got;
    {
      // The inner scope puts the previous handler back as soon as guardedState returns, so the
      // checks don't add to the list.
      ConsoleLines console;
      got = SketchSheetModel::guardedState(stored);
    }
    if (c.kept) {
      EXPECT_EQ(got, stored);
      EXPECT_TRUE(ConsoleLines::lines().empty());
    } else {
      // A state past a limit is dropped whole, width included, not trimmed to fit.
      EXPECT_EQ(got, SketchStudioState{});
      ASSERT_EQ(ConsoleLines::lines().size(), 1u);
      EXPECT_TRUE(ConsoleLines::lines()[0].startsWith(QStringLiteral("Ignoring the stored sketch: ")));
    }
  }
}

TEST(SketchSheetModel, LoadingTakesTheStoredStateOnceWithoutSyncing) {
  RecordingStudio rec;
  // Width, height and simplification all differ from the defaults, so a value that wasn't loaded
  // shows up.
  SketchStudioState stored{{wave(20), wave(30, 0.3)}, 200, 80.5, 0.6};
  rec.studio->updateSketchStudioState(stored);
  // Forgets the write made by the setup itself; whatever is recorded from here on comes from the
  // model.
  rec.updates.clear();

  SketchSheetModel model(*rec.studio);
  model.loadFromStudio();
  EXPECT_EQ(model.widthText(), QStringLiteral("200"));
  EXPECT_EQ(model.heightText(), QStringLiteral("80.5"));
  EXPECT_EQ(model.simplification(), 0.6);
  EXPECT_EQ(model.strokes(), stored.strokes);
  // The controller never hears the new size with the strokes held before.
  EXPECT_TRUE(rec.updates.empty());
  EXPECT_EQ(model.toStudioState(), stored);

  // Only the first load counts.
  rec.studio->updateSketchStudioState(SketchStudioState{});
  // The studio now holds an empty sketch, so a second load that took effect would wipe the
  // strokes.
  model.loadFromStudio();
  EXPECT_EQ(model.strokes(), stored.strokes);
}

TEST(SketchSheetModel, NumbersOfTheFieldsAndThePreviewLine) {
  struct Case {
    double value;
    const char* field;
    const char* sheet;
  };
  // Field texts keep the digits of the value, while the sheet's line rounds to two decimals and
  // drops trailing zeros: 12.3456 becomes 12.35 and 99.9999999999 becomes 100.
  for (const Case c : {Case{120, "120", "120"}, Case{80.5, "80.5", "80.5"}, Case{12.3456, "12.3456", "12.35"},
                       Case{99.9999999999, "99.9999999999", "100"}, Case{0.1, "0.1", "0.1"}}) {
    EXPECT_EQ(SketchSheetModel::formatNumber(c.value), QString::fromLatin1(c.field)) << c.value;
    EXPECT_EQ(SketchSheetModel::sheetNumber(c.value), QString::fromLatin1(c.sheet)) << c.value;
  }
}

TEST(SketchSheetModel, ThemedSvgRecoloursOnlyThePreview) {
  const std::string svg = *SketchSvgSpec{{{{0.1, 0.1}, {0.9, 0.5}}}, 120, 80, 0.35}.toSvg();
  const std::string themed = SketchSheetModel::themedSvg(svg, 120, 80, QColor(0x2e, 0x6b, 0xd8));
  // The width is the double just below 1.8 written out in full, so this pins the number format as
  // well as the size.
  EXPECT_NE(themed.find("stroke=\"#2e6bd8\" stroke-width=\"1.7999999999999998\""), std::string::npos) << themed;
  // The SVG itself draws in #000; none of that may be left once the preview colour is in.
  EXPECT_EQ(themed.find("#000"), std::string::npos);
  // A small drawing keeps a visible line.
  const std::string small = *SketchSvgSpec{{{{0.1, 0.1}, {0.9, 0.5}}}, 10, 20, 0.35}.toSvg();
  EXPECT_NE(SketchSheetModel::themedSvg(small, 10, 20, QColor(1, 2, 3)).find("stroke=\"#010203\" stroke-width=\"0.5\""),
            std::string::npos);
}

// ---- The sheet under QTest ----

struct SheetFixture : ::testing::Test {
  void SetUp() override { open(); }
  // Also called by tests to open a new sheet over the same studio after the old one was reset. The
  // close callback just sets a flag and the sheet lives on, so a test can still read its model
  // after closing.
  void open() {
    closed = false;
    sheet = std::make_unique<SketchStudioBottomSheet>(
        *rec.studio, [this](SketchDesign d) { designs.push_back(std::move(d)); }, [this] { closed = true; });
    sheet->resize(720, 1100);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  }
  QWidget* canvas() const { return sheet->canvas(); }
  // Turns canvas fractions into whole pixels by cutting off the rest, so the fraction the model
  // works out can be slightly smaller than the one given.
  QPoint at(double x, double y) const {
    return QPoint(static_cast<int>(x * canvas()->width()), static_cast<int>(y * canvas()->height()));
  }
  // Needs at least one point. The release repeats the last position, which adds no point of its
  // own: four points in give a stroke of four.
  void draw(std::vector<QPoint> points) {
    QTest::mousePress(canvas(), Qt::LeftButton, {}, points.front());
    for (std::size_t i = 1; i < points.size(); ++i) QTest::mouseMove(canvas(), points[i]);
    QTest::mouseRelease(canvas(), Qt::LeftButton, {}, points.back());
  }
  void type(SidebarField* field, const QString& text) { field->typeText(text); }

  // Declared before sheet, which works on this studio, so the sheet is destroyed first.
  RecordingStudio rec;
  std::unique_ptr<SketchStudioBottomSheet> sheet;
  std::vector<SketchDesign> designs;
  bool closed = false;
};

TEST_F(SheetFixture, OpensOnDefaultsWithAnEmptyCanvas) {
  EXPECT_EQ(sheet->widthField()->text(), QStringLiteral("120"));
  EXPECT_EQ(sheet->heightField()->text(), QStringLiteral("120"));
  EXPECT_EQ(sheet->simplifyValue()->text(), QStringLiteral("35%"));
  EXPECT_FALSE(sheet->undoButton()->isEnabled());
  EXPECT_FALSE(sheet->clearButton()->isEnabled());
  EXPECT_FALSE(sheet->useButton()->isEnabled());
  EXPECT_EQ(sheet->previewBox()->message(), QStringLiteral("Draw at least one stroke before creating an SVG."));
  EXPECT_EQ(sheet->summary()->text(), QStringLiteral("0 vector points  |  120 × 120 mm"));
  // These object names are looked up as strings, so renaming one in the sheet breaks the lookup
  // without a compile error.
  for (const char* name :
       {"sketch-canvas", "sketch-width", "sketch-height", "use-sketch", "reset-sketch-defaults-btn"}) {
    EXPECT_NE(sheet->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  }
  EXPECT_EQ(sheet->resetButton()->toolTip(), QStringLiteral("Reset Defaults"));
  EXPECT_EQ(sheet->widthField()->caption(), QStringLiteral("Width (mm)"));
}

TEST_F(SheetFixture, AClickWithoutMovementShowsADotThenIsDiscarded) {
  QTest::mousePress(canvas(), Qt::LeftButton, {}, at(0.5, 0.5));
  ASSERT_TRUE(sheet->model().activeStroke());
  EXPECT_EQ(sheet->model().activeStroke()->size(), 1u);
  // A stroke in progress is enough to enable undo, although no finished stroke exists yet.
  EXPECT_TRUE(sheet->undoButton()->isEnabled());
  QTest::mouseRelease(canvas(), Qt::LeftButton, {}, at(0.5, 0.5));
  // A stroke of one point is dropped on release, so undo has nothing left to act on.
  EXPECT_FALSE(sheet->model().activeStroke());
  EXPECT_TRUE(sheet->model().strokes().empty());
  EXPECT_FALSE(sheet->undoButton()->isEnabled());
}

TEST_F(SheetFixture, DraggingOutsideTheCanvasDrawsAlongItsEdge) {
  // Positions beyond the canvas are clamped on each axis: right of and above it gives (1, 0), left
  // of and below it gives (0, 1).
  const QPoint far(canvas()->width() + 200, -50);
  draw({at(0.5, 0.5), at(0.9, 0.2), far, QPoint(-30, canvas()->height() + 40)});
  ASSERT_EQ(sheet->model().strokes().size(), 1u);
  const SketchStroke& s = sheet->model().strokes()[0];
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2], (SketchPoint{1, 0}));
  EXPECT_EQ(s[3], (SketchPoint{0, 1}));
  for (const SketchPoint& p : s) {
    EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
  }
  EXPECT_TRUE(sheet->useButton()->isEnabled());
  // Each finished stroke reaches the studio.
  ASSERT_FALSE(rec.updates.empty());
  EXPECT_EQ(rec.updates.back().strokes, sheet->model().strokes());
}

TEST_F(SheetFixture, UndoWhileDrawingDropsOnlyTheStrokeInProgress) {
  draw({at(0.1, 0.1), at(0.4, 0.3)});
  draw({at(0.2, 0.6), at(0.8, 0.7)});
  QTest::mousePress(canvas(), Qt::LeftButton, {}, at(0.3, 0.3));
  QTest::mouseMove(canvas(), at(0.6, 0.4));
  ASSERT_TRUE(sheet->model().activeStroke());
  // The stroke count stays at 2 here, since undo takes the unfinished stroke first; the next click
  // is the one that goes from 2 to 1.
  sheet->undoButton()->click();
  EXPECT_FALSE(sheet->model().activeStroke());
  EXPECT_EQ(sheet->model().strokes().size(), 2u);
  // The button is released after its stroke is gone, and that must not bring the stroke back.
  QTest::mouseRelease(canvas(), Qt::LeftButton, {}, at(0.6, 0.4));
  EXPECT_EQ(sheet->model().strokes().size(), 2u);
  sheet->undoButton()->click();
  EXPECT_EQ(sheet->model().strokes().size(), 1u);
  sheet->clearButton()->click();
  EXPECT_TRUE(sheet->model().strokes().empty());
  EXPECT_TRUE(rec.updates.back().strokes.empty());
}

TEST_F(SheetFixture, PenInputDrawsLikeTheMouse) {
  // The event needs some pointing device; the primary one serves, as no tablet is attached to the
  // test.
  const QPointingDevice* pen = QPointingDevice::primaryPointingDevice();
  auto send = [&](QEvent::Type type, QPointF p) {
    QTabletEvent event(type, pen, p, canvas()->mapToGlobal(p), 0.5, 0, 0, 0, 0, 0, {},
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
    QApplication::sendEvent(canvas(), &event);
    // Qt turns tablet events that a widget leaves unaccepted into mouse events, so accepting them
    // keeps a pen stroke from being handled a second time as a mouse stroke.
    EXPECT_TRUE(event.isAccepted());
  };
  send(QEvent::TabletPress, at(0.2, 0.2));
  send(QEvent::TabletMove, at(0.5, 0.4));
  send(QEvent::TabletMove, at(0.5, 0.4001));  // closer than the least step: not added
  send(QEvent::TabletMove, at(0.7, 0.8));
  send(QEvent::TabletRelease, at(0.7, 0.8));
  ASSERT_EQ(sheet->model().strokes().size(), 1u);
  // The press and two of the moves count; the tiny move and the release at the last position add
  // nothing.
  EXPECT_EQ(sheet->model().strokes()[0].size(), 3u);
}

TEST_F(SheetFixture, SizeTextsDriveThePreview) {
  draw({at(0.1, 0.1), at(0.5, 0.9), at(0.9, 0.2)});
  struct Case {
    const char* width;
    const char* height;
    bool valid;
    double ratio;
    const char* message;
    const char* summary;
  };
  // The preview's ratio is width over height, held between 0.6 and 1.8: 300/100 = 3 gives 1.8,
  // 100/300 gives 0.6 and 150/100 passes as 1.5. An invalid size gives a square box and no points.
  // A text that isn't a number counts as 0 in the summary, whereas 2000.5 is a number and is shown
  // as typed.
  const Case cases[] = {
      {"300", "100", true, 1.8, "", "3 vector points  |  300 × 100 mm"},
      {"100", "300", true, 0.6, "", "3 vector points  |  100 × 300 mm"},
      {"150", "100", true, 1.5, "", "3 vector points  |  150 × 100 mm"},
      {"abc", "100", false, 1, "Width must be a number.", "0 vector points  |  0 × 100 mm"},
      {"120", "", false, 1, "Height must be a number.", "0 vector points  |  120 × 0 mm"},
      {"2000.5", "100", false, 1, "Width must be 2000 mm or less.", "0 vector points  |  2000.5 × 100 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    type(sheet->widthField(), QString::fromLatin1(c.width));
    type(sheet->heightField(), QString::fromLatin1(c.height));
    // Checked once both fields are typed, because in between the new width is paired with the
    // height of the case before.
    EXPECT_EQ(sheet->useButton()->isEnabled(), c.valid);
    EXPECT_DOUBLE_EQ(sheet->previewBox()->aspectRatio(), c.ratio);
    EXPECT_EQ(sheet->previewBox()->message(), QString::fromLatin1(c.message));
    // The summary holds a × sign, so it is decoded as UTF-8, unlike the plain ASCII texts above.
    EXPECT_EQ(sheet->summary()->text(), QString::fromUtf8(c.summary));
  }
  // A text that is not a number is stored as 120.
  type(sheet->widthField(), QStringLiteral("abc"));
  EXPECT_EQ(rec.updates.back().width, 120);
}

TEST_F(SheetFixture, SimplifySliderSyncsAndShowsPercent) {
  draw({at(0.1, 0.1), at(0.5, 0.9), at(0.9, 0.2)});
  // The slider counts in thousandths: 1000 stands for a simplification of 1.0 and 100%.
  sheet->simplifySlider()->setValue(1000);
  EXPECT_EQ(sheet->simplifyValue()->text(), QStringLiteral("100%"));
  EXPECT_EQ(rec.updates.back().simplification, 1.0);
  sheet->simplifySlider()->setValue(0);
  EXPECT_EQ(sheet->simplifyValue()->text(), QStringLiteral("0%"));
}

TEST_F(SheetFixture, ManyStrokesShowTheLimitInThePreview) {
  // A stored sketch at the limit loads; one more drawn stroke passes it.
  SketchStudioState full;
  // 300 strokes of 2 points are 600 points, so the limit on points plays no part.
  full.strokes.assign(300, SketchStroke{{0.1, 0.1}, {0.3, 0.2}});
  rec.studio->updateSketchStudioState(full);
  // An open sheet loads the studio's state just once, so the full sketch needs a new sheet to show
  // up.
  sheet.reset();
  open();
  ASSERT_EQ(sheet->model().strokes().size(), 300u);
  EXPECT_TRUE(sheet->useButton()->isEnabled());
  // The stroke past the limit is not blocked while drawing; the preview reports it and the button
  // is disabled.
  draw({at(0.5, 0.5), at(0.7, 0.9)});
  EXPECT_EQ(sheet->previewBox()->message(), QStringLiteral("Use 300 strokes or fewer."));
  EXPECT_FALSE(sheet->useButton()->isEnabled());
}

TEST_F(SheetFixture, ReopeningRestoresAndResetGoesBackToDefaults) {
  draw({at(0.1, 0.1), at(0.5, 0.9)});
  type(sheet->widthField(), QStringLiteral("90"));
  type(sheet->heightField(), QStringLiteral("60.25"));
  sheet->simplifySlider()->setValue(700);
  // A copy, since the model it comes from goes away with the sheet.
  const auto strokes = sheet->model().strokes();
  sheet->closeButton()->click();
  EXPECT_TRUE(closed);
  // With the old sheet destroyed, what the next one shows can come from the studio alone.
  sheet.reset();

  open();
  EXPECT_EQ(sheet->model().strokes(), strokes);
  EXPECT_EQ(sheet->widthField()->text(), QStringLiteral("90"));
  EXPECT_EQ(sheet->heightField()->text(), QStringLiteral("60.25"));
  EXPECT_EQ(sheet->simplifyValue()->text(), QStringLiteral("70%"));
  EXPECT_EQ(sheet->simplifySlider()->value(), 700);

  sheet->resetButton()->click();
  EXPECT_TRUE(sheet->model().strokes().empty());
  EXPECT_EQ(sheet->widthField()->text(), QStringLiteral("120"));
  EXPECT_EQ(sheet->heightField()->text(), QStringLiteral("120"));
  EXPECT_EQ(sheet->simplifyValue()->text(), QStringLiteral("35%"));
  // The reset is synced too, so reopening afterwards would not bring the old sketch back.
  EXPECT_EQ(rec.updates.back(), SketchStudioState{});
}

TEST_F(SheetFixture, UseSvgHandsTheSketchOverAndCloses) {
  draw({at(0.1, 0.1), at(0.9, 0.5)});
  sheet->useButton()->click();
  EXPECT_TRUE(closed);
  ASSERT_EQ(designs.size(), 1u);
  EXPECT_EQ(designs[0].filename, "sketch-120x120.svg");
  // Rebuilds the expected SVG from the strokes and the default size and simplification. The match,
  // with the black 0.1 line checked below, shows that the preview's colour and line width don't
  // reach the design handed over.
  const SketchSvgSpec spec{sheet->model().strokes(), 120, 120, 0.35};
  EXPECT_EQ(designs[0].svg, *spec.toSvg());
  EXPECT_NE(designs[0].svg.find("stroke=\"#000\" stroke-width=\"0.1\""), std::string::npos);
  // The design carries the state it was made from, equal to what the studio holds.
  EXPECT_EQ(designs[0].state, rec.studio->sketchState());
  EXPECT_EQ(designs[0].state.strokes, sheet->model().strokes());
}

TEST(SketchSheetCoordinator, TheCoordinatorImportsTheSketchAsASketch) {
  test::CoordinatorFixture fixture;
  RecordingStudio rec;
  bool closed = false;
  SketchStudioBottomSheet sheet(*rec.studio, coordinatorSketchSink(fixture.coordinator), [&] { closed = true; });
  sheet.resize(720, 1000);
  sheet.show();
  sheet.model().startStroke({10, 10}, {100, 75});
  sheet.model().extendStroke({90, 40}, {100, 75});
  sheet.model().finishStroke();
  // The width stays at its default, so the file name below becomes 120x80.
  sheet.heightField()->typeText(QStringLiteral("80"));
  sheet.useButton()->click();
  // The import isn't finished when the click returns, so the events get about 200 ms before the
  // document is read.
  test::settle(200);
  EXPECT_TRUE(closed);
  EXPECT_EQ(fixture.coordinator->document().svgFilename(), "sketch-120x80.svg");
}

TEST(GridBackgroundPainter, LinesAtEveryMultipleBelowTheSizeAndRepaintOnColour) {
  // Lines are 15 pixels apart; at 46 × 31 the last ones fall on the final column, 45, and the
  // final row, 30.
  QImage image(46, 31, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    GridBackgroundPainter(Qt::black).paint(painter, image.size());
  }
  // The image starts white at 255, so a threshold of 250 also catches a faint line.
  auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 250; };
  // Row 7 lies between the horizontal lines at 0 and 15, so a dark pixel there belongs to a
  // vertical line.
  for (int x : {0, 15, 30, 45}) EXPECT_TRUE(dark(x, 7)) << x;
  for (int x : {7, 22, 37}) EXPECT_FALSE(dark(x, 7)) << x;
  for (int y : {0, 15, 30}) EXPECT_TRUE(dark(7, y)) << y;
  EXPECT_TRUE(GridBackgroundPainter(Qt::red).shouldRepaint(GridBackgroundPainter(Qt::blue)));
  // With the same colour, a different second argument alone asks for no repaint.
  EXPECT_FALSE(GridBackgroundPainter(Qt::red, 15).shouldRepaint(GridBackgroundPainter(Qt::red, 30)));
}

}  // namespace
}  // namespace carvolane::app::sidebar
