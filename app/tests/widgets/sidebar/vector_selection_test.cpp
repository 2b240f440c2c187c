/*
 * Drives the vector selection card through its widgets and its model, and checks what reaches the
 * document and the selection controller. The fixture tests load a design first, build the card on
 * the coordinator, then act on it. Checked curves are kept in the document's
 * selectedPocketIndices, while the located curve is kept in the SelectionController, so locating
 * and selecting are separate paths. The one test without the fixture checks the scroll arithmetic
 * with plain numbers.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>

#include "sidebar_fixture.hpp"
#include "widgets/sidebar/vector_selection_card.hpp"

namespace carvolane::app::sidebar {
namespace {

using test::designOf;
using test::square;

std::vector<SvgPath> squares(int count) {
  std::vector<SvgPath> paths;
  paths.reserve(static_cast<std::size_t>(count));
  // The sides grow by 1 from 10, so each curve has its own size.
  for (int i = 0; i < count; ++i) paths.push_back(square(i * 12.0, 0, 10.0 + i));
  return paths;
}

// GoogleTest builds a new fixture object for each test, so the settings, selection and located
// curve of one test do not reach the next.
class VectorCard : public ::testing::Test {
 protected:
  DocumentController& doc() { return f.coordinator->document(); }
  SelectionController& selection() { return f.coordinator->selection(); }
  void load(std::vector<SvgPath> paths) { test::loadDesign(doc(), designOf(std::move(paths))); }
  test::CoordinatorFixture f;
};

TEST_F(VectorCard, RangeHintAndLocatorMessages) {
  load(squares(12));
  VectorSelectionCard card(*f.coordinator);
  EXPECT_EQ(card.rangeHintLabel()->text(), QStringLiteral("0–11"));
  // With 12 curves numbered from 0, "12" is one past the end and "-1" one before the start; "3.5"
  // is not whole and "x" is no number. They share one message.
  for (const char* text : {"12", "-1", "3.5", "x"}) {
    card.locatorField()->setText(QString::fromUtf8(text));
    card.runJump();
    EXPECT_EQ(card.locatorMessageLabel()->text(), QStringLiteral("Enter a curve number from 0 to 11.")) << text;
  }
  card.locatorField()->typeText(QStringLiteral("4"));
  EXPECT_FALSE(card.model().locatorMessage()) << "any edit clears the message";
  card.runJump();
  EXPECT_EQ(selection().locatedCurveIndex(), 4);
  EXPECT_FALSE(card.model().locatorMessage());
  EXPECT_EQ(card.bannerText()->text(), QStringLiteral("Showing curve #4"));
}

TEST_F(VectorCard, LocatingAnOpenCurveDuringPocketSaysItIsNotCompatible) {
  std::vector<SvgPath> paths = squares(3);
  // The open curve gets index 3, after three closed ones. Pocketing lists just the closed three,
  // yet the curve can still be located, because the number typed is the curve's index in the
  // design and not a row of the list.
  paths.push_back(square(50, 50, 5, false));
  load(paths);
  GeneratorSettings s = doc().settings();
  s.profileType = ProfileType::pocket;
  doc().updateSettings(s);
  VectorSelectionCard card(*f.coordinator);
  card.locatorField()->setText(QStringLiteral("3"));
  card.runJump();
  EXPECT_EQ(card.bannerText()->text(), QStringLiteral("Showing curve #3\nNot compatible with this operation"));
  EXPECT_EQ(card.list()->model()->rowCount(), 3);
}

TEST_F(VectorCard, SelectionCountsToggleSelectAllAndDeselectAll) {
  load(squares(5));
  VectorSelectionCard card(*f.coordinator);
  EXPECT_EQ(card.countsLabel()->text(), QStringLiteral("5 closed curves (5 selected)"));
  card.model().toggle(2);
  EXPECT_EQ(doc().settings().selectedPocketIndices, (std::vector<std::uint32_t>{0, 1, 3, 4}));
  card.deselectAllButton()->click();
  // An empty list means that nothing is selected, while no value at all means that every curve is.
  // Select all therefore clears the optional instead of writing 0 to 4, and code that reads it
  // must keep the two cases apart.
  EXPECT_EQ(doc().settings().selectedPocketIndices, std::vector<std::uint32_t>{});
  EXPECT_EQ(card.countsLabel()->text(), QStringLiteral("5 closed curves (0 selected)"));
  const QModelIndex first = card.list()->model()->index(0, 0);
  EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  card.selectAllButton()->click();
  EXPECT_FALSE(doc().settings().selectedPocketIndices.has_value());
  EXPECT_EQ(card.list()->model()->index(4, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  card.toggle();
  EXPECT_EQ(card.summary(), QStringLiteral("5 of 5 curves selected | Tol: 0.1 mm"));
}

TEST_F(VectorCard, OpenOnlyDesignListsCurvesForEngravingOnly) {
  load({square(0, 0, 10, false), square(20, 0, 12.5, false)});
  VectorSelectionCard card(*f.coordinator);
  card.toggle();
  EXPECT_EQ(card.headingLabel()->text(), QStringLiteral("Select Curves to Engrave"));
  EXPECT_EQ(card.countsLabel()->text(), QStringLiteral("0 closed, 2 open curves (2 selected)"));
  EXPECT_EQ(card.list()->model()->index(1, 0).data().toString(), QStringLiteral("Curve #1 (open) (12.5 x 12.5 mm)"));
  // These four operations take closed curves, so a design with two open ones leaves the list empty
  // and the label shows instead.
  for (ProfileType type : {ProfileType::outside, ProfileType::pocket, ProfileType::vCarve, ProfileType::inlayPlug}) {
    GeneratorSettings s = doc().settings();
    s.profileType = type;
    doc().updateSettings(s);
    EXPECT_TRUE(card.emptyLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.list()->model()->rowCount(), 0);
  }
}

TEST_F(VectorCard, ClearingTheToleranceSendsTheDefault) {
  load(squares(2));
  // Starts away from both 0.25 and the default 0.1, so each check below sees a real change.
  f.coordinator->document().setClosureThreshold(0.5);
  VectorSelectionCard card(*f.coordinator);
  card.toleranceField()->typeText(QStringLiteral("0.25"));
  test::settle();
  EXPECT_EQ(doc().closureThreshold(), 0.25);
  card.toleranceField()->typeText(QString());
  test::settle();
  EXPECT_EQ(doc().closureThreshold(), 0.1);
  EXPECT_EQ(card.toleranceField()->text(), QString()) << "the document follows the text, not the reverse";
}

TEST(VectorCardScroll, CentresARowOutsideTheVisibleList) {
  // 180 units of list, scrolled to the top, the 40th selectable row.
  const auto target = VectorSelectionModel::scrollTarget(39, 0, 180, 36.0 * 100 - 180);
  ASSERT_TRUE(target);
  // Rows are 36 high. Row 39 starts at 1404, and centring it in 180 takes off 72, which gives
  // 1332.
  EXPECT_DOUBLE_EQ(*target, 36.0 * 39 - (180 - 36) / 2.0);
  // Row 2 covers 72 to 108, inside the visible 0 to 180.
  EXPECT_FALSE(VectorSelectionModel::scrollTarget(2, 0, 180, 3420)) << "a visible row does not scroll";
  // Row 99 would centre at 3564 - 72 = 3492, past the largest offset of 3420.
  EXPECT_DOUBLE_EQ(*VectorSelectionModel::scrollTarget(99, 0, 180, 3420), 3420) << "clamped to the end";
}

TEST_F(VectorCard, TwentyThousandCurvesAreListedWithoutBuildingEveryRow) {
  load(squares(20000));
  VectorSelectionCard card(*f.coordinator);
  EXPECT_EQ(card.list()->model()->rowCount(), 20000);
  card.model().toggle(19999);
  EXPECT_EQ(card.countsLabel()->text(), QStringLiteral("20000 closed curves (19999 selected)"));
  // Row and curve index agree here because the curves are all closed and none is left out of the
  // list.
  card.locateRow(15000);
  EXPECT_EQ(selection().locatedCurveIndex(), 15000);
}

}  // namespace
}  // namespace carvolane::app::sidebar
