/*
 * Checks the sidebar's input widgets, from bare text conversion up to widgets laid out on screen.
 * Two parameterised tables fix how a number becomes field text and how typed text becomes a
 * checked number. The tests after them build real fields, cards and choice controls, drive them
 * with typeText, click and toggle, and collect the callbacks in local vectors or counters. Tests
 * that depend on focus or final widths show their widget and wait for its exposure before they
 * look at anything.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app::sidebar {
namespace {

struct FormatCase {
  const char* name;
  std::optional<double> value;
  const char* text;
};

class FieldFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FieldFormat, WritesTheValueModeText) {
  EXPECT_EQ(formatFieldValue(GetParam().value).toStdString(), GetParam().text);
}

// At most four decimals are kept and trailing zeros go: 1.23456 gives 1.2346, 0.00004 gives 0 and
// 2.00004 gives 2, while the zeros inside 100.5 stay. Minus zero loses its sign, -12.0 keeps it.
// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, FieldFormat,
    ::testing::Values(FormatCase{"None", std::nullopt, ""}, FormatCase{"Whole", 12.0, "12"},
                      FormatCase{"Half", 12.5, "12.5"}, FormatCase{"TenThousandth", 0.0001, "0.0001"},
                      FormatCase{"BelowFourDecimals", 0.00004, "0"}, FormatCase{"Rounded", 1.23456, "1.2346"},
                      FormatCase{"Negative", -3.1, "-3.1"}, FormatCase{"NegativeZero", -0.0, "0"},
                      FormatCase{"NegativeWhole", -12.0, "-12"}, FormatCase{"NearlyWhole", 2.00004, "2"},
                      FormatCase{"TrailingZeroInside", 100.5, "100.5"}),
    [](const ::testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

struct ParseCase {
  const char* name;
  const char* text;
  // Both bounds are inclusive; an infinite one leaves its side open.
  double min;
  double max;
  bool valid;
  // Compared only when valid is true, so the 0 in the rejected rows is a filler.
  double value;
};

class FieldParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FieldParse, ChecksTheTrimmedTextAgainstTheBounds) {
  const ParseCase& c = GetParam();
  const FieldCheck check = checkFieldText(QString::fromUtf8(c.text), c.min, c.max);
  EXPECT_EQ(check.valid, c.valid);
  if (c.valid) {
    EXPECT_DOUBLE_EQ(check.value, c.value);
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// Every ordered comparison with NaN is false. The row using it as both bounds fixes the outcome:
// such bounds reject nothing, and -5 passes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// In the range 0 to 100 the texts 0 and 100 pass, -0.5 and 100.01 do not. A comma is refused both
// as decimal point and as thousands separator, so "1,000" becomes neither 1 nor 1000. With open
// bounds the text itself must still be a finite decimal number: 1e999 exceeds a double, and nan,
// inf and the hexadecimal 0x1p3 are refused although the C library's strtod reads them.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldParse,
    ::testing::Values(
        ParseCase{"Blanks", " 7.5 ", -kInf, kInf, true, 7.5}, ParseCase{"Comma", "1,5", -kInf, kInf, false, 0},
        ParseCase{"Letters", "abc", -kInf, kInf, false, 0}, ParseCase{"Empty", "", -kInf, kInf, false, 0},
        ParseCase{"NaN", "NaN", -kInf, kInf, false, 0}, ParseCase{"LowBoundIncluded", "0", 0, 100, true, 0},
        ParseCase{"HighBoundIncluded", "100", 0, 100, true, 100}, ParseCase{"BelowLow", "-0.5", 0, 100, false, 0},
        ParseCase{"AboveHigh", "100.01", 0, 100, false, 0}, ParseCase{"NaNBoundNotChecked", "-5", kNaN, kNaN, true, -5},
        ParseCase{"LeadingPlus", "+2.5", -kInf, kInf, true, 2.5},
        ParseCase{"ThousandsComma", "1,000", -kInf, kInf, false, 0},
        ParseCase{"LowerNan", "nan", -kInf, kInf, false, 0}, ParseCase{"Infinity", "inf", -kInf, kInf, false, 0},
        ParseCase{"Hexadecimal", "0x1p3", -kInf, kInf, false, 0}, ParseCase{"Overflow", "1e999", -kInf, kInf, false, 0},
        ParseCase{"Exponent", "2.5e1", -kInf, kInf, true, 25}),
    [](const ::testing::TestParamInfo<ParseCase>& row) { return std::string(row.param.name); });

// Each typed text reports its pending state, true meaning that the text is no usable number yet;
// the value follows only for a valid one. So "2" gives false and 2.0, and "2," gives true and no
// value.
TEST(ValueField, EmptyWithoutValueThenTypingReportsTheNumber) {
  SidebarField field(FieldOptions{QStringLiteral("Left X"), QStringLiteral("mm"), {}, true, true});
  std::vector<bool> pending;
  std::vector<double> values;
  field.onPendingChanged = [&](bool p) { pending.push_back(p); };
  field.onValueChanged = [&](double v) { values.push_back(v); };
  // The one-entry comparisons below would also catch a report from this call, which comes from the
  // owner and not from typing.
  field.setValue(std::nullopt);
  EXPECT_EQ(field.text(), QString());
  field.typeText(QStringLiteral("2"));
  EXPECT_EQ(pending, std::vector<bool>{false});
  EXPECT_EQ(values, std::vector<double>{2.0});
  field.typeText(QStringLiteral("2,"));
  EXPECT_EQ(pending, (std::vector<bool>{false, true}));
  EXPECT_EQ(values.size(), 1u) << "an invalid text never reaches the value callback";
  EXPECT_EQ(field.text(), QStringLiteral("2,")) << "the field never rewrites what is typed";
}

// The field remembers a value it was given while focused without showing it. That is why the
// second 5.0 counts as unchanged and leaves "1.2" standing, and only 6.5 replaces the text.
TEST(ValueField, AFocusedFieldIsNeverOverwrittenAndTheNextChangeAfterwardsIs) {
  QWidget window;
  auto* field = new SidebarField(FieldOptions{QStringLiteral("Top Z"), {}, {}, true, true}, &window);
  // Exists to take the focus away from the field.
  auto* other = new QLineEdit(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field->setValue(1.0);
  field->editor()->setFocus();
  // Focus may arrive only after events have run, so it is polled instead of read right after
  // setFocus.
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasInputFocus(); }));
  field->typeText(QStringLiteral("1.2"));
  field->setValue(5.0);
  EXPECT_EQ(field->text(), QStringLiteral("1.2"));
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasInputFocus(); }));
  field->setValue(5.0);
  EXPECT_EQ(field->text(), QStringLiteral("1.2")) << "an unchanged value leaves the text";
  field->setValue(6.5);
  EXPECT_EQ(field->text(), QStringLiteral("6.5"));
}

// The card starts open, so the first toggle closes it and the second opens it again. The field
// then shows its last value, 3, and the unfinished text is gone.
TEST(ValueField, ReopeningTheCardStartsTheFieldFromItsValue) {
  SidebarCard card(QStringLiteral("Material Setup"), true);
  auto* field = new SidebarField(FieldOptions{QStringLiteral("Left X"), {}, {}, true, true}, card.content());
  card.contentLayout()->addWidget(field);
  int reports = 0;
  field->onPendingChanged = [&](bool) { ++reports; };
  field->setValue(3.0);
  field->typeText(QStringLiteral("oops"));
  // Typing may have reported already; from here only the two toggles count.
  reports = 0;
  card.toggle();
  card.toggle();
  EXPECT_EQ(field->text(), QStringLiteral("3"));
  EXPECT_EQ(reports, 0) << "a discarded text reports nothing";
}

// setText is the owner's way in and typeText the user's. An owner that refreshes the field from
// its own onChanged handler relies on setText staying silent, or the two would call each other.
TEST(TextField, OwnerUpdatesDoNotCallBackButUserEditsDo) {
  SidebarField field(FieldOptions{QStringLiteral("Width"), QStringLiteral("mm"), {}, false, true});
  int changes = 0;
  field.onChanged = [&] { ++changes; };
  field.setText(QStringLiteral("300.0"));
  EXPECT_EQ(changes, 0);
  field.typeText(QStringLiteral("30"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(field.caption(), QStringLiteral("Width (mm)"));
}

TEST(Card, SummaryOnlyWhileCollapsed) {
  SidebarCard card(QStringLiteral("Cut Settings"), false);
  EXPECT_EQ(card.shownSummary(), QString()) << "an empty summary shows the title only";
  card.setSummary(QStringLiteral("Depth: 4.0 mm"));
  EXPECT_EQ(card.shownSummary(), QStringLiteral("Depth: 4.0 mm"));
  card.toggle();
  EXPECT_TRUE(card.isExpanded());
  EXPECT_EQ(card.shownSummary(), QString());
}

TEST(Choices, TappingTheSelectedOptionCallsNothing) {
  SidebarSegmentedControl segments({{0, QStringLiteral("A"), {}}, {1, QStringLiteral("B"), {}}}, true);
  SidebarChoiceGrid grid({{0, QStringLiteral("A"), {}}, {1, QStringLiteral("B"), {}}, {2, QStringLiteral("C"), {}}});
  std::vector<int> picked;
  segments.onChanged = [&](int v) { picked.push_back(v); };
  // The offset tells the two controls apart in one vector: 1 is the segment B, 10 is the grid's A.
  grid.onChanged = [&](int v) { picked.push_back(10 + v); };
  // Setting a value from code must be as silent as clicking the option already selected, since
  // picked is still expected empty afterwards.
  segments.setValue(0);
  grid.setValue(2);
  segments.button(0)->click();
  grid.button(2)->click();
  EXPECT_TRUE(picked.empty());
  segments.button(1)->click();
  grid.button(0)->click();
  EXPECT_EQ(picked, (std::vector<int>{1, 10}));
}

// The compact layout's 320 px drawer leaves about 250 px to a card's row.
constexpr int kDrawerRowWidth = 250;

// Five labels share 250 px, at most 50 px each in an even split, so a button has to be sized by
// its label. Each kind is selected in turn on a new control, which brings out widths that depend
// on the selection.
TEST(NarrowPanel, EverySegmentShowsItsWholeLabelSelectedOrNot) {
  const std::vector<SidebarChoice> kinds{{0, QStringLiteral("Profile"), {}},
                                         {1, QStringLiteral("Pocket"), {}},
                                         {2, QStringLiteral("V-Carve"), {}},
                                         {3, QStringLiteral("Inlay"), {}},
                                         {4, QStringLiteral("Prism"), {}}};
  for (int selected = 0; selected < 5; ++selected) {
    SidebarSegmentedControl segments(kinds, true);
    segments.setValue(selected);
    segments.resize(kDrawerRowWidth, 40);
    segments.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&segments));
    for (int v = 0; v < 5; ++v) {
      QAbstractButton* b = segments.button(v);
      QFont font = b->font();
      font.setBold(true);  // the selected look, the widest
      EXPECT_GE(b->width(), QFontMetrics(font).horizontalAdvance(b->text()) + 2)
          << b->text().toStdString() << " with " << selected << " selected";
    }
  }
}

TEST(NarrowPanel, ARowOfTwoFieldsStacksRatherThanCutTheirCaptions) {
  QWidget panel;
  auto* column = new QVBoxLayout(&panel);
  column->setContentsMargins(0, 0, 0, 0);
  auto* feed = new SidebarField({QStringLiteral("Feed Rate (XY)"), QStringLiteral("mm/m")});
  auto* plunge = new SidebarField({QStringLiteral("Plunge Rate (Z)"), QStringLiteral("mm/m")});
  column->addWidget(sidebarRow(feed, plunge, &panel));
  column->addStretch(1);
  // The same panel grows from the narrow to the wide size, so the row must also return from
  // stacked to side by side.
  for (const int width : {kDrawerRowWidth, 330}) {
    SCOPED_TRACE(width);
    panel.resize(width, 300);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // At the second width the panel is already exposed and the wait above returns at once; this
    // runs the event loop so that the new size is laid out.
    QTest::qWait(10);
    for (SidebarField* f : {feed, plunge}) {
      auto* caption = f->findChild<QLabel*>(QStringLiteral("fieldCaption"));
      ASSERT_NE(caption, nullptr);
      EXPECT_GE(caption->width(), caption->sizeHint().width()) << caption->text().toStdString();
      // The field's right edge in panel coordinates: a caption must not get its full width by
      // running out of the panel.
      EXPECT_LE(f->mapTo(&panel, QPoint(f->width(), 0)).x(), width);
    }
    // Side by side wherever both captions fit.
    EXPECT_EQ(feed->y() == plunge->y(), width == 330);
  }
}

}  // namespace
}  // namespace carvolane::app::sidebar
