/*
 * Checks the tool settings model and card against a DocumentController, then the layout function
 * behind the tool bit drawing. The usual path is to put a Tool into the document, edit one field
 * through the model or by typing into the card, and read the result back from the document, which
 * both sides share. Tests that call changeKind() wait for ToolCatalog::load() first, because they
 * go on to expect a preset. The layout tests take a plain Tool and a fixed text measure, so they
 * need neither a card nor a font.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <limits>

#include "domain/tools/tool_catalog.hpp"
#include "sidebar_fixture.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/inputs/horizontal_scroll_view.hpp"
#include "widgets/sidebar/tool_settings_card.hpp"

namespace carvolane::app::sidebar {
namespace {

using F = ToolOperationField;

// Starts from the document's initial tool, so fields a test does not name hold ordinary values.
// The shank is set equal to the cutter; a test that wants a different shank, or none, changes
// shaftDiameter afterwards.
Tool toolOf(ToolType kind, double diameter, double stepover, std::optional<double> maxCut) {
  Tool t = DocumentController::initialSettings().tool;
  t.toolType = kind;
  t.diameter = diameter;
  t.stepover = stepover;
  t.maxCutDiameter = maxCut;
  t.shaftDiameter = diameter;
  return t;
}

// Copies the settings, swaps the tool and writes the whole set back, so the other settings keep
// their values. This goes round ToolSettingsModel on purpose of the setup: the rules of
// updateField() then act on the tested edit alone.
void setTool(DocumentController& doc, const Tool& tool) {
  GeneratorSettings s = doc.settings();
  s.tool = tool;
  doc.updateSettings(s);
}

TEST(ToolSettings, FeedEditResetsTheStepoverAndForgetsTheMaterialButFluteLengthDoesNot) {
  DocumentController doc;
  setTool(doc, toolOf(ToolType::flat, 6, 2.4, 6));
  ToolSetup setup;
  setup.material = "WOOD";
  doc.updateToolSetup("primary", setup);
  ToolSettingsModel model(doc);
  model.updateField(F::fluteLength, 20);
  EXPECT_EQ(doc.settings().tool.stepover, 2.4);
  EXPECT_EQ(doc.settings().tool.fluteLength, 20);
  // Puts the material back, so the last check depends on the feed edit alone, whatever the flute
  // length edit did to the setup.
  doc.updateToolSetup("primary", setup);
  model.updateField(F::feedRate, 2000);
  EXPECT_EQ(doc.settings().tool.feedRate, 2000);
  // The reset value is half the cutter: 6 mm gives 3.0, in place of the 2.4 set by hand.
  EXPECT_EQ(doc.settings().tool.stepover, 3.0);
  EXPECT_FALSE(doc.toolSetup("primary").material);
}

TEST(ToolSettings, MaximumCutDiameterFollowsABallNoseAndNeverShrinksOtherwise) {
  struct Case {
    ToolType kind;
    double maxCut;
    double newDiameter;
    double expectedMax;
    double expectedStepover;
  };
  // The stepover is worked out from the new diameter: half for the flat tool (3 gives 1.5, 8 gives
  // 4) and a quarter for the ball nose (3 gives 0.75). A quarter of 0.005 would be 0.00125, so the
  // last row shows the floor of 0.01. The flat tool keeps its maximum of 6 when the diameter drops
  // to 3, and raises it when the diameter grows to 8.
  const Case cases[] = {{ToolType::flat, 6, 3, 6, 1.5},
                        {ToolType::flat, 6, 8, 8, 4},
                        {ToolType::ballNose, 6, 3, 3, 0.75},
                        {ToolType::ballNose, 6, 0.005, 0.005, 0.01}};
  for (const Case& c : cases) {
    DocumentController doc;
    setTool(doc, toolOf(c.kind, 6, 1, c.maxCut));
    // The model is a temporary that dies with this statement, so the edit has to be in the
    // document by then and cannot wait in the model.
    ToolSettingsModel(doc).updateField(F::diameter, c.newDiameter);
    EXPECT_DOUBLE_EQ(*doc.settings().tool.maxCutDiameter, c.expectedMax) << c.newDiameter;
    EXPECT_DOUBLE_EQ(doc.settings().tool.stepover, c.expectedStepover) << c.newDiameter;
  }
}

TEST(ToolSettings, TaperedBallNoseTakesItsShankAsDiameterOnTheNextEdit) {
  DocumentController doc;
  Tool t = toolOf(ToolType::taperedBallNose, 6.35, 0.3, std::nullopt);
  t.cornerRadius = 0.25;
  t.angle = 3.6;
  setTool(doc, t);
  ToolSettingsModel model(doc);
  // The shank edit leaves the diameter at 6.35. The corner radius edit after it brings the
  // diameter to the shank's 3.175, so the order of the two edits matters here.
  model.updateField(F::shaftDiameter, 3.175);
  EXPECT_EQ(doc.settings().tool.diameter, 6.35);
  model.updateField(F::cornerRadius, 0.5);
  EXPECT_EQ(doc.settings().tool.diameter, 3.175);
  EXPECT_EQ(doc.settings().tool.cornerRadius, 0.5);
}

TEST(ToolSettings, SummaryForms) {
  DocumentController doc;
  Tool t = doc.settings().tool;
  // The fraction is cut off, not rounded: 1524.9 reads 1524 in the summary, where rounding would
  // give 1525.
  t.feedRate = 1524.9;
  setTool(doc, t);
  ToolSettingsModel model(doc);
  EXPECT_EQ(model.summary(),
            QStringLiteral("Custom 1/8 inch flat endmill (Flat) | Ø3.175 mm | Feed: 1524 mm/min | 18000 RPM"));
  ImportedGcode file;
  file.filename = "job.nc";
  t.diameter = 6;
  // With no flute length set, the summary below shows 12.0 mm, twice the 6 mm diameter.
  t.fluteLength.reset();
  setTool(doc, t);
  // Read after setTool(), so the settings handed to the commit carry the 6 mm tool. Once the
  // imported program is in, the summary shows the flute length in place of feed and spindle speed.
  GeneratorSettings s = doc.settings();
  doc.commitImportedGcode(file, ImportedProgram{}, s);
  EXPECT_EQ(model.summary(), QStringLiteral("Custom 1/8 inch flat endmill (Flat) | Ø6.0 mm | Flute: 12.0 mm"));
}

TEST(ToolSettings, FieldsAndFallbacksByKind) {
  DocumentController doc;
  Tool t = toolOf(ToolType::chamfer, 6, 1, std::nullopt);
  t.shaftDiameter.reset();
  t.fluteLength.reset();
  setTool(doc, t);
  ToolSettingsModel model(doc);
  const auto rows = model.geometryRows();
  // Must stop the test on a wrong count, since the checks below index into the rows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].label, QStringLiteral("Included Angle"));
  EXPECT_EQ(rows[0][1].value, 30.0);
  EXPECT_FALSE(rows[1][0].value) << "no flute length shows an empty field";
  EXPECT_EQ(rows[1][1].value, 6.0) << "no shank shows the diameter";
  EXPECT_EQ(rows[2][0].label, QStringLiteral("Flat Tip Diameter"));
  EXPECT_EQ(rows[2][0].value, 0.0);
  EXPECT_EQ(doc.settings().tool.angle, std::nullopt) << "fallbacks are shown only";
}

TEST(ToolSettings, QuickPicksStayInsideTheBounds) {
  // These bounds let the whole list through, so adding or removing a diameter pick means changing
  // the 23.
  EXPECT_EQ(quickPicks(F::diameter, ToolType::flat, -1e300, 1e300).size(), 23u);
  const auto inRange = quickPicks(F::diameter, ToolType::flat, 3, 6.35);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(inRange.empty());
  for (const QuickPick& p : inRange) EXPECT_TRUE(p.value >= 3 && p.value <= 6.35) << p.value;
  EXPECT_TRUE(quickPicks(F::diameter, ToolType::flat, 30, 40).empty());
  // 3.175 mm is exactly 1/8 inch and gets a plain fraction. 6.0 mm is close to 15/64 inch (5.953
  // mm) and gets the ≈ sign. 1.0 mm lies between 1/32 (0.794 mm) and 3/64 (1.191 mm), too far from
  // either, and gets no fraction.
  EXPECT_EQ(diameterPickLabel(3.175), QStringLiteral("3.175 mm (1/8\")"));
  EXPECT_EQ(diameterPickLabel(6.0), QStringLiteral("6.0 mm (≈ 15/64\")"));
  EXPECT_EQ(diameterPickLabel(1.0), QStringLiteral("1.0 mm"));
  // The list depends on the tool kind as well as the field. The indexes are positions in it, so a
  // pick inserted before them moves these checks.
  EXPECT_EQ(quickPicks(F::angle, ToolType::taperedBallNose, 0, 100)[4].label, QStringLiteral("3.6°"));
  EXPECT_EQ(quickPicks(F::angle, ToolType::vBit, 0, 100)[3].label, QStringLiteral("45°"));
}

TEST(ToolSettings, MaterialLabels) {
  // Case and outer spaces do not matter, and a preset name with a number gets the same label as a
  // default one. Inner runs of spaces shrink to one, a slash gets spaces around it, and short
  // names such as HDPE stay in capitals.
  const std::pair<const char*, const char*> cases[] = {
      {"PRESET 12", "Manufacturer Baseline"}, {" preset 3 ", "Manufacturer Baseline"},
      {"默认预设", "Manufacturer Baseline"},  {" Default ", "Manufacturer Baseline"},
      {"mdf/laminate", "MDF / Laminate"},     {"ALUMINUM/COPPER/BRASS", "Aluminum"},
      {"hdpe/pvc sheet", "HDPE / PVC Sheet"}, {"  Soft  PLASTICS ", "Soft Plastics"}};
  for (const auto& [key, label] : cases) EXPECT_EQ(formatPresetMaterialLabel(key).toStdString(), label) << key;
}

TEST(ToolSettings, LockedPresetHidesTheGeometryUntilCustomized) {
  ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
  DocumentController doc;
  ToolSettingsCard card(doc);
  card.show();
  card.model().changeKind(ToolType::vBit);
  ASSERT_TRUE(card.model().preset());
  EXPECT_TRUE(card.model().lockedMatch());
  // isVisibleTo() asks whether the block is hidden inside the card, so the answer does not hang on
  // the window being on screen.
  EXPECT_FALSE(card.geometryBlock()->isVisibleTo(&card));
  EXPECT_TRUE(card.lockButton()->text().endsWith(QStringLiteral("Customize")));
  card.lockButton()->click();
  // The click stores the unlock in the document's setup for the tool, and the geometry must show
  // straight after it, with no event loop run in between.
  EXPECT_TRUE(doc.toolSetup("primary").unlocked);
  EXPECT_TRUE(card.geometryBlock()->isVisibleTo(&card));
}

// The material chips: a plain row while they fit, no scrollbar under them
// when they do not, and never cut off at the top or bottom.
TEST(ToolSettings, MaterialChipsShowWithoutAScrollbar) {
  ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
  DocumentController doc;
  ToolSettingsCard card(doc);
  card.model().changeKind(ToolType::flat);
  // The same card is narrowed on the second pass, so the row is also checked after a resize, not
  // just when first shown.
  for (const int width : {420, 160}) {
    SCOPED_TRACE(width);
    card.resize(width, 900);
    card.show();
    // Qt lays out a resized widget through posted events, so the chips may be measured only after
    // this.
    test::settle();
    auto* row = card.findChild<inputs::HorizontalScrollView*>(QStringLiteral("materialChipRow"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisibleTo(&card)) << "the preset has materials";
    EXPECT_FALSE(row->horizontalScrollBar()->isVisible());
    const QList<QToolButton*> chips = row->widget()->findChildren<QToolButton*>();
    ASSERT_GE(chips.size(), 2);
    for (QToolButton* chip : chips) {
      // The chip's corner is mapped into the viewport, so a chip that sticks out gives a negative
      // top or a bottom past the last pixel row. QRect::bottom() is top + height - 1, hence the -
      // 1 on the viewport's side.
      const QRect where(chip->mapTo(row->viewport(), QPoint(0, 0)), chip->size());
      EXPECT_GE(where.top(), 0);
      EXPECT_LE(where.bottom(), row->viewport()->height() - 1) << chip->text().toStdString();
    }
    if (width == 160) {
      EXPECT_GT(row->maximumOffset(), 0) << "the chips run on past the edge";
    }
  }
}

// The catalogue's rates come from inch figures (73.333 in/min is
// 1862.66582 mm/min): the fields show a rate as a user would type it, and
// the sizes keep the digits a metric or inch size needs.
TEST(ToolSettings, RatesShowTheDigitsAUserTypes) {
  DocumentController doc;
  Tool t = toolOf(ToolType::flat, 6.35, 2.54, 6.35);
  t.feedRate = 5588;
  t.plungeRate = 1862.66582;
  setTool(doc, t);
  ToolSettingsCard card(doc);
  card.show();
  test::settle();
  // Rates show at most one decimal here, and a whole rate shows none, while the diameter 3.175
  // further down keeps three. A shared format for both would break one of them.
  EXPECT_EQ(card.field(F::plungeRate)->text(), "1862.7");
  EXPECT_EQ(card.field(F::feedRate)->text(), "5588");
  EXPECT_EQ(card.field(F::diameter)->text(), "6.35");
  t.plungeRate = 1185.33164;
  t.diameter = 3.175;
  // Changes the tool while the card is open, so the fields have to follow the document and not
  // just read it once.
  setTool(doc, t);
  test::settle();
  EXPECT_EQ(card.field(F::plungeRate)->text(), "1185.3");
  EXPECT_EQ(card.field(F::diameter)->text(), "3.175");
  // What the user types stays as typed, and is the value used.
  card.field(F::plungeRate)->typeText(QStringLiteral("1185.25"));
  test::settle();
  // The second decimal stays: shortening to 1185.3 is for values that come from the document, and
  // applying it to typed text would change the number under the user's hands.
  EXPECT_EQ(card.field(F::plungeRate)->text(), "1185.25");
  EXPECT_EQ(doc.settings().tool.plungeRate, 1185.25);
}

TEST(ToolSettings, PendingFieldsShowTheNotice) {
  DocumentController doc;
  ToolSettingsCard card(doc);
  card.show();
  EXPECT_FALSE(card.pendingNotice()->isVisibleTo(&card));
  // With a comma the text does not count as a number, so the field is pending. The document holds
  // that state and the card shows it; the valid 1250 clears it and is applied.
  card.field(F::feedRate)->typeText(QStringLiteral("12,5"));
  EXPECT_TRUE(doc.hasPendingToolFields());
  EXPECT_TRUE(card.pendingNotice()->isVisibleTo(&card));
  card.field(F::feedRate)->typeText(QStringLiteral("1250"));
  EXPECT_FALSE(doc.hasPendingToolFields());
  EXPECT_EQ(doc.settings().tool.feedRate, 1250);
  EXPECT_TRUE(card.chiploadLabel()->text().contains(QStringLiteral("mm/tooth")));
}

}  // namespace
}  // namespace carvolane::app::sidebar

namespace carvolane::app::sidebar {
namespace {

// Takes the place of font measuring at 6 px a character, so "Ø6.0 mm" is 42 px wide on every
// machine.
double fixedWidth(const QString& s) { return 6.0 * s.size(); }

TEST(ToolBitDrawing, NeckOnlyWhenShankAndCutterDiffer) {
  Tool flat = DocumentController::initialSettings().tool;
  flat.diameter = 6;
  flat.shaftDiameter = 6;
  flat.fluteLength = 20;
  const ToolBitLayout same = layoutToolBit(flat, 320, 128, fixedWidth);
  ASSERT_TRUE(same.valid);
  EXPECT_EQ(same.neck, 0);
  EXPECT_DOUBLE_EQ(same.u, same.xs + 36);
  EXPECT_EQ(same.tipLabel, QStringLiteral("Ø6.0 mm"));
  flat.shaftDiameter = 6.04;
  EXPECT_EQ(layoutToolBit(flat, 320, 128, fixedWidth).neck, 0) << "within 0.05 mm there is no neck";

  // The shank is now 3.175 mm wider than the cutter, far past the 0.05 mm limit, so a neck
  // appears. 6.35 mm is exactly 1/4 inch, which gives the shank its fraction.
  Tool small = flat;
  small.diameter = 3.175;
  small.shaftDiameter = 6.35;
  small.fluteLength = 12.7;
  const ToolBitLayout necked = layoutToolBit(small, 320, 128, fixedWidth);
  EXPECT_EQ(necked.neck, 6);
  EXPECT_DOUBLE_EQ(necked.k, 44 / 6.35) << "the wider shank spans 44 px";
  EXPECT_DOUBLE_EQ(2 * necked.w, 44);
  EXPECT_EQ(necked.shankLabel, QStringLiteral("Ø6.35 mm"));
  EXPECT_EQ(necked.shankFraction, QStringLiteral("(1/4\")"));
}

TEST(ToolBitDrawing, DimensionsDropOutInANarrowBoxAndInvalidToolsDrawNothing) {
  Tool flat = DocumentController::initialSettings().tool;
  flat.diameter = 6;
  flat.shaftDiameter = 6;
  flat.fluteLength = 20;
  const ToolBitLayout wide = layoutToolBit(flat, 320, 128, fixedWidth);
  EXPECT_TRUE(wide.tipDimension);
  EXPECT_TRUE(wide.lengthDimensions);
  // At 60 mm across, a 1 mm flute is drawn too short to hold its length dimensions, so they are
  // left out.
  Tool stubby = flat;
  stubby.fluteLength = 1;
  stubby.diameter = 60;
  stubby.shaftDiameter = 60;
  const ToolBitLayout shortCut = layoutToolBit(stubby, 320, 128, fixedWidth);
  EXPECT_LT(shortCut.l, 18);
  EXPECT_FALSE(shortCut.lengthDimensions);
  // Same tool and height, with the width cut from 320 to 110, so the missing tip dimension comes
  // from the width alone.
  const ToolBitLayout narrow = layoutToolBit(flat, 110, 128, fixedWidth);
  EXPECT_FALSE(narrow.tipDimension);
  Tool broken = flat;
  broken.diameter = 0;
  EXPECT_FALSE(layoutToolBit(broken, 320, 128, fixedWidth).valid);
  // NaN needs its own case: every ordered comparison with it is false, so a test for diameter <= 0
  // would let it through.
  broken.diameter = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(layoutToolBit(broken, 320, 128, fixedWidth).valid);
  Tool noLength = flat;
  noLength.fluteLength.reset();
  EXPECT_EQ(layoutToolBit(noLength, 320, 128, fixedWidth).lengthLabel, QStringLiteral("18.0 mm LOC")) << "3 x D";
}

}  // namespace
}  // namespace carvolane::app::sidebar
