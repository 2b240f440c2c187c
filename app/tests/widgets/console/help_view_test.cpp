// The help sheet's search, chips, columns and links.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "console_fakes.hpp"
#include "widgets/help_view/help_concepts.hpp"
#include "widgets/help_view/help_view.hpp"

namespace carvolane::app {
namespace {

// Turns indices into the glossary into titles, so a failed comparison prints names instead of
// numbers. The indices must come from helpConcepts(), because the lookup is unchecked.
std::vector<std::string> titles(const std::vector<std::size_t>& shown) {
  std::vector<std::string> out;
  out.reserve(shown.size());
  for (const std::size_t i : shown) out.emplace_back(helpConcepts()[i].title);
  return out;
}

// Pins the size and the order of the glossary. Other tests here refer to concepts by title or by
// position, so adding or moving an entry shows up in this one first.
TEST(HelpGlossary, HoldsTwentyEightConceptsInFourCategories) {
  ASSERT_EQ(helpConcepts().size(), 28u);
  EXPECT_EQ(helpConcepts().front().title, "Safe Z Height");
  EXPECT_EQ(helpConcepts().back().title, "Post-Processor Dialects");
  // The example is optional, so the dereference relies on the entry at index 24 having one. The
  // text is compared with its line breaks, which are part of the example.
  EXPECT_EQ(*helpConcepts()[24].example, "M3 S18000 ; Start CW\nM4 S18000 ; Start CCW\n...\nM5 ; Stop Spindle");
  std::vector<std::string_view> labels;
  for (const HelpCategory& c : helpCategories()) labels.push_back(c.label);
  EXPECT_EQ(labels,
            (std::vector<std::string_view>{"All Topics", "Setup & Material", "Tool & Speeds", "Operations", "G-Code"}));
}

TEST(HelpGlossary, FiltersByQueryAndCategory) {
  struct Case {
    const char* typed;
    const char* category;
    std::vector<std::string> shown;
  };
  // "m3" also finds "Spindle Direction", whose title lacks it, so a match can come from a
  // concept's other text. Both hits lie outside "operations", hence the empty second row. Outer
  // spaces and letter case make no difference: " m3" works as "m3", and a query of spaces filters
  // by category alone.
  const Case cases[] = {
      {" m3", "all", {"Spindle Direction", "M3, M4 & M5 - Spindle Control"}},
      {"m3", "operations", {}},
      {"g4 p2500", "all", {"G4 - Dwell / Wait"}},
      {"SAFE Z", "all", {"Safe Z Height", "Post-Processor Dialects"}},
      {"", "setup", {"Safe Z Height", "Origin Position (X0, Y0)", "Material Thickness (Z=0)", "Clearance Height"}},
      {"    ", "setup", {"Safe Z Height", "Origin Position (X0, Y0)", "Material Thickness (Z=0)", "Clearance Height"}},
      {"no such thing", "all", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(filterHelpConcepts(normalizeHelpQuery(c.typed), c.category)), c.shown) << c.typed;
  }
  // A query of nothing but spaces with "all" applies no filter, so the full glossary comes back.
  EXPECT_EQ(filterHelpConcepts(normalizeHelpQuery("   "), "all").size(), 28u);
}

// The limit itself still gives one column: 700 keeps all four indices on the left, 701 splits
// them. The split alternates, so positions 0 and 2 go left and 1 and 3 go right, which keeps the
// reading order running across the rows.
TEST(HelpGlossary, TwoColumnsOnlyAbove700Pixels) {
  const std::vector<std::size_t> shown = {0, 1, 2, 3};
  EXPECT_EQ(splitHelpColumns(shown, 700).left, shown);
  EXPECT_TRUE(splitHelpColumns(shown, 700).right.empty());
  const HelpColumns two = splitHelpColumns(shown, 701);
  EXPECT_EQ(two.left, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(two.right, (std::vector<std::size_t>{1, 3}));
}

TEST(HelpSheet, SearchChipsAndColumnsTogether) {
  HelpView view({});
  // The width is well over the 700 pixel limit, so the sheet starts with two columns.
  view.resize(900, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_FALSE(view.clearButton()->isVisible());

  view.selectCategory("setup");
  ASSERT_EQ(view.shownColumns().size(), 2u);
  // The four setup concepts are dealt out alternately: first and third here, second and fourth in
  // the other column.
  EXPECT_EQ(view.shownColumns()[0], (std::vector<std::string>{"Safe Z Height", "Material Thickness (Z=0)"}));
  EXPECT_EQ(view.shownColumns()[1], (std::vector<std::string>{"Origin Position (X0, Y0)", "Clearance Height"}));

  // Real key presses go through the field's own signals, and query() then gives the normalized
  // text, not the capitals that were typed.
  QTest::keyClicks(view.searchField(), "SAFE Z");
  EXPECT_EQ(view.query(), "safe z");
  EXPECT_TRUE(view.clearButton()->isVisible());
  EXPECT_EQ(view.category(), "setup");
  view.selectCategory("all");
  EXPECT_EQ(view.query(), "safe z") << "switching category keeps the query";
  EXPECT_EQ(view.shownColumns(),
            (std::vector<std::vector<std::string>>{{"Safe Z Height"}, {"Post-Processor Dialects"}}));
  carvolane::app::testing::screenshot(view, "help_search_safe_z.png");

  view.selectCategory("operations");
  // The click comes while "operations" is chosen, so a clear that also reset the category would be
  // noticed.
  view.clearButton()->click();
  EXPECT_EQ(view.query(), "");
  EXPECT_EQ(view.category(), "operations") << "clearing the query keeps the category";
  EXPECT_FALSE(view.clearButton()->isVisible());

  // "operations" is still chosen and holds no match for "m3", as in the filter table above, so the
  // empty state must appear.
  view.setQuery(QStringLiteral("m3"));
  EXPECT_TRUE(view.showsEmptyState());
  carvolane::app::testing::screenshot(view, "help_empty_state.png");

  view.resize(600, 700);
  view.selectCategory("setup");
  view.setQuery(QString());
  // Lets the event loop deal with the resize and the relayout before the columns are read. At 600
  // pixels the four setup concepts stand in one column.
  QTest::qWait(10);
  ASSERT_EQ(view.shownColumns().size(), 1u);
  EXPECT_EQ(view.shownColumns()[0].size(), 4u);
}

TEST(HelpSheet, EscapeClosesItWhereverTheFocusIs) {
  int closes = 0;
  HelpViewHooks hooks;
  // The hook just counts. The sheet therefore stays open after the first Escape and can be tried
  // again with the focus in the search field.
  hooks.close = [&] { ++closes; };
  HelpView view(hooks);
  view.resize(700, 600);
  view.show();
  view.activateWindow();
  // Qt reports a focus widget just for the active window, so being exposed is not enough here.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QTest::qWait(10);
  ASSERT_NE(QApplication::focusWidget(), nullptr) << "the sheet takes the focus when shown";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
  view.searchField()->setFocus();
  QTest::keyClicks(view.searchField(), QStringLiteral("feed"));
  // The field holds typed text at this point, and Escape must still reach the sheet instead of
  // stopping at the line edit.
  QTest::keyClick(view.searchField(), Qt::Key_Escape);
  EXPECT_EQ(closes, 2);
}

TEST(HelpSheet, LinksAndTheCommunityNotice) {
  std::vector<QString> opened;
  HelpViewHooks hooks;
  // Records each address and reports failure, which makes the sheet show its notice without
  // starting a browser.
  hooks.opener = [&](const QUrl& url) {
    opened.push_back(url.toString());
    return false;  // nothing can be opened
  };
  int reviews = 0;
  hooks.openStoreListing = [&] { ++reviews; };
  int closes = 0;
  hooks.close = [&] { ++closes; };

  EXPECT_EQ(CarvolaneLegalLinks(false, hooks).labels(), (QStringList{"Terms", "Privacy", "Refunds", "Support"}));
  CarvolaneLegalLinks withRating(true, hooks);
  ASSERT_EQ(withRating.labels().size(), 5);
  // Only the end of the label is compared, so whatever stands before the words is left open.
  EXPECT_TRUE(withRating.labels().last().endsWith("Rate Carvolane"));

  HelpView view(hooks);
  view.resize(700, 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.findChild<QPushButton*>(QStringLiteral("communityButton"))->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QString::fromStdString(HelpLinks{}.communityForum));
  auto* notice = view.findChild<QWidget*>(QStringLiteral("transientNotice"));
  ASSERT_NE(notice, nullptr);
  // The notice has to contain the address itself, so that a user whose browser did not open can
  // still copy it down.
  EXPECT_EQ(static_cast<QLabel*>(notice)->text(),
            QStringLiteral("Could not launch community link: ") + QString::fromStdString(HelpLinks{}.communityForum));

  view.findChild<QPushButton*>(QStringLiteral("reviewCarvolaneButton"))->click();
  EXPECT_EQ(reviews, 1);
  view.findChild<QToolButton*>(QStringLiteral("helpCloseButton"))->click();
  EXPECT_EQ(closes, 1);
  // The legal links are reached by their text among the sheet's buttons. If none said "Privacy",
  // the last opened address would still be the forum and the check below would fail.
  for (QPushButton* b : view.findChildren<QPushButton*>()) {
    if (b->text() == "Privacy") b->click();
  }
  EXPECT_EQ(opened.back(), QString::fromStdString(HelpLinks{}.website + "/privacy"));
}

}  // namespace
}  // namespace carvolane::app
