// The studio's number fields and pictures drawn in the light and the dark
// theme and checked; with CARVOLANE_SCREENSHOT_DIR set the pictures are kept.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "domain/shapes/cnc_shape_svg_generator.hpp"
#include "fake_studio_timers.hpp"
#include "widgets/inputs/info_popup.hpp"
#include "widgets/studio/relief_preview_view.hpp"
#include "widgets/studio/studio_colors.hpp"
#include "widgets/studio/studio_number_field.hpp"
#include "widgets/studio/studio_svg.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

// Builds the dark theme's palette. Leaving out the colour group makes each call cover the active,
// inactive and disabled groups, so a disabled widget gets the same colours here.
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

// Runs each test once per theme: the parameter is true for dark and false for light.
class StudioScreenshots : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    qputenv("CARVOLANE_REDUCED_MOTION", "1");
    // The palette belongs to the whole application, so it is saved before it is replaced and put
    // back in TearDown; otherwise a dark run would colour the tests after it.
    saved_ = QApplication::palette();
    QApplication::setPalette(GetParam() ? darkPalette() : QApplication::style()->standardPalette());
  }
  void TearDown() override {
    QApplication::setPalette(saved_);
    qunsetenv("CARVOLANE_REDUCED_MOTION");
  }
  // Adds the theme to the name, so that the two runs of a test don't share one picture:
  // "studio-thumbnails" becomes "studio-thumbnails-dark" or "studio-thumbnails-light".
  static QString shotName(const char* name) {
    return QStringLiteral("%1-%2").arg(QLatin1String(name),
                                       GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
  }
  void save(const QImage& image, const char* name) { testing::expectPicture(image, shotName(name)); }

  QPalette saved_;
};

StudioNumberFieldInputs fieldInputs(StudioParameter p, double value) {
  StudioNumberFieldInputs in;
  in.parameter = std::move(p);
  in.value = value;
  // The key is read from in.parameter because p has already been moved from.
  in.identityKey = QString::fromStdString(in.parameter.key);
  return in;
}

TEST_P(StudioScreenshots, NumberFields) {
  auto timers = std::make_shared<testing::FakeStudioTimers>();
  QWidget window;
  window.resize(360, 420);
  window.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&window);
  layout->setSpacing(14);
  auto* width = new StudioNumberField(
      fieldInputs({.key = "width", .label = "Width", .unit = "mm", .min = 0.1, .max = 2000, .step = 1}, 120), nullptr,
      timers);
  StudioNumberFieldInputs depthIn =
      fieldInputs({.key = "depth", .label = "Depth", .unit = "mm", .min = 0.5, .max = 20, .step = 0.5}, 3);
  depthIn.slider = true;
  depthIn.help = QStringLiteral("How deep the deepest valley is cut below the stock top.");
  auto* depth = new StudioNumberField(std::move(depthIn), nullptr, timers);
  auto* teeth = new StudioNumberField(
      fieldInputs(
          {.key = "teeth", .label = "Teeth", .unit = std::nullopt, .min = 3, .max = 64, .step = 1, .integer = true},
          12),
      nullptr, timers);
  for (QWidget* w : {static_cast<QWidget*>(width), static_cast<QWidget*>(depth), static_cast<QWidget*>(teeth)}) {
    // The fields are made without a parent. Adding them to the window's layout makes them its
    // children, so they are deleted with the window.
    layout->addWidget(w);
  }
  layout->addStretch(1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The teeth field holds a refused number; the width field is being dragged.
  teeth->state().handleChanged(QStringLiteral("3.5"));
  teeth->state().commit();
  // The drag stays open until after the picture is taken, so that the picture shows the field in
  // its dragged state.
  width->state().handleDragStart();
  // Lets the event loop run, so that pending layout and paint events are handled before positions
  // are read and the window is grabbed.
  QTest::qWait(50);
  // The text starts after the handle, which sits inside the field.
  const QRect handle(width->handle()->mapTo(width->lineEdit(), QPoint(0, 0)), width->handle()->size());
  EXPECT_TRUE(width->lineEdit()->rect().contains(handle));
  // QRect::right() is left + width - 1, and two more pixels are allowed. A handle at x = 4 that is
  // 20 wide ends at 23, so a left margin of 21 or more passes.
  EXPECT_GE(width->lineEdit()->textMargins().left(), handle.right() - 2);
  EXPECT_TRUE(teeth->errorLabel()->isVisible());
  save(window.grab().toImage(), "studio-number-fields");
  width->state().handleDragEnd();

  depth->handleHelp()->showPopup();
  QTest::qWait(50);
  ASSERT_TRUE(depth->handleHelp()->isPopupShowing());
  save(window.grab().toImage(), "studio-number-field-help");
  depth->handleHelp()->hidePopup();
}

// Thumbnails of generated shapes in the theme's text colour, at full and
// half strength, beside relief thumbnails.
TEST_P(StudioScreenshots, Thumbnails) {
  const StudioColors colours = studioColors();
  // Four columns of 100 pixels with gaps of 10 and a margin on both sides give 450 pixels. The
  // rows start at 10, 120 and 230.
  QImage sheet(4 * 110 + 10, 350, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(GetParam() ? QColor(0x1E, 0x20, 0x24) : QColor(Qt::white));
  QPainter painter(&sheet);
  int x = 10;
  for (CncShapeType type :
       {CncShapeType::roundedRectangle, CncShapeType::oval, CncShapeType::diamond, CncShapeType::circle}) {
    CncShapeParameters parameters;
    const auto shape = CncShapeSvgGenerator::generateGeometry(type, parameters);
    ASSERT_TRUE(shape.ok()) << shape.error();
    const auto svg = studioThumbnailSvg(shape->svg, shape->width, shape->height);
    ASSERT_TRUE(svg);
    QColor half = colours.text;
    // Half strength comes from the tint's own alpha; the SVG text is the same in both rows.
    half.setAlphaF(0.5f);
    painter.drawImage(x, 10, StudioSvgColorMapper(colours.text).render(QByteArray::fromStdString(*svg), {100, 100}));
    painter.drawImage(x, 120, StudioSvgColorMapper(half).render(QByteArray::fromStdString(*svg), {50, 50}));
    x += 110;
  }
  ReliefThumbnailRenderer reliefs;
  ReliefPreview dome;
  dome.columns = 80;
  dome.rows = 60;
  for (std::uint32_t r = 0; r < dome.rows; ++r) {
    for (std::uint32_t c = 0; c < dome.columns; ++c) {
      // The divisors are the last column and row index, so u and v each run from 0 to about one
      // full turn. That gives three waves across and two down, with heights between -3 and -1.
      const double u = c / 79.0 * 6.283, v = r / 59.0 * 6.283;
      // Heights are stored row by row, 80 * 60 = 4800 of them, so the column loop has to be the
      // inner one.
      dome.heights.push_back(-2 - std::sin(3 * u) * std::cos(2 * v));
    }
  }
  // 160 by 120 has the same 4:3 proportions as the 80 by 60 samples, so the relief is not
  // stretched.
  const QImage relief = reliefs.thumbnail(QStringLiteral("dome"), dome, 160, 120, QSize(100, 100));
  ASSERT_FALSE(relief.isNull());
  painter.drawImage(10, 230, relief);
  // The painter has to let go of the sheet before the picture is read.
  painter.end();
  save(sheet, "studio-thumbnails");
}

// Bool() yields false and true; the lambda names the runs "light" and "dark" instead of by index.
INSTANTIATE_TEST_SUITE_P(Themes, StudioScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& theme) { return theme.param ? "dark" : "light"; });

}  // namespace
}  // namespace carvolane::app
