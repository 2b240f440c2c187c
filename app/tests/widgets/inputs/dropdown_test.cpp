/*
 * Checks a dropdown at two levels. A table of cases calls highlightedEntry directly and fixes its
 * order of preference: the chosen value, then a label equal to the query, then a label containing
 * it. The widget tests put an AdaptiveDropdown in a shown window and look for the same highlight
 * in its open menu, along with the field's text, its width and the calls that send the selected
 * signal. Both levels start from the list in programs(), so the expected rows depend on its order.
 */
#include "widgets/inputs/adaptive_dropdown.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace carvolane::app::inputs {
namespace {

// The order matters: the query "pass" is contained in row 0 but equals row 2, which is how the
// table tells a whole match from a partial one.
std::vector<DropdownEntry> programs() {
  return {{QVariant(1), QStringLiteral("Roughing pass")},
          {QVariant(2), QStringLiteral("Finishing")},
          {QVariant(3), QStringLiteral("Pass")},
          {QVariant(4), QStringLiteral("V-carve")}};
}

struct HighlightCase {
  const char* name;
  QVariant chosen;
  const char* query;
  // Zero-based index into the entries, or nullopt when no entry is to be highlighted.
  std::optional<int> row;
};

class HighlightRule : public testing::TestWithParam<HighlightCase> {};

TEST_P(HighlightRule, PicksTheEntry) {
  const HighlightCase& c = GetParam();
  EXPECT_EQ(highlightedEntry(programs(), c.chosen, QString::fromUtf8(c.query)), c.row);
}

// The value 9 is in no entry, so the search goes on to the labels: with the query "Pass" it ends
// at row 2, with an empty query at nothing. The names become test names, so each must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, HighlightRule,
                         testing::Values(HighlightCase{"chosenValueWinsOverTheQuery", QVariant(4), "Finishing", 3},
                                         HighlightCase{"nothingChosenEmptyQuery", QVariant(), "", std::nullopt},
                                         HighlightCase{"wholeLabelBeatsAnEarlierContainingOne", QVariant(), "pass", 2},
                                         HighlightCase{"caseIgnored", QVariant(), "FINISHING", 1},
                                         HighlightCase{"containsWhenNoWholeMatch", QVariant(), "carv", 3},
                                         HighlightCase{"noMatch", QVariant(), "pocket", std::nullopt},
                                         HighlightCase{"unknownValueFallsBackToLabels", QVariant(9), "Pass", 2},
                                         HighlightCase{"unknownValueEmptyQuery", QVariant(9), "", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HighlightRuleEdges, EmptyEntryListHighlightsNothing) {
  EXPECT_EQ(highlightedEntry({}, QVariant(1), QStringLiteral("x")), std::nullopt);
}

TEST(HighlightRuleEdges, EnumerationValuesCompareByValue) {
  enum class Unit { mm, inch };
  const std::vector<DropdownEntry> entries{{QVariant::fromValue(Unit::mm), QStringLiteral("Millimetres")},
                                           {QVariant::fromValue(Unit::inch), QStringLiteral("Inches")}};
  // The empty query leaves only the value to match on, and inch is row 1.
  EXPECT_EQ(highlightedEntry(entries, QVariant::fromValue(Unit::inch), QString()), 1);
}

class DropdownWidget : public testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    // The layout hands the dropdown to the window, which deletes it, so the fixture must not.
    dropdown = new AdaptiveDropdown(programs());
    layout->addWidget(dropdown);
    layout->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override { dropdown->box()->hidePopup(); }

  QWidget window;
  AdaptiveDropdown* dropdown = nullptr;
};

TEST_F(DropdownWidget, OpeningHighlightsAndScrollsToTheChosenEntry) {
  std::vector<DropdownEntry> many;
  many.reserve(60);
  for (int i = 0; i < 60; ++i) many.push_back({QVariant(i), QStringLiteral("Entry %1").arg(i)});
  dropdown->setEntries(many);
  // 120 px cannot hold 60 rows, so row 50 shows only if opening the menu scrolls to it.
  dropdown->setMenuHeight(120);
  dropdown->setValue(QVariant(50));
  EXPECT_EQ(dropdown->fieldText(), "Entry 50");
  dropdown->openMenu();
  ASSERT_TRUE(dropdown->isMenuOpen());
  EXPECT_EQ(dropdown->menuHighlight(), 50);
  QAbstractItemView* list = dropdown->box()->view();
  const QRect shown = list->visualRect(list->model()->index(50, 0));
  EXPECT_TRUE(list->viewport()->rect().intersects(shown)) << "scrolled into view";
  // The menu never filters.
  EXPECT_EQ(list->model()->rowCount(), 60);
}

TEST_F(DropdownWidget, NothingChosenHighlightsNothing) {
  dropdown->setHintText(QStringLiteral("Choose a program"));
  EXPECT_EQ(dropdown->fieldText(), "");
  dropdown->openMenu();
  ASSERT_TRUE(dropdown->isMenuOpen());
  EXPECT_EQ(dropdown->menuHighlight(), std::nullopt);
}

TEST_F(DropdownWidget, UsersChoiceSurvivesTheSameValueAndYieldsToANewOne) {
  // The spy listens from before the first setValue, so the final count of one covers the whole
  // test.
  QSignalSpy chosen(dropdown, &AdaptiveDropdown::selected);
  dropdown->setValue(QVariant(1));
  // The user picks the third entry.
  dropdown->box()->setCurrentIndex(2);
  // QComboBox sends activated for a user's pick, not for setCurrentIndex, so the test has to emit
  // it.
  Q_EMIT dropdown->box()->activated(2);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0), QVariant(3));
  EXPECT_EQ(dropdown->fieldText(), "Pass");
  // The caller rebuilds with the value it had: the choice stays.
  dropdown->setValue(QVariant(1));
  EXPECT_EQ(dropdown->chosenValue(), QVariant(3));
  EXPECT_EQ(dropdown->fieldText(), "Pass");
  // A different value replaces it.
  dropdown->setValue(QVariant(2));
  EXPECT_EQ(dropdown->chosenValue(), QVariant(2));
  EXPECT_EQ(dropdown->fieldText(), "Finishing");
  EXPECT_EQ(chosen.count(), 1) << "a caller's value is not a user's choice";
}

TEST_F(DropdownWidget, DisabledFieldDoesNotOpen) {
  dropdown->setInputEnabled(false);
  dropdown->openMenu();
  EXPECT_FALSE(dropdown->isMenuOpen());
}

TEST_F(DropdownWidget, WidthStretchesUnlessFixed) {
  QApplication::processEvents();
  const int available = window.contentsRect().width() - window.layout()->contentsMargins().left() -
                        window.layout()->contentsMargins().right();
  EXPECT_EQ(dropdown->width(), available);
  dropdown->setFieldWidth(180);
  // Redoes the layout at once, so the new width is settled before it is read.
  window.layout()->activate();
  QApplication::processEvents();
  EXPECT_EQ(dropdown->width(), 180);
  dropdown->setFieldWidth(std::nullopt);
  window.layout()->activate();
  QApplication::processEvents();
  EXPECT_EQ(dropdown->width(), available);
}

}  // namespace
}  // namespace carvolane::app::inputs
