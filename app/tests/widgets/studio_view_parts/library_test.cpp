// The studio library: the filter (letter case, descriptions, chip and query
// together), the count line, the empty state, picking, and thumbnails from
// the cache, including an item whose build fails.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include "support/engine_ready.hpp"
#include "widgets/studio/studio_library.hpp"
#include "widgets/studio/studio_thumbnails.hpp"

namespace carvolane::app {
namespace {

// Keeps the listed order, so comparing the result with a list checks the order as well as the
// content.
QStringList names(const StudioLibrary& library) {
  QStringList out;
  for (const StudioCatalogItem& item : library.listedItems()) out << QString::fromStdString(item.name());
  return out;
}

// No callback and no thumbnails are set; tests that need them fill them in themselves.
StudioLibraryInputs reliefInputs() {
  StudioLibraryInputs in;
  in.output = StudioOutput::surface;
  in.selectedId = "relief_waves";
  return in;
}

TEST(StudioLibrary, ChipsAreAllThenTheCatalogueCategories) {
  StudioLibrary library(reliefInputs());
  QStringList expected;
  for (const std::string& c : StudioCatalog::categoriesOf(StudioOutput::surface)) expected << QString::fromStdString(c);
  // The loop below expects the chip named All to be the checked one, so its place at the front of
  // the catalogue's categories is settled first.
  ASSERT_EQ(expected.front(), QStringLiteral("All"));
  EXPECT_EQ(library.categories(), expected);
  for (const QString& c : expected) {
    ASSERT_NE(library.chip(c), nullptr) << c.toStdString();
    EXPECT_EQ(library.chip(c)->isChecked(), c == QStringLiteral("All"));
  }
  // With All checked and no query, nothing is filtered out and the whole surface catalogue is
  // listed.
  EXPECT_EQ(library.listedItems().size(), StudioCatalog::of(StudioOutput::surface).size());
  EXPECT_EQ(library.countText(),
            QString::number(StudioCatalog::of(StudioOutput::surface).size()) + QStringLiteral(" items"));
}

// In the 280 px column of the wide studio, and in the narrower drawer, every
// chip shows whole inside the panel: none is cut at the edge of a row.
TEST(StudioLibrary, EveryChipShowsWholeInANarrowPanel) {
  for (const StudioOutput output : {StudioOutput::vector, StudioOutput::surface}) {
    for (const int width : {280, 240}) {
      StudioLibraryInputs in;
      in.output = output;
      // The selected item has to come from the catalogue of the output being shown, so it changes
      // with the output.
      in.selectedId = output == StudioOutput::vector ? "shape_rectangle" : "relief_waves";
      StudioLibrary library(in);
      library.resize(width, 700);
      library.show();
      // Lets the layout run at this width; chip positions read earlier could be stale.
      QApplication::processEvents();
      const QRect panel = library.rect();
      for (const QString& c : library.categories()) {
        QAbstractButton* chip = library.chip(c);
        ASSERT_NE(chip, nullptr);
        // A chip's own geometry is relative to its parent, so it is mapped to the library before
        // being compared with the panel.
        const QRect shown(chip->mapTo(&library, QPoint(0, 0)), chip->size());
        EXPECT_TRUE(chip->isVisibleTo(&library)) << c.toStdString();
        EXPECT_TRUE(panel.contains(shown)) << c.toStdString() << " at " << width << " px";
        // Whole: the chip is as wide as its text asks.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << c.toStdString();
        // Nothing above the chip's own row covers it: no parent clips it.
        const QRect inRow(chip->mapTo(library.chipRow(), QPoint(0, 0)), chip->size());
        EXPECT_TRUE(library.chipRow()->rect().contains(inRow)) << c.toStdString();
      }
    }
  }
}

TEST(StudioLibrary, QueryIgnoresLetterCaseAndReachesDescriptions) {
  StudioLibrary library(reliefInputs());
  library.searchField()->setText(QStringLiteral("wAVES"));
  // The query keeps the letters as typed; only the matching ignores case.
  EXPECT_EQ(library.query(), QStringLiteral("wAVES"));
  EXPECT_TRUE(names(library).contains(QStringLiteral("Waves")));
  EXPECT_TRUE(names(library).contains(QStringLiteral("Chladni Waves")));

  // Only the description of "Waves" speaks of ball-nose carving.
  library.setQuery(QStringLiteral("BALL-NOSE"));
  // Setting a query replaces the earlier one, and the equality check proves that no other item
  // slips through.
  EXPECT_EQ(names(library), QStringList{QStringLiteral("Waves")});
  EXPECT_EQ(library.countLabel()->text(), QStringLiteral("1 item"));
  EXPECT_FALSE(library.clearButton()->isHidden());
}

TEST(StudioLibrary, ChipAndQueryTogetherAndClearingKeepsTheCategory) {
  StudioLibrary library(reliefInputs());
  library.chip(QStringLiteral("Grooves & Flutes"))->click();
  EXPECT_EQ(library.category(), QStringLiteral("Grooves & Flutes"));
  EXPECT_TRUE(library.chip(QStringLiteral("Grooves & Flutes"))->isChecked());
  EXPECT_FALSE(library.chip(QStringLiteral("All"))->isChecked());
  // Taken before the query narrows the list, to compare with what clearing brings back.
  const QStringList whole = names(library);
  EXPECT_EQ(whole,
            (QStringList{QStringLiteral("Flutes"), QStringLiteral("Rings"), QStringLiteral("Undulating Flutes")}));

  // "Waves" says "winding grooves" too, but is not in this category.
  library.setQuery(QStringLiteral("winding"));
  EXPECT_EQ(names(library), QStringList{QStringLiteral("Undulating Flutes")});
  EXPECT_EQ(library.countText(), QStringLiteral("1 item"));

  // Clearing empties the query and the field together and hides the button, but the category
  // filter stays in force.
  library.clearButton()->click();
  EXPECT_TRUE(library.query().isEmpty());
  EXPECT_TRUE(library.searchField()->text().isEmpty());
  EXPECT_TRUE(library.clearButton()->isHidden());
  EXPECT_EQ(library.category(), QStringLiteral("Grooves & Flutes"));
  EXPECT_EQ(names(library), whole);
}

TEST(StudioLibrary, NothingMatchingShowsTheEmptyStateWithItsOwnClear) {
  StudioLibrary library(reliefInputs());
  library.resize(300, 600);
  library.show();
  // The empty state and the list take turns: one is hidden while the other shows. The second clear
  // button sits in the empty state and must bring the list back by itself.
  library.setQuery(QStringLiteral("no such design"));
  EXPECT_TRUE(library.showsEmptyState());
  EXPECT_FALSE(library.emptyState()->isHidden());
  EXPECT_TRUE(library.list()->isHidden());
  EXPECT_EQ(library.countText(), QStringLiteral("0 items"));
  EXPECT_FALSE(library.emptyClearButton()->isHidden());
  library.emptyClearButton()->click();
  EXPECT_FALSE(library.showsEmptyState());
  EXPECT_FALSE(library.list()->isHidden());

  // A category of its own with no query shows no clear button.
  library.setCategory(QStringLiteral("Waves & Water"));
  library.setQuery(QStringLiteral("zzz"));
  EXPECT_TRUE(library.showsEmptyState());
  // Emptying the query is enough to end the empty state, although the category is still set.
  library.setQuery(QString());
  EXPECT_FALSE(library.showsEmptyState());
}

TEST(StudioLibrary, StateSurvivesNewInputs) {
  StudioLibrary library(reliefInputs());
  library.setCategory(QStringLiteral("Waves & Water"));
  library.setQuery(QStringLiteral("ripple"));
  StudioLibraryInputs in = reliefInputs();
  in.selectedId = "relief_ripples";
  in.enabled = false;
  // The new inputs change the selection and disable the library, yet the filter belongs to the
  // widget and must still apply afterwards.
  library.setInputs(in);
  EXPECT_EQ(library.category(), QStringLiteral("Waves & Water"));
  EXPECT_EQ(library.query(), QStringLiteral("ripple"));
  EXPECT_EQ(names(library), QStringList{QStringLiteral("Water Ripples")});
}

TEST(StudioLibrary, TappingARowPicksItUnlessDisabled) {
  // Declared before the library because the callback holds a reference to it.
  std::vector<std::string> picked;
  StudioLibraryInputs in = reliefInputs();
  in.onSelected = [&](const StudioCatalogItem& item) { picked.push_back(item.id()); };
  in.enabled = false;
  StudioLibrary library(in);
  library.resize(300, 600);
  library.show();
  // The row rectangle read below needs a list that has been laid out, so the window must be
  // exposed first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&library));
  library.setQuery(QStringLiteral("rings"));
  // With a single match, row 0 is certain to be the rings item that the click should pick.
  ASSERT_EQ(library.listedItems().size(), 1u);
  const QRect row = library.list()->visualRect(library.list()->model()->index(0, 0));
  ASSERT_FALSE(row.isEmpty());
  // An item view handles the mouse in its viewport, and visualRect gives viewport coordinates, so
  // the click goes there and not to the list itself.
  QTest::mouseClick(library.list()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_TRUE(picked.empty()) << "a field holds invalid text";

  in.enabled = true;
  library.setInputs(in);
  // The query survives the new inputs, so the rectangle found earlier still marks the same row.
  QTest::mouseClick(library.list()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(picked, std::vector<std::string>{"relief_rings"});
  // Only one row is listed, so index 5 must be ignored without calling back; the count stays at
  // one.
  library.pick(5);  // out of range
  EXPECT_EQ(picked.size(), 1u);
}

// Only exactly one takes the singular; zero is plural.
TEST(StudioLibrary, CountText) {
  EXPECT_EQ(studioLibraryCountText(0), QStringLiteral("0 items"));
  EXPECT_EQ(studioLibraryCountText(1), QStringLiteral("1 item"));
  EXPECT_EQ(studioLibraryCountText(2), QStringLiteral("2 items"));
}

// ---- Thumbnails ----

const char* kDesign = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50" width="100" height="50">)"
                      R"(<rect x="0" y="0" width="100" height="50" fill="#333"/></svg>)";

// The builder is a plain function without captures, so its count lives here. A test that reads it
// sets it to zero first.
int fakeBuilds = 0;

// The item id decides the outcome: the circle fails, relief items give a surface build and the
// rest give a vector build. Nothing is awaited, so a result is ready by the time the call returns
// and tests can check it directly.
QCoro::Task<StudioBuildOutcome> fakeBuild(StudioDraft draft, std::int64_t revision) {
  ++fakeBuilds;
  const std::string id = draft.itemId();
  if (id == "shape_circle") co_return StudioBuildOutcome(StudioBuildError{"no circle today", false});
  if (id.starts_with("relief_")) {
    ReliefPreview grid;
    grid.columns = 4;
    grid.rows = 3;
    // Twelve heights fill the 4 by 3 grid. Index 5 is row 1, column 1 (1 * 4 + 1), the one point
    // deeper than the rest.
    grid.heights.assign(12, -1.0);
    grid.heights[5] = -3;
    co_return StudioBuildOutcome(std::shared_ptr<const StudioBuildResult>(
        std::make_shared<SurfaceBuildResult>("<svg/>", id, 300, 200, revision, grid, 3)));
  }
  co_return StudioBuildOutcome(std::shared_ptr<const StudioBuildResult>(
      std::make_shared<VectorBuildResult>(kDesign, id, 100, 50, revision, 100, 50, 1, 1, std::vector<json::Json>{})));
}

TEST(StudioThumbnails, EachItemIsBuiltOnceAndFailuresGiveNone) {
  fakeBuilds = 0;
  StudioThumbnails thumbnails(&fakeBuild);
  const StudioCatalogItem* circle = StudioCatalog::find("shape_circle");
  const StudioCatalogItem* rectangle = StudioCatalog::find("shape_rectangle");
  ASSERT_TRUE(circle && rectangle);

  EXPECT_EQ(thumbnails.get(*circle).state, StudioThumbnail::State::failed);
  const StudioThumbnail& rect = thumbnails.get(*rectangle);
  ASSERT_EQ(rect.state, StudioThumbnail::State::ready);
  ASSERT_TRUE(rect.svg);
  // The 100 by 50 design is centred in a square with 5 units of padding on its longer side. The
  // side is 100 + 2 * 5 = 110, so x starts at -5 and y at -(110 - 50) / 2 = -30.
  EXPECT_NE(rect.svg->find("viewBox=\"-5.0 -30.0 110.0 110.0\""), std::string::npos) << *rect.svg;
  thumbnails.get(*rectangle);
  thumbnails.get(*circle);
  // Four requests make two builds. A failed item is remembered like a finished one and is not
  // tried again.
  EXPECT_EQ(fakeBuilds, 2);
  EXPECT_EQ(thumbnails.buildsStarted(), 2u);

  const QImage image = thumbnails.svgImage("shape_rectangle", {40, 40}, QColor(0, 0, 255));
  ASSERT_FALSE(image.isNull());
  // The design fills the middle of its padded square, tinted.
  EXPECT_EQ(image.pixelColor(20, 20).rgb(), QColor(0, 0, 255).rgb());
  // At 40 px for 110 units the design covers rows 11 to 29 or so. Row 20 falls in its middle,
  // while row 2 lies in the padding above and stays transparent.
  EXPECT_EQ(image.pixelColor(20, 2).alpha(), 0);
  // A failed item has no drawing to render, so the caller gets a null image and must check for it.
  EXPECT_TRUE(thumbnails.svgImage("shape_circle", {40, 40}, Qt::blue).isNull());
}

TEST(StudioThumbnails, LibraryAsksForVisibleRowsAndKeepsIconsForFailures) {
  fakeBuilds = 0;
  // Shared so that the test can look into the same cache the library fills.
  auto thumbnails = std::make_shared<StudioThumbnails>(&fakeBuild);
  StudioLibraryInputs in;
  in.output = StudioOutput::vector;
  in.selectedId = "shape_rectangle";
  in.thumbnails = thumbnails;
  StudioLibrary library(in);
  library.resize(300, 400);
  library.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&library));
  (void)library.grab();
  // Painting the list is what asks for thumbnails, so the entries are looked up only after the
  // grab above. Looking one up with find returns a pointer that can be null.
  ASSERT_NE(thumbnails->find("shape_rectangle"), nullptr);
  EXPECT_EQ(thumbnails->find("shape_circle")->state, StudioThumbnail::State::failed);
  const std::size_t visible = thumbnails->size();
  // A panel 400 px high cannot show every row, so the cache must hold fewer entries than the
  // catalogue.
  EXPECT_LT(visible, StudioCatalog::of(StudioOutput::vector).size()) << "rows out of view are not built";
  (void)library.grab();
  // Each entry stands for one started build, the failed circle included, and the second grab must
  // not raise the number.
  EXPECT_EQ(thumbnails->buildsStarted(), visible) << "a repaint builds nothing again";
}

TEST(StudioThumbnails, ReliefThumbnailsKeepTheSurfaceBuild) {
  // The relief item's default source comes from the engine's schemas.
  testing::ensureEngine();
  StudioThumbnails thumbnails(&fakeBuild);
  const StudioCatalogItem* waves = StudioCatalog::find("relief_waves");
  ASSERT_NE(waves, nullptr);
  const StudioThumbnail& entry = thumbnails.get(*waves);
  ASSERT_NE(entry.state, StudioThumbnail::State::failed);
  ASSERT_TRUE(entry.surface);
  // The 4 columns are those of the fake builder's grid, which shows that the entry keeps the
  // build's own preview.
  EXPECT_EQ(entry.surface->preview().columns, 4u);
  // The fake surface build carries SVG text too, yet a relief entry offers only its surface.
  EXPECT_FALSE(entry.svg);
}

}  // namespace
}  // namespace carvolane::app
