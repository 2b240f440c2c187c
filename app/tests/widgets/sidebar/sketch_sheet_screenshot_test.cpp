/*
 * Opens the sketch sheet over real windows and checks where its frame sits, how it moves and how
 * it is dismissed, saving pictures when CARVOLANE_SCREENSHOT_DIR is set. The parameterised test
 * runs with animations off, so positions can be checked at once; the two single tests switch them
 * on and wait for the frame to arrive. The motion override holds for the whole process and is
 * therefore cleared again at the end of a test. The sheet is held in a QPointer, which turns null
 * once the sheet has been deleted.
 */
#include <gtest/gtest.h>

#include "widgets/sidebar/sketch_sheet.hpp"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "sidebar_fixture.hpp"
#include "widgets/motion_policy.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app::sidebar {
namespace {

QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1e, 0x20, 0x24));
  p.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Base, QColor(0x2a, 0x2d, 0x33));
  p.setColor(QPalette::Text, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Button, QColor(0x2f, 0x33, 0x3a));
  p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xff));
  p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0xa2, 0xae));
  return p;
}

// A studio controller whose store is a file in `dir`.
std::unique_ptr<StudioController> scratchStudio(const QTemporaryDir& dir) {
  // The factory keeps a reference to dir, so the directory must outlive the controller. Each call
  // opens the same file anew.
  return std::make_unique<StudioController>(
      [&dir] { return std::make_unique<QSettings>(dir.filePath(QStringLiteral("studio.ini")), QSettings::IniFormat); });
}

// A window of the given width with the sheet opened over it, a few strokes
// drawn the way the pointer draws them.
class SketchScreens : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    // Settled frames: the sheet is in place at once.
    MotionPolicy::overrideForTests(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The light theme takes the standard palette of the style set on the line before.
    QApplication::setPalette(dark() ? darkPalette() : QApplication::style()->standardPalette());
    studio_ = scratchStudio(dir_);
  }
  void TearDown() override {
    QApplication::setPalette(saved_);
    MotionPolicy::overrideForTests(std::nullopt);
  }
  int windowWidth() const { return std::get<0>(GetParam()); }
  bool dark() const { return std::get<1>(GetParam()); }

  // Feeds the model pixel positions together with the canvas size, the way a pointer handler
  // would, and leaves two finished strokes.
  void drawSample(SketchStudioBottomSheet& sheet) {
    SketchSheetModel& m = sheet.model();
    const QSizeF size = sheet.canvas()->size();
    // Takes a curve over t from 0 to 1 and offers n + 1 positions: the start and n steps, the last
    // at exactly t = 1.
    auto stroke = [&](auto point, int n) {
      m.startStroke(point(0.0), size);
      for (int i = 1; i <= n; ++i) m.extendStroke(point(static_cast<double>(i) / n), size);
      m.finishStroke();
    };
    // A wave from 15% to 85% of the width, swinging a quarter of the height about the middle, so
    // it stays inside the canvas.
    stroke(
        [&](double t) {
          return QPointF((0.15 + 0.7 * t) * size.width(), (0.5 + 0.25 * std::sin(t * 9)) * size.height());
        },
        80);
    stroke(
        [&](double t) {
          // 6.283 is just short of a full turn, so the ellipse all but closes on itself.
          const double a = t * 6.283;
          return QPointF((0.5 + 0.2 * std::cos(a)) * size.width(), (0.45 + 0.3 * std::sin(a)) * size.height());
        },
        60);
  }

  // Declared before studio_, whose factory refers to it, so it is destroyed after the controller.
  QTemporaryDir dir_;
  std::unique_ptr<StudioController> studio_;
  QPalette saved_;
};

TEST_P(SketchScreens, SheetOverTheWindow) {
  QWidget window;
  window.setAutoFillBackground(true);
  window.resize(windowWidth(), 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<SketchDesign> designs;
  QPointer<SketchStudioBottomSheet> sheet = openSketchSheet(
      *studio_, [&](SketchDesign d) { designs.push_back(std::move(d)); }, &window);
  ASSERT_TRUE(sheet);
  test::settle();
  // The layout switches above 760: a 700 window stacks the sheet, 800 and 1200 put it side by
  // side.
  EXPECT_EQ(sheet->isSideBySide(), windowWidth() > 760);
  QWidget* frame = window.findChild<QWidget*>(QStringLiteral("sketch-sheet-frame"));
  ASSERT_NE(frame, nullptr);
  // The frame fills the window up to a cap of 900: widths 700 and 800 give 700 and 800, and 1200
  // gives 900.
  EXPECT_EQ(frame->width(), std::min(windowWidth(), windowWidth() > 760 ? 900 : windowWidth()));
  // QRect::bottom is the last row inside the rectangle, so a frame flush with a 900 high window
  // ends at 899.
  EXPECT_EQ(frame->geometry().bottom(), window.height() - 1);
  const QByteArray out = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  auto save = [&](const QString& state) {
    if (out.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(out));
    const QString file = QStringLiteral("sketch_sheet_%1_%2_%3.png")
                             .arg(windowWidth())
                             .arg(state, dark() ? QStringLiteral("dark") : QStringLiteral("light"));
    EXPECT_TRUE(window.grab().save(QDir(QString::fromLocal8Bit(out)).filePath(file)));
  };
  save(QStringLiteral("empty"));
  drawSample(*sheet);
  test::settle();
  EXPECT_TRUE(sheet->useButton()->isEnabled());
  save(QStringLiteral("drawn"));

  // A press beside the sheet dismisses it, with the last sync.
  QWidget* layer = window.findChild<QWidget*>(QStringLiteral("sketch-sheet-layer"));
  ASSERT_NE(layer, nullptr);
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
  test::settle();
  EXPECT_FALSE(sheet);
  // Dismissing keeps both strokes in the studio but hands no design to the sink.
  EXPECT_EQ(studio_->sketchState().strokes.size(), 2u);
  EXPECT_TRUE(designs.empty());
}

TEST(SketchSheetLayer, RisesFromTheBottomEdgeWhenAnimationsRun) {
  MotionPolicy::overrideForTests(true);
  // The studio outlives the window and the sheet in it.
  QTemporaryDir dir;
  std::unique_ptr<StudioController> studio = scratchStudio(dir);
  QWidget window;
  window.resize(800, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // An empty sink is enough, as the sheet is closed without using the sketch.
  QPointer<SketchStudioBottomSheet> sheet = openSketchSheet(*studio, {}, &window);
  ASSERT_TRUE(sheet);
  QWidget* frame = window.findChild<QWidget*>(QStringLiteral("sketch-sheet-frame"));
  ASSERT_NE(frame, nullptr);
  // Still below its place at first, then in place.
  EXPECT_GT(frame->geometry().bottom(), window.height() - 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->geometry().bottom() == window.height() - 1; }, 2000));
  sheet->closeButton()->click();
  test::settle();
  EXPECT_FALSE(sheet);
  MotionPolicy::overrideForTests(std::nullopt);
}

TEST(SketchSheetLayer, EasesToTheHeightItsPreviewAsksFor) {
  MotionPolicy::overrideForTests(true);
  // The studio outlives the window and the sheet in it.
  QTemporaryDir dir;
  std::unique_ptr<StudioController> studio = scratchStudio(dir);
  QWidget window;
  window.resize(1200, 1500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<SketchStudioBottomSheet> sheet = openSketchSheet(*studio, {}, &window);
  ASSERT_TRUE(sheet);
  QWidget* frame = window.findChild<QWidget*>(QStringLiteral("sketch-sheet-frame"));
  // The opening movement has to finish first, or its motion would mix with the change of height
  // measured below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry().bottom() == window.height() - 1; }, 2000));
  // Positions are relative to a 100 × 75 canvas given with them, so the stroke ends at 90/100 =
  // 0.9 and 60/75 = 0.8 whatever the real canvas measures.
  sheet->model().startStroke({10, 10}, {100, 75});
  sheet->model().extendStroke({90, 60}, {100, 75});
  sheet->model().finishStroke();
  test::settle();
  const int before = frame->height();
  // A tall sketch: the preview box turns from square to 0.6.
  sheet->heightField()->typeText(QStringLiteral("300"));
  QCoreApplication::processEvents();
  // The width is still 120, so the ratio 120/300 = 0.4 is held at 0.6. Right after the change the
  // frame may have grown by less than 100 pixels; passing that mark later shows that it eases
  // instead of jumping.
  EXPECT_LT(frame->height(), before + 100);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->height() > before + 100; }, 2000))
      << before << " " << frame->height();
  // The sheet grows upwards, with its lower edge staying on the window's.
  EXPECT_EQ(frame->geometry().bottom(), window.height() - 1);
  sheet->closeSheet();
  MotionPolicy::overrideForTests(std::nullopt);
}

// Three widths on both sides of the layout switch, each in light and dark, make six runs.
INSTANTIATE_TEST_SUITE_P(Widths, SketchScreens,
                         ::testing::Combine(::testing::Values(700, 800, 1200), ::testing::Values(false, true)));

}  // namespace
}  // namespace carvolane::app::sidebar
