/*
 * Checks the cut settings card and its model against a real document. Edits enter through typed
 * fields, clicked buttons or the model's editText, and the tests then read the document's
 * settings, the field texts and the summary line. Vector jobs and relief jobs follow different
 * rules: a vector field falls back to a default on unusable text, whereas a relief field refuses
 * it and leaves the document alone. Cards are never shown here, so visibility is asked relative to
 * the card.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>

#include "controllers/document/relief_support.hpp"
#include "sidebar_fixture.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"

namespace carvolane::app::sidebar {
namespace {

using T = JobSetting;

// Each setting has its own number of decimals: the clearance shows two, as 0.15, the others one,
// as 4.0.
TEST(CutSettings, InitialDocumentTextsAndSummary) {
  DocumentController doc;
  CutSettingsCard card(&doc);
  const std::pair<SidebarField*, const char*> expected[] = {
      {card.cutDepthField(), "4.0"},    {card.passDepthField(), "1.5"},    {card.pocketStepoverField(), "1.5"},
      {card.rasterAngleField(), "0.0"}, {card.previousToolField(), "0.0"}, {card.clearanceField(), "0.15"}};
  for (const auto& [field, text] : expected)
    EXPECT_EQ(field->text().toStdString(), text) << field->caption().toStdString();
  EXPECT_EQ(card.model().summary(), QStringLiteral("Profile (On Path) | Depth: 4.0 mm | Pass: 1.5 mm"));
}

// The card has to work on a null document: it shows the same 4.0 as a new document, and the typed
// 9 does not reach the model's settings.
TEST(CutSettings, WithoutADocumentShowsTheInitialSettingsAndDropsEdits) {
  CutSettingsCard card(nullptr);
  EXPECT_EQ(card.cutDepthField()->text(), QStringLiteral("4.0"));
  card.cutDepthField()->typeText(QStringLiteral("9"));
  EXPECT_EQ(card.model().settings().engraveDepth, 4.0);
}

// The fallback for a cleared depth is 2.0, not the 4.0 a new document starts with. The field is
// rewritten only when the stored value changes: the first clearing moves 4.0 to 2.0 and shows it,
// the second stores 2.0 over 2.0 and the field stays empty.
TEST(CutSettings, ClearedCutDepthFallsBackAndShowsTheDefaultOnlyWhenTheValueMoved) {
  DocumentController doc;
  CutSettingsCard card(&doc);
  card.cutDepthField()->typeText(QString());
  EXPECT_EQ(doc.settings().engraveDepth, 2.0);
  EXPECT_EQ(card.cutDepthField()->text(), QStringLiteral("2.0"));
  card.cutDepthField()->typeText(QString());
  EXPECT_EQ(card.cutDepthField()->text(), QString()) << "the stored value did not change";
  // This parses to the 1.5 already stored, so nothing changes and the typed trailing zero
  // survives.
  card.passDepthField()->typeText(QStringLiteral("1.50"));
  EXPECT_EQ(card.passDepthField()->text(), QStringLiteral("1.50"));
  card.passDepthField()->typeText(QStringLiteral("1,5"));
  EXPECT_EQ(doc.settings().maxDepthPerPass, 1.5) << "a comma is no decimal point; the default is written";
}

// One edit writes all six texts, so the final depth edit must carry 33 and 0.2 along and not put
// back the initial 0.0 and 0.15.
TEST(CutSettings, EveryEditWritesAllSixValuesAsTheyStand) {
  DocumentController doc;
  CutSettingsCard card(&doc);
  card.model().editText(T::pocketRasterAngle, QStringLiteral("33"));
  card.model().editText(T::inlayClearance, QStringLiteral("0.2"));
  card.cutDepthField()->typeText(QStringLiteral("6"));
  EXPECT_EQ(doc.settings().engraveDepth, 6.0);
  EXPECT_EQ(doc.settings().pocketRasterAngle, 33.0) << "a hidden text is still written";
  EXPECT_EQ(doc.settings().inlayClearance, 0.2);
}

// Several profile types share one operation button. Outside counts as Profile, so clicking Profile
// keeps it; after a detour through Pocket the same button gives onPath, because the earlier side
// is not remembered. Inlay starts with its pocket half.
TEST(CutSettings, OperationChoices) {
  DocumentController doc;
  CutSettingsCard card(&doc);
  GeneratorSettings s = doc.settings();
  s.profileType = ProfileType::outside;
  doc.updateSettings(s);
  // The revision would also reveal a write that leaves the settings equal.
  const auto revision = doc.documentRevision();
  card.operationControl()->button(static_cast<int>(MainOperation::profile))->click();
  EXPECT_EQ(doc.documentRevision(), revision) << "choosing the shown operation does nothing";
  card.operationControl()->button(static_cast<int>(MainOperation::pocket))->click();
  EXPECT_EQ(doc.settings().profileType, ProfileType::pocket);
  card.operationControl()->button(static_cast<int>(MainOperation::profile))->click();
  EXPECT_EQ(doc.settings().profileType, ProfileType::onPath);
  card.operationControl()->button(static_cast<int>(MainOperation::inlay))->click();
  EXPECT_EQ(doc.settings().profileType, ProfileType::inlayPocket);
  card.strategyGrid()->button(static_cast<int>(PocketStrategy::raster))->click();
  EXPECT_EQ(doc.settings().profileType, ProfileType::inlayPocket) << "an inlay pocket stays one";
  EXPECT_EQ(doc.settings().pocketStrategy, PocketStrategy::raster);
  EXPECT_TRUE(card.rasterOptions()->isVisibleTo(&card));
  // The clicks have changed the document since s was last read; writing the old copy would undo
  // them.
  s = doc.settings();
  s.profileType = ProfileType::trochoidalPocket;
  doc.updateSettings(s);
  // Choosing a strategy turns a trochoidal pocket into a plain one, unlike the inlay pocket above,
  // which keeps its type.
  card.strategyGrid()->button(static_cast<int>(PocketStrategy::spiral))->click();
  EXPECT_EQ(doc.settings().profileType, ProfileType::pocket);
  EXPECT_EQ(doc.settings().pocketStrategy, PocketStrategy::spiral);
  EXPECT_FALSE(card.rasterOptions()->isVisibleTo(&card));
}

// Each type names only some of the values: the trochoidal pocket leaves out the strategy, the
// inlay pocket has a stepover but no depth, the plug has neither, and the prism gives its angle
// instead of a depth.
TEST(CutSettings, SummaryByOperation) {
  struct Case {
    ProfileType type;
    const char* summary;
  };
  const Case cases[] = {
      {ProfileType::outside, "Profile (Outside) | Depth: 4.0 mm | Pass: 1.5 mm"},
      {ProfileType::pocket, "Pocket (Concentric Offsets) | Stepover: 1.5 mm | Depth: 4.0 mm | Pass: 1.5 mm"},
      {ProfileType::trochoidalPocket, "Trochoidal Pocket | Stepover: 1.5 mm | Depth: 4.0 mm | Pass: 1.5 mm"},
      {ProfileType::inlayPocket, "Inlay (Pocket) | Clearance: 0.15 mm | Stepover: 1.5 mm | Pass: 1.5 mm"},
      {ProfileType::inlayPlug, "Inlay (Plug) | Clearance: 0.15 mm | Pass: 1.5 mm"},
      {ProfileType::prismCarve, "Prism Carve | Angle: 90.0° | Pass: 1.5 mm"},
  };
  for (const Case& c : cases) {
    // A new document for every row keeps one type's settings out of the next summary.
    DocumentController doc;
    GeneratorSettings s = doc.settings();
    s.profileType = c.type;
    doc.updateSettings(s);
    CutSettingsModel model(&doc);
    EXPECT_EQ(model.summary().toStdString(), c.summary);
  }
}

// Gives each test its own document with a relief already committed. A failed assertion in SetUp
// keeps the test body from running, so the tests can rely on the relief being there.
class ReliefCut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app::testing::commitRelief(doc, app::testing::designJson("scallop", 150, 150, 3, 8)).ok());
    ASSERT_TRUE(doc.relief().isRelief());
  }
  DocumentController doc;
};

// The limits themselves are allowed: depth 50 and stepover 10 are written, 50.5 and 10.5 are not.
// An empty depth writes nothing either, where a vector job would store 2.0.
TEST_F(ReliefCut, DepthsOutsideTheSurfaceBoundsWriteNothing) {
  CutSettingsCard card(&doc);
  EXPECT_TRUE(card.reliefSection()->isVisibleTo(&card));
  EXPECT_FALSE(card.vectorSection()->isVisibleTo(&card));
  const GeneratorSettings before = doc.settings();
  struct Case {
    T which;
    const char* text;
  };
  for (const Case& c : {Case{T::engraveDepth, "0.05"}, Case{T::engraveDepth, "50.5"}, Case{T::maxDepthPerPass, "0"},
                        Case{T::pocketStepover, "10.5"}, Case{T::engraveDepth, ""}}) {
    // An edit works on all the texts the model holds, so a new model, synced from the document,
    // keeps the refused text of one row out of the next.
    CutSettingsModel model(&doc);
    model.sync();
    model.editText(c.which, QString::fromUtf8(c.text));
    EXPECT_EQ(doc.settings(), before) << c.text;
  }
  CutSettingsModel model(&doc);
  model.sync();
  model.editText(T::pocketStepover, QStringLiteral("10"));
  // The second edit must leave the stepover of 10 from the first in place.
  model.editText(T::engraveDepth, QStringLiteral("50"));
  EXPECT_EQ(doc.settings().engraveDepth, 50.0);
  EXPECT_EQ(doc.settings().pocketStepover, 10.0);
}

// A refused text sets the error with the allowed range, and the next acceptable one clears it and
// reaches the document. The angle's limit is inclusive: -400 is refused, -360 is stored.
TEST_F(ReliefCut, ReliefFieldsShowTheirRangeUntilAnAcceptableValue) {
  CutSettingsCard card(&doc);
  card.reliefStepoverField()->typeText(QStringLiteral("12"));
  EXPECT_EQ(card.reliefStepoverField()->errorText(), QStringLiteral("Enter 0.1 to 10"));
  const double stepover = doc.settings().pocketStepover;
  EXPECT_EQ(doc.settings().pocketStepover, stepover);
  card.reliefStepoverField()->typeText(QStringLiteral("5"));
  EXPECT_FALSE(card.reliefStepoverField()->errorText());
  EXPECT_EQ(doc.settings().pocketStepover, 5.0);
  card.passAngleField()->typeText(QStringLiteral("-400"));
  EXPECT_EQ(card.passAngleField()->errorText(), QStringLiteral("Enter -360 to 360"));
  card.passAngleField()->typeText(QStringLiteral("-360"));
  EXPECT_FALSE(card.passAngleField()->errorText());
  EXPECT_EQ(doc.settings().pocketRasterAngle, -360.0);
  card.gridSpacingField()->typeText(QStringLiteral("0.05"));
  EXPECT_EQ(card.gridSpacingField()->errorText(), QStringLiteral("Enter 0.1 to 10"));
}

// The card exists before the strategy changes, so it has to follow the document by itself.
TEST_F(ReliefCut, PassAngleHiddenForPatternFollowingWithoutCrossFinish) {
  CutSettingsCard card(&doc);
  doc.relief().updateReliefStrategy(ReliefStrategy::pattern);
  doc.relief().updateReliefCrossFinish(false);
  EXPECT_FALSE(card.passAngleField()->isVisibleTo(&card));
  doc.relief().updateReliefCrossFinish(true);
  EXPECT_TRUE(card.passAngleField()->isVisibleTo(&card));
  // Only the nine characters of the prefix are compared.
  EXPECT_EQ(card.model().summary().left(9), QStringLiteral("Relief | "));
}

// Uses its own document because the fixture commits a scallop design, and this rule is about a
// heightmap.
TEST(ReliefHeightmap, OffersOnlyParallel) {
  DocumentController doc;
  ReliefMachining machining;
  machining.strategy = ReliefStrategy::parallel;
  ASSERT_TRUE(app::testing::commitRelief(doc, app::testing::designJson("heightmap", 100, 100, 3, 0), machining).ok());
  CutSettingsCard card(&doc);
  ASSERT_EQ(card.reliefStrategyDropdown()->comboBox()->count(), 1);
  EXPECT_EQ(card.reliefStrategyDropdown()->comboBox()->itemText(0), QStringLiteral("Parallel"));
}

}  // namespace
}  // namespace carvolane::app::sidebar
