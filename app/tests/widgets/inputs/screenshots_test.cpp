// Each shared input drawn in the light and the dark theme and checked; with
// CARVOLANE_SCREENSHOT_DIR set the pictures are kept.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "widgets/generation_correction_form.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/inputs/horizontal_scroll_view.hpp"
#include "widgets/inputs/info_popup.hpp"
#include "widgets/settings_dialog.hpp"

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

// These colours are set for the active, inactive and disabled groups alike, because setColor
// without a group covers all three. Roles not named here keep what a default-constructed QPalette
// gives them.
QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1E, 0x20, 0x24));
  p.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEB));
  p.setColor(QPalette::Base, QColor(0x26, 0x29, 0x2E));
  p.setColor(QPalette::AlternateBase, QColor(0x2C, 0x2F, 0x35));
  p.setColor(QPalette::Text, QColor(0xE6, 0xE8, 0xEB));
  p.setColor(QPalette::Button, QColor(0x2C, 0x2F, 0x35));
  p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE8, 0xEB));
  p.setColor(QPalette::Highlight, QColor(0x90, 0xCA, 0xF9));
  p.setColor(QPalette::HighlightedText, QColor(0x0D, 0x1B, 0x2A));
  p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x90, 0x98));
  p.setColor(QPalette::Mid, QColor(0x55, 0x5B, 0x63));
  return p;
}

// The parameter is the theme: true for dark, false for light. The palette belongs to the whole
// application, so the fixture must put it back for whatever test runs next in the same process.
class Screenshots : public ::testing::TestWithParam<bool> {
 protected:
  // The palette is saved before it is replaced. The light run takes the style's standard palette
  // and not the one in force, so an earlier palette change does not reach its pictures.
  void SetUp() override {
    saved_ = QApplication::palette();
    QApplication::setPalette(GetParam() ? darkPalette() : QApplication::style()->standardPalette());
  }
  // GoogleTest calls this even when an ASSERT has ended the test body early, so a failed wait does
  // not leave the dark palette behind.
  void TearDown() override { QApplication::setPalette(saved_); }
  // The theme goes into the name so the two runs of one test do not share a picture: "numpad"
  // becomes "numpad-light" or "numpad-dark".
  static QString shotName(const char* name) {
    return QStringLiteral("%1-%2").arg(QLatin1String(name),
                                       GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
  }
  void save(const QImage& image, const char* name) { testing::expectPicture(image, shotName(name)); }
  void save(QWidget& widget, const char* name) { testing::expectScreenshot(widget, shotName(name)); }
  // Keeps the event loop running for a fixed 350 ms so pending layout, paint and animation steps
  // can happen. It checks no condition, so anything that takes longer is pictured half way.
  static void settle() { QTest::qWait(350); }

  QPalette saved_;
};

TEST_P(Screenshots, Numpad) {
  QWidget window;
  window.resize(420, 420);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Spindle speed")));
  auto* edit = new QLineEdit(QStringLiteral("18000"));
  auto* input = new inputs::AdaptiveNumericInput(edit, {.signKey = false, .decimalKey = true});
  layout->addWidget(input);
  layout->addStretch(1);
  window.show();
  window.activateWindow();
  // Being exposed is not enough here: a click gives the edit keyboard focus only while its window
  // is the active one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::mouseClick(edit, Qt::LeftButton);
  settle();
  // Stops the test before a picture without the numpad is compared.
  ASSERT_TRUE(input->isNumpadShowing());
  save(window, "numpad");
}

TEST_P(Screenshots, DropdownOpen) {
  QWidget window;
  window.resize(360, 320);
  auto* layout = new QVBoxLayout(&window);
  auto* dropdown = new inputs::AdaptiveDropdown({{QVariant(0), QStringLiteral("GRBL")},
                                                 {QVariant(1), QStringLiteral("Marlin")},
                                                 {QVariant(2), QStringLiteral("LinuxCNC")},
                                                 {QVariant(3), QStringLiteral("Mach3")},
                                                 {QVariant(4), QStringLiteral("Fanuc")}});
  dropdown->setLabel(QStringLiteral("Post-processor"));
  dropdown->setHelperText(QStringLiteral("The controller dialect of the exported program."));
  // Selects by the entry's value, so 2 is LinuxCNC. The values here equal the list positions, so
  // this test cannot tell one from the other.
  dropdown->setValue(QVariant(2));
  layout->addWidget(dropdown);
  layout->addStretch(1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  dropdown->openMenu();
  settle();
  // The menu is a window of its own: draw it onto the window's picture.
  QImage picture = window.grab().toImage();
  QWidget* menu = dropdown->box()->view()->window();
  QPainter painter(&picture);
  // The menu's top left corner goes from its own coordinates to the screen's and then to the
  // window's, which is where it lies in the picture. Any part of the menu outside the window is
  // cut off.
  painter.drawPixmap(window.mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
  // Painting has to end before the image is handed on to be read.
  painter.end();
  dropdown->box()->hidePopup();
  save(picture, "dropdown-open");
}

TEST_P(Screenshots, InfoPopup) {
  QWidget window;
  window.resize(420, 260);
  auto* layout = new QVBoxLayout(&window);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Max pass depth")));
  auto* popup = new inputs::InfoPopup(
      QStringLiteral("The deepest cut the tool takes in one pass. Shallower passes are gentler on small cutters and "
                     "soft stock."));
  popup->setTitle(QStringLiteral("Pass depth"));
  row->addWidget(popup);
  row->addStretch(1);
  layout->addLayout(row);
  auto* chips = new QWidget;
  auto* chipRow = new QHBoxLayout(chips);
  for (const char* name : {"All", "Cutters", "Materials", "Operations", "Machine", "G-code", "Reliefs"}) {
    chipRow->addWidget(new QPushButton(QString::fromUtf8(name)));
  }
  layout->addStretch(1);
  layout->addWidget(new inputs::HorizontalScrollView(chips));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  popup->showPopup();
  settle();
  save(window, "info-popup");
}

TEST_P(Screenshots, SettingsDialog) {
  // The access reports dark in both runs, so the light and dark pictures show the same chosen mode
  // and differ by palette alone. The setter does nothing, as no segment is clicked.
  SettingsDialog dialog(ThemeSettingAccess{[] { return SettingsThemeMode::dark; }, [](SettingsThemeMode) {}, {}},
                        nullptr, [](QWidget*) {});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  settle();
  save(dialog, "settings-dialog");
}

TEST_P(Screenshots, CorrectionForm) {
  auto correction = std::make_shared<GenerationCorrection>();
  ParamChange pass;
  pass.param = SettingParam::passDepth;
  pass.minimumExclusive = true;
  pass.maximum = 6.35;
  pass.suggestedValue = 3.0;
  // The current 9.5 lies above the maximum of 6.35 and the suggested 3.0 below it, so the form has
  // a value to correct and one to offer.
  pass.currentValue = 9.5;
  ParamChange flute;
  flute.param = SettingParam::fluteLength;
  flute.minimumExclusive = true;
  flute.isPhysicalDimension = true;
  ParamChange finishing;
  finishing.slot = CutterSlot::finishing;
  finishing.param = SettingParam::diameter;
  finishing.minimumExclusive = true;
  // Small enough that three decimals would show it as 0.000.
  finishing.suggestedValue = 0.0004;
  SetupIssue first;
  first.message = "Pass depth 9.5 mm is deeper than the cutter's flute length.";
  // The same pass depth change is in both remedies; the second adds a flute length that has no
  // suggested or current value.
  first.remedies = {Remedy{"Reduce the pass depth", {pass}}, Remedy{"Use a longer cutter", {pass, flute}}};
  SetupIssue second;
  second.message = "The finishing cutter has no diameter.";
  second.remedies = {Remedy{"Set the diameter", {finishing}}};
  correction->issues = {first, second};
  GenerationCorrectionForm form(
      correction, [](std::vector<CorrectionValue>) -> QCoro::Task<Status> { co_return ok_status(); }, [] {});
  form.resize(440, 10);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.choose(0, 1);
  // The height of 10 above only gets the form on screen. The real height is read after choose, so
  // that the size hint belongs to the form as it is pictured.
  form.resize(440, form.sizeHint().height());
  settle();
  save(form, "correction-form");
}

// Each test above runs once per theme, and the suffix matches the one in the picture names, as in
// Themes/Screenshots.Numpad/dark.
INSTANTIATE_TEST_SUITE_P(Themes, Screenshots, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? std::string("dark") : std::string("light"); });

}  // namespace
}  // namespace carvolane::app
