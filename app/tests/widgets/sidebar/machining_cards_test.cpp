/*
 * Drives the spindle and coolant, allowances and tabs cards by typing into their fields and
 * clicking their boxes, then checks what arrived in the document. An edit travels from the field
 * into the document's settings, and from there back into the field text and the one-line summary.
 * Each test makes its own document before the card that refers to it, so no state is carried
 * between tests. Most expectations follow the edit directly, which means the cards have to write
 * and refresh within the call.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include "sidebar_fixture.hpp"
#include "widgets/sidebar/machining_cards.hpp"

namespace carvolane::app::sidebar {
namespace {

// Copies the whole settings, changes one member and writes the copy back, so the other settings
// keep their values.
void setProfile(DocumentController& doc, ProfileType type) {
  GeneratorSettings s = doc.settings();
  s.profileType = type;
  doc.updateSettings(s);
}

TEST(SpindleCoolant, DelayEditsPendingAndSummary) {
  DocumentController doc;
  SpindleCoolantCard card(doc);
  EXPECT_EQ(card.summary(), QStringLiteral("No Coolant | Delay: 2s | CW (M3)"));
  card.delayField()->typeText(QStringLiteral("2.5"));
  EXPECT_EQ(doc.settings().tool.spindleDelay, 2.5);
  EXPECT_EQ(card.delayField()->text(), QStringLiteral("2.5"));
  EXPECT_EQ(card.summary(), QStringLiteral("No Coolant | Delay: 2.5s | CW (M3)"));
  card.delayField()->typeText(QString());
  EXPECT_TRUE(doc.pendingToolFields().count("spindle_delay"));
  // The empty text wrote nothing: 2.5 is still stored, and the field shows it without decimals as
  // 3. The typed "2.5" above stayed as typed, so the rounding belongs to restoring the field and
  // not to the stored value.
  EXPECT_EQ(card.delayField()->text(), QStringLiteral("3")) << "the stored delay comes back, rounded";
  // A negative delay is treated like unreadable text and leaves 2.5 in place. The valid 4 that
  // follows both writes the delay and clears the pending mark.
  card.delayField()->typeText(QStringLiteral("-1"));
  EXPECT_EQ(doc.settings().tool.spindleDelay, 2.5);
  card.delayField()->typeText(QStringLiteral("4"));
  EXPECT_FALSE(doc.hasPendingToolFields());
  EXPECT_EQ(doc.settings().tool.spindleDelay, 4.0);
}

TEST(SpindleCoolant, UnchangedDelayStillForgetsTheMaterial) {
  DocumentController doc;
  ToolSetup setup;
  setup.material = "WOOD";
  doc.updateToolSetup("primary", setup);
  SpindleCoolantCard card(doc);
  const auto revision = doc.generationRevision();
  // "2.0" reads as the delay already stored, so the settings are not written and the generation
  // revision stands still, yet the edit still drops the material from the tool setup.
  card.delayField()->typeText(QStringLiteral("2.0"));
  EXPECT_FALSE(doc.toolSetup("primary").material);
  EXPECT_EQ(doc.settings().tool.spindleDelay, 2.0);
  EXPECT_EQ(doc.generationRevision(), revision) << "no settings change was written";
}

// A typed delay is one edit: the pending flag, the dropped catalogue
// material and the delay itself arrive with a single notification.
TEST(SpindleCoolant, ADelayEditNotifiesOnceOrNotAtAll) {
  // The first two flags describe the document before the edit, the last three members what one
  // typed text must leave behind, including how many change notifications it may send.
  struct Case {
    const char* name;
    bool material;
    bool pending;
    const char* text;
    int notifications;
    double delay;
    bool pendingAfter;
  };
  // A notification is due when anything changes. "x" sends one because it sets the pending mark,
  // while "-1" with the mark already set changes nothing and sends none.
  const Case cases[] = {
      {"new delay, material and pending text", true, true, "4", 1, 4.0, false},
      {"new delay", false, false, "4", 1, 4.0, false},
      {"same delay drops the material", true, false, "2", 1, 2.0, false},
      {"same delay clears the pending text", false, true, "2", 1, 2.0, false},
      {"unreadable text with a material", true, false, "x", 1, 2.0, true},
      {"same delay, nothing to drop", false, false, "2", 0, 2.0, false},
      {"unreadable while already pending", false, true, "-1", 0, 2.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentController doc;
    // The rows that type "2" count as the same delay only while the default is 2, so a changed
    // default stops the test here.
    ASSERT_EQ(doc.settings().tool.spindleDelay, 2.0);
    if (c.material) {
      ToolSetup setup;
      setup.material = "WOOD";
      doc.updateToolSetup("primary", setup);
    }
    if (c.pending) doc.setToolFieldPending("spindle_delay", true);
    SpindleCoolantCard card(doc);
    int notifications = 0;
    // Connected after the material and the pending mark are set up, so their notifications are not
    // counted.
    QObject::connect(&doc, &BatchedChangeNotifier::changed, [&notifications] { ++notifications; });
    card.delayField()->typeText(QString::fromUtf8(c.text));
    EXPECT_EQ(notifications, c.notifications);
    EXPECT_EQ(doc.settings().tool.spindleDelay, c.delay);
    EXPECT_EQ(doc.pendingToolFields().count("spindle_delay") == 1, c.pendingAfter);
    // The material survives exactly when there was one and the text did not read. The first row
    // has a material but ends without the pending mark, so false is expected; the "x" row expects
    // true.
    EXPECT_EQ(doc.toolSetup("primary").material.has_value(), c.material && c.pendingAfter)
        << "only a delay that reads drops the material";
  }
}

TEST(SpindleCoolant, CoolantTilesAndReverse) {
  DocumentController doc;
  SpindleCoolantCard card(doc);
  // The tile for no coolant is already the current choice, so the growing revision shows that a
  // click writes even when the value stays the same.
  const auto revision = doc.documentRevision();
  card.coolantTile(CoolantType::none)->click();
  EXPECT_GT(doc.documentRevision(), revision) << "the marked tile writes again";
  card.coolantTile(CoolantType::mist)->click();
  EXPECT_EQ(doc.settings().coolant, CoolantType::mist);
  card.coolantTile(CoolantType::flood)->click();
  EXPECT_EQ(doc.settings().coolant, CoolantType::flood);
  card.reverseRow()->box()->click();
  EXPECT_TRUE(doc.settings().tool.spindleReverse);
  EXPECT_EQ(card.summary(), QStringLiteral("Flood | Delay: 2s | CCW (M4)"));
}

TEST(Allowances, FieldsByOperation) {
  // For a card that is not shown the remaining columns are never read, because the loop moves on
  // after checking that it is hidden.
  struct Case {
    ProfileType type;
    bool shown;
    bool climb;
    bool wall;
    const char* floor;
  };
  const Case cases[] = {{ProfileType::onPath, true, false, false, "Axial Stock Allowance (mm)"},
                        {ProfileType::outside, true, true, true, "Axial Stock Allowance (mm)"},
                        {ProfileType::pocket, true, true, true, "Floor Stock Allowance (mm)"},
                        {ProfileType::vCarve, false, false, false, ""},
                        {ProfileType::prismCarve, false, false, false, ""}};
  for (const Case& c : cases) {
    DocumentController doc;
    GeneratorSettings s = doc.settings();
    s.profileType = c.type;
    // The finish pass is on in all rows, so the operation type is the one setting that differs
    // between them.
    s.finishPass = true;
    doc.updateSettings(s);
    AllowancesFinishingCard card(doc);
    EXPECT_EQ(!card.isHidden(), c.shown) << static_cast<int>(c.type);
    if (!c.shown) continue;
    // The card is never shown in this test, so isVisible would be false for each row. isHidden
    // reads the widget's own flag and works without a window.
    EXPECT_EQ(!card.climbRow()->isHidden(), c.climb);
    EXPECT_EQ(!card.wallField()->isHidden(), c.wall);
    EXPECT_EQ(card.floorField()->caption().toStdString(), c.floor);
  }
}

TEST(Allowances, SpringPassesAreClampedAndUnreadableAllowancesWriteZero) {
  DocumentController doc;
  AllowancesFinishingCard card(doc);
  card.finishRow()->box()->click();
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Finish: ON | Feed: Tool feed | Spring: 0"));
  card.springField()->typeText(QStringLiteral("12"));
  // 12 is above the upper bound and is cut to 10, in the document and in the field. The -3 below
  // becomes 0 and must not turn into a huge unsigned count.
  EXPECT_EQ(doc.settings().finishSpringPasses, 10u);
  EXPECT_EQ(card.springField()->text(), QStringLiteral("10"));
  card.springField()->typeText(QStringLiteral("-3"));
  EXPECT_EQ(doc.settings().finishSpringPasses, 0u);
  // Two steps stand for typing digit by digit. The "1" is written at once, and the refresh that
  // follows must not reformat the text, or the next digit would land behind added decimals.
  card.feedField()->typeText(QStringLiteral("1"));
  card.feedField()->typeText(QStringLiteral("12"));
  EXPECT_EQ(card.feedField()->text(), QStringLiteral("12"));
  card.feedField()->typeText(QStringLiteral("800"));
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Finish: ON | Feed: 800.0 mm/min | Spring: 0"));
  GeneratorSettings s = doc.settings();
  // A non-zero value is stored first, so that the 0.0 expected after the unreadable text can come
  // only from that edit.
  s.finishFloorAllowance = 0.5;
  doc.updateSettings(s);
  card.floorField()->typeText(QStringLiteral("lots"));
  EXPECT_EQ(doc.settings().finishFloorAllowance, 0.0);
  EXPECT_EQ(card.floorField()->text(), QStringLiteral("0.0"));
}

TEST(Tabs, ShownOnlyForProfiles) {
  for (ProfileType type : {ProfileType::pocket, ProfileType::vCarve, ProfileType::inlayPocket, ProfileType::inlayPlug,
                           ProfileType::prismCarve, ProfileType::trochoidalPocket}) {
    DocumentController doc;
    setProfile(doc, type);
    TabsLeadInsCard card(doc);
    EXPECT_TRUE(card.isHidden()) << static_cast<int>(type);
  }
  // The counterpart to the hidden types above: an inside profile shows the card, with tabs and
  // lead-in both off by default.
  DocumentController doc;
  setProfile(doc, ProfileType::inside);
  TabsLeadInsCard card(doc);
  EXPECT_FALSE(card.isHidden());
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Tabs: Off | Lead-in: Off"));
}

TEST(Tabs, HiddenTextsAreWrittenAndCountsNeverWrap) {
  DocumentController doc;
  TabsLeadInsCard card(doc);
  test::settle();
  // The tabs are still off, so the width field is hidden and its text is changed through the
  // model. It reaches the document later, when the lead-in length is typed, because one edit
  // writes the other texts as well.
  card.model().editText(JobSetting::tabWidth, QStringLiteral("7.5"));
  card.leadInRow()->box()->click();
  card.lengthField()->typeText(QStringLiteral("8"));
  EXPECT_EQ(doc.settings().leadInLength, 8.0);
  EXPECT_EQ(doc.settings().tabWidth, 7.5) << "the hidden width text is written too";
  card.tabsRow()->box()->click();
  card.countField()->typeText(QStringLiteral("-1"));
  EXPECT_EQ(doc.settings().tabCount, 0u);
  // This number does not fit into 32 bits. It has to end at the maximum count, just as -1 above
  // ends at 0, and not at whatever a wrapped conversion would give.
  card.countField()->typeText(QStringLiteral("99999999999"));
  EXPECT_EQ(doc.settings().tabCount, kMaxTabCount);
  card.countField()->typeText(QStringLiteral("7"));
  card.widthField()->typeText(QString());
  EXPECT_EQ(doc.settings().tabWidth, 5.0);
  EXPECT_EQ(card.widthField()->text(), QStringLiteral("5.0"));
  // The summary gathers the results of the earlier edits: 7 tabs, the width that fell back to 5.0
  // when its text was emptied, and the lead-in length of 8.0 typed before the tabs were switched
  // on.
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Tabs: 7 (5.0×2.0 mm) | Lead-in: 8.0 mm"));
}

}  // namespace
}  // namespace carvolane::app::sidebar
