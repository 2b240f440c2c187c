/*
 * Checks number entry in layers, from the text rules up to the widget. readDecimal, the numpad
 * editing functions and numpad::place are plain functions tested by tables. The NumericInputWidget
 * tests wrap a QLineEdit in an AdaptiveNumericInput inside an active window: giving the field
 * focus opens the numpad, its keys change the field's text and send the edited signal, and losing
 * the focus or pressing outside closes it again. SetUp() leaves the focus on another field, so a
 * test has to open the numpad itself, as clickField() does.
 */
#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/inputs/decimal_text.hpp"
#include "widgets/inputs/numpad_editing.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace carvolane::app::inputs {
namespace {

// ---- The strict decimal reader ----

struct DecimalCase {
  const char* name;
  const char* text;
  std::optional<double> value;
};

class DecimalReading : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalReading, ReadsTheCLocaleOnly) {
  // A German desktop must not turn "1,5" into 1.5 or refuse "1.5".
  const QLocale before;
  // The reader has to ignore the default locale, so the test changes it and puts the old one back.
  // The check is an EXPECT, which does not leave the test early, so the restoring line is still
  // reached when it fails.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(readDecimal(QString::fromUtf8(GetParam().text)), GetParam().value);
  QLocale::setDefault(before);
}

// Blanks are dropped at the ends but refused inside, and a point needs a digit on at least one
// side. "1e400" is well formed but too large for a double, so it gives no value and not infinity.
// The results are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalReading,
    testing::Values(DecimalCase{"point", "1.5", 1.5}, DecimalCase{"comma", "1,5", std::nullopt},
                    DecimalCase{"blanks", "  2.25\t", 2.25}, DecimalCase{"leadingPoint", ".5", 0.5},
                    DecimalCase{"trailingPoint", "0.", 0.0}, DecimalCase{"plus", "+3", 3.0},
                    DecimalCase{"minus", "-0.0004", -0.0004}, DecimalCase{"exponent", "1e3", 1000.0},
                    DecimalCase{"empty", "", std::nullopt}, DecimalCase{"loneMinus", "-", std::nullopt},
                    DecimalCase{"lonePoint", ".", std::nullopt}, DecimalCase{"twoPoints", "1.2.3", std::nullopt},
                    DecimalCase{"twoSigns", "--1", std::nullopt}, DecimalCase{"unit", "5mm", std::nullopt},
                    DecimalCase{"innerBlank", "1 000", std::nullopt}, DecimalCase{"inf", "inf", std::nullopt},
                    DecimalCase{"nan", "nan", std::nullopt}, DecimalCase{"overflow", "1e400", std::nullopt},
                    DecimalCase{"arabicIndicDigit", "\xd9\xa3", std::nullopt},
                    DecimalCase{"thousands", "1,000.5", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Editing rules ----

enum class Key { digit5, point, pointOff, sign, signOff, backspace, clear };

struct EditCase {
  const char* name;
  // The text, then the two ends of the selection in either order; equal ends are a caret and -1
  // means none.
  NumpadText before;
  Key key;
  NumpadText after;
};

NumpadText press(const NumpadText& value, Key key) {
  switch (key) {
    case Key::digit5: return numpad::insert(value, QStringLiteral("5"));
    case Key::point: return numpad::insertDecimal(value, true);
    case Key::pointOff: return numpad::insertDecimal(value, false);
    case Key::sign: return numpad::toggleSign(value, true);
    case Key::signOff: return numpad::toggleSign(value, false);
    case Key::backspace: return numpad::backspace(value);
    case Key::clear: return numpad::clear(value);
  }
  return value;
}

class NumpadEdits : public testing::TestWithParam<EditCase> {};

TEST_P(NumpadEdits, KeyGivesTextAndCaret) {
  const EditCase& c = GetParam();
  EXPECT_EQ(press(c.before, c.key), c.after);
}

// An insertion first orders and clamps the selection, then replaces it: {"1234", 3, 1} covers "23"
// and becomes "154" with the caret at 2. A point is refused only if one would remain after that,
// so over the selected "1.5" it gives "0.". Toggling the sign puts the caret at the end wherever
// it was, while a key that is not allowed leaves text and selection as they were.
INSTANTIATE_TEST_SUITE_P(
    Table, NumpadEdits,
    testing::Values(EditCase{"digitReplacesWholeSelection", {"12.5", 0, 4}, Key::digit5, {"5", 1, 1}},
                    EditCase{"digitAtCaretInMiddle", {"12", 1, 1}, Key::digit5, {"152", 2, 2}},
                    EditCase{"digitWithoutSelectionGoesToEnd", {"12", -1, -1}, Key::digit5, {"125", 3, 3}},
                    EditCase{"reversedSelectionIsOrdered", {"1234", 3, 1}, Key::digit5, {"154", 2, 2}},
                    EditCase{"selectionBeyondTextIsClamped", {"12", 1, 40}, Key::digit5, {"15", 2, 2}},
                    EditCase{"pointOnEmptyGivesZeroPoint", {"", 0, 0}, Key::point, {"0.", 2, 2}},
                    EditCase{"pointAfterLoneMinus", {"-", 1, 1}, Key::point, {"-0.", 3, 3}},
                    EditCase{"pointWhenOneAlreadyThere", {"1.5", 3, 3}, Key::point, {"1.5", 3, 3}},
                    EditCase{"pointOverSelectedValue", {"1.5", 0, 3}, Key::point, {"0.", 2, 2}},
                    EditCase{"pointAfterDigits", {"12", 2, 2}, Key::point, {"12.", 3, 3}},
                    EditCase{"pointNotAllowed", {"12", 2, 2}, Key::pointOff, {"12", 2, 2}},
                    EditCase{"signAdds", {"12", 0, 0}, Key::sign, {"-12", 3, 3}},
                    EditCase{"signRemoves", {"-12", 1, 2}, Key::sign, {"12", 2, 2}},
                    EditCase{"signNotAllowed", {"12", 0, 0}, Key::signOff, {"12", 0, 0}},
                    EditCase{"backspaceRemovesSelection", {"1234", 1, 3}, Key::backspace, {"14", 1, 1}},
                    EditCase{"backspaceBeforeCaret", {"123", 2, 2}, Key::backspace, {"13", 1, 1}},
                    EditCase{"backspaceAtStart", {"123", 0, 0}, Key::backspace, {"123", 0, 0}},
                    EditCase{"clear", {"123", 1, 2}, Key::clear, {"", 0, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Placement ----

struct PlaceCase {
  const char* name;
  QRect field;
  QSize overlay;
  // Left, top, right and bottom strips that the numpad keeps out of; the 8 px margin is added to
  // them.
  QMargins insets;
  QPoint corner;
};

class NumpadPlacement : public testing::TestWithParam<PlaceCase> {};

// In onePixelShortGoesAbove the numpad would end at 440 + 8 + 286 = 734, past 741 - 8 = 733, so
// its top becomes 400 - 8 - 286 = 106. In aboveIsClampedToTheTop 120 - 294 = -174 is raised to 8.
// When the numpad is wider or taller than the area, the left and top margins win: a left inset of
// 10 gives 18, a top inset of 5 gives 13.
TEST_P(NumpadPlacement, ClampsIntoTheSafeArea) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(numpad::place(c.field, c.overlay, c.insets), c.corner);
}

// A 200 by 40 field; the numpad is 252 by 286 with 8 px margins.
INSTANTIATE_TEST_SUITE_P(
    Table, NumpadPlacement,
    testing::Values(PlaceCase{"belowTheField", {100, 100, 200, 40}, {1000, 800}, {}, {100, 148}},
                    // Bottom 140: 140 + 8 + 286 = 434 = 442 - 8, exactly fits below.
                    PlaceCase{"exactFitStaysBelow", {100, 100, 200, 40}, {1000, 442}, {}, {100, 148}},
                    PlaceCase{"onePixelShortGoesAbove", {100, 400, 200, 40}, {1000, 741}, {}, {100, 106}},
                    PlaceCase{"nearTheBottomGoesAbove", {100, 700, 200, 40}, {1000, 760}, {}, {100, 406}},
                    PlaceCase{"aboveIsClampedToTheTop", {100, 120, 200, 40}, {1000, 300}, {}, {100, 8}},
                    PlaceCase{"insetsMoveTheMargins", {0, 0, 200, 40}, {1000, 800}, {20, 30, 0, 0}, {28, 48}},
                    PlaceCase{"rightEdgeKeepsEightInside", {900, 100, 80, 40}, {1000, 800}, {}, {740, 148}},
                    PlaceCase{"rightInsetCounts", {900, 100, 80, 40}, {1000, 800}, {0, 0, 40, 0}, {700, 148}},
                    PlaceCase{"tooNarrowSitsAtLeftMargin", {50, 100, 80, 40}, {200, 800}, {10, 0, 10, 0}, {18, 148}},
                    PlaceCase{"tooShortSitsAtTopMargin", {50, 100, 80, 40}, {600, 200}, {0, 5, 0, 0}, {50, 13}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The widget ----

class NumericInputWidget : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 600);
    auto* layout = new QVBoxLayout(&window);
    edit = new QLineEdit(QStringLiteral("12.5"));
    input = new AdaptiveNumericInput(edit, {.signKey = false, .decimalKey = true});
    other = new QLineEdit;
    layout->addWidget(input);
    layout->addWidget(other);
    layout->addStretch(1);
    window.show();
    // A widget gets keyboard focus only in the active window, so the setup waits for activation
    // and not just for the window to appear.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Activation focuses the first field; each test starts elsewhere.
    other->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_FALSE(input->isNumpadShowing());
    ASSERT_FALSE(edit->hasFocus());
  }
  // The keys are children of the numpad, so there is none to find until it opens; the result is
  // nullptr then.
  QPushButton* key(const char* name) const {
    return input->numpad()
               ? input->numpad()->findChild<QPushButton*>(QStringLiteral("tablet-numpad-") + QLatin1String(name))
               : nullptr;
  }
  void clickField() {
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
    QApplication::processEvents();
  }

  QWidget window;
  QLineEdit* edit = nullptr;
  QLineEdit* other = nullptr;
  AdaptiveNumericInput* input = nullptr;
};

TEST_F(NumericInputWidget, ClickOpensTheNumpadWithAllSelectedAndADigitReplacesIt) {
  clickField();
  ASSERT_TRUE(input->isNumpadShowing());
  EXPECT_EQ(input->numpad()->objectName(), "tablet-numpad-panel");
  EXPECT_EQ(edit->selectedText(), "12.5");
  QSignalSpy edits(input, &AdaptiveNumericInput::edited);
  QTest::mouseClick(key("5"), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "5");
  ASSERT_EQ(edits.count(), 1);
  EXPECT_EQ(edits.at(0).at(0).toString(), "5");
  // The key never took the focus, so the numpad stays open for the next one.
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_TRUE(input->isNumpadShowing());
  // These keys go on after the 5 and do not replace it, so only the first key found the text
  // selected.
  QTest::mouseClick(key("decimal"), Qt::LeftButton);
  QTest::mouseClick(key("2"), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "5.2");
}

TEST_F(NumericInputWidget, NumpadSitsBelowTheFieldInsideTheWindow) {
  clickField();
  ASSERT_TRUE(input->isNumpadShowing());
  // Mapped to the window, since the numpad is the window's child and its target is compared in
  // those coordinates.
  const QRect field(edit->mapTo(&window, QPoint(0, 0)), edit->size());
  EXPECT_EQ(input->numpad()->target(), QRect(numpad::place(field, window.size()), QSize(252, 286)));
  EXPECT_EQ(input->numpad()->target().top(), field.top() + field.height() + 8);
  EXPECT_EQ(input->numpad()->parentWidget(), &window);
}

TEST_F(NumericInputWidget, KeysFollowTheKeyboardFlags) {
  clickField();
  EXPECT_FALSE(key("sign")->isEnabled());
  EXPECT_TRUE(key("decimal")->isEnabled());
  for (const char* name : {"0", "1", "9", "clear", "backspace", "done"}) EXPECT_TRUE(key(name)->isEnabled()) << name;
  // The action itself checks the flag too.
  const QString before = edit->text();
  input->pressSign();
  EXPECT_EQ(edit->text(), before);
}

TEST_F(NumericInputWidget, UnchangedEditsCallNothing) {
  edit->clear();
  clickField();
  // Both keys act on an empty text and leave it empty, and edited is sent for a change only.
  QSignalSpy edits(input, &AdaptiveNumericInput::edited);
  QTest::mouseClick(key("clear"), Qt::LeftButton);
  QTest::mouseClick(key("backspace"), Qt::LeftButton);
  EXPECT_EQ(edits.count(), 0);
}

TEST_F(NumericInputWidget, DoneAndAPressOutsideCloseAndUnfocus) {
  clickField();
  QTest::mouseClick(key("done"), Qt::LeftButton);
  EXPECT_FALSE(input->isNumpadShowing());
  EXPECT_FALSE(edit->hasFocus());

  clickField();
  ASSERT_TRUE(input->isNumpadShowing());
  // This point lies in the bare corner of the window, so the press lands on the window itself and
  // not on another field.
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(590, 590));
  EXPECT_FALSE(input->isNumpadShowing());
  EXPECT_FALSE(edit->hasFocus());
}

TEST_F(NumericInputWidget, FocusMovingAwayClosesWithoutATap) {
  clickField();
  // setFocus sends no mouse event, so the closing must come from the focus change alone.
  other->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_FALSE(input->isNumpadShowing());
  // Focus by code or tab opens it too.
  edit->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_TRUE(input->isNumpadShowing());
}

TEST_F(NumericInputWidget, DisabledInputNeverOpensAndDisablingClosesIt) {
  input->setInputEnabled(false);
  clickField();
  EXPECT_FALSE(input->isNumpadShowing());
  EXPECT_TRUE(edit->hasFocus());  // typing still works; only the numpad is off

  // Takes the focus away first, so that the click gives it back and can open the numpad.
  other->setFocus();
  input->setInputEnabled(true);
  clickField();
  ASSERT_TRUE(input->isNumpadShowing());
  input->setInputEnabled(false);
  EXPECT_FALSE(input->isNumpadShowing());
  EXPECT_FALSE(edit->hasFocus());
}

TEST_F(NumericInputWidget, NumpadFollowsAWindowResize) {
  clickField();
  ASSERT_TRUE(input->isNumpadShowing());
  // The numpad's 286 px and two 8 px margins need 302, so it still fits in 320 once moved.
  window.resize(600, 320);
  QApplication::processEvents();
  const QRect target = input->numpad()->target();
  EXPECT_GE(target.top(), 8);
  EXPECT_LE(target.bottom() + 1, window.height() - 8 + 0) << "clamped into the smaller window";
}

TEST_F(NumericInputWidget, ReducedMotionShowsTheNumpadInPlaceAtOnce) {
  qputenv("CARVOLANE_REDUCED_MOTION", "1");
  clickField();
  // Cleared before the ASSERT, which could leave the test early and pass the setting on to the
  // tests after it.
  qunsetenv("CARVOLANE_REDUCED_MOTION");
  ASSERT_TRUE(input->isNumpadShowing());
  // Without motion the numpad is at its resting place from the start; target() gives that place
  // with or without the animation.
  EXPECT_EQ(input->numpad()->geometry(), input->numpad()->target());
  EXPECT_EQ(input->numpad()->graphicsEffect(), nullptr) << "no fade";
}

TEST(NumericInputScrolling, NumpadMovesWithAScrolledField) {
  QScrollArea window;
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // The spacing makes the page taller than the 700 px window, so it can scroll by 100, and keeps
  // the field high enough for the numpad to fit below it before and after. If the numpad changed
  // sides, it would not move by exactly 100.
  layout->addSpacing(200);
  auto* edit = new QLineEdit(QStringLiteral("3"));
  auto* input = new AdaptiveNumericInput(edit, {});
  layout->addWidget(input);
  layout->addSpacing(1500);
  window.setWidget(page);
  window.setWidgetResizable(true);
  window.resize(400, 700);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(input->isNumpadShowing());
  const int before = input->numpad()->target().top();
  window.verticalScrollBar()->setValue(100);
  QApplication::processEvents();
  EXPECT_EQ(input->numpad()->target().top(), before - 100);
}

}  // namespace
}  // namespace carvolane::app::inputs
