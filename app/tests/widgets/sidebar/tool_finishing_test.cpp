// The separate finishing operation of a relief in the tool card: adding and
// removing it, the stepper, the finishing tool's bounded fields and the
// operation's own values.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "common/number_text.hpp"
#include "controllers/document/relief_support.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "sidebar_fixture.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/sidebar/machining_cards.hpp"
#include "widgets/sidebar/tool_settings_card.hpp"

namespace carvolane::app::sidebar {
namespace {

using F = ToolOperationField;

// Keeps the order of the list, so the comparisons below check the order of the offered kinds as
// well as which ones are there.
std::vector<ToolType> offered(SidebarDropdownField* kinds) {
  std::vector<ToolType> out;
  for (const SidebarChoice& c : kinds->items()) out.push_back(static_cast<ToolType>(c.value));
  return out;
}

// Holds a tool card over a document that already carries a committed relief. Members are destroyed
// in reverse order, so the card goes before the document it was built on; keep doc declared first.
class ReliefTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The catalogue has to be loaded and the relief committed before the card is built. A failed
    // ASSERT in SetUp makes gtest skip the test body, so no test runs on a half-built document.
    ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
    ASSERT_TRUE(app::testing::commitRelief(doc, app::testing::designJson("scallop", 150, 150, 3, 8)).ok());
    ASSERT_TRUE(doc.relief().isRelief());
    card = std::make_unique<ToolSettingsCard>(doc);
    card->resize(350, 1400);
    card->show();
    test::settle();
  }
  void addFinishing() {
    ASSERT_TRUE(card->addFinishingTile()->isVisibleTo(card.get()));
    card->addFinishingTile()->click();
    test::settle();
    ASSERT_TRUE(card->finishingSection());
  }
  // Dereferences without a check, so it may be called only between adding the finishing operation
  // and removing it. The tests call it again after an edit instead of keeping the reference.
  const ReliefFinishing& finishing() const { return *doc.relief().reliefMachining()->finishing; }

  DocumentController doc;
  std::unique_ptr<ToolSettingsCard> card;
};

TEST_F(ReliefTools, AddingAndRemovingTheFinishingOperation) {
  EXPECT_EQ(card->title(), QStringLiteral("Tool Settings"));
  EXPECT_FALSE(card->operationStepper()->isVisibleTo(card.get()));
  // With one operation the relief tool must have a ball end. Once finishing exists, the roughing
  // list also offers the flat cutter, while the finishing list keeps to the two ball-ended kinds.
  EXPECT_EQ(offered(card->kindDropdown()), (std::vector<ToolType>{ToolType::ballNose, ToolType::taperedBallNose}));

  addFinishing();
  EXPECT_EQ(card->title(), QStringLiteral("Tool & Operations"));
  EXPECT_TRUE(card->operationStepper()->isVisibleTo(card.get()));
  // Index 0 is roughing and 1 is finishing; adding the operation also selects it, which is why the
  // roughing section is hidden straight away.
  EXPECT_EQ(card->selectedOperation(), 1);
  EXPECT_FALSE(card->roughingSection()->isVisibleTo(card.get()));
  EXPECT_TRUE(card->finishingSection()->isVisibleTo(card.get()));
  EXPECT_FALSE(card->addFinishingTile()->isVisibleTo(card.get()));
  EXPECT_EQ(offered(card->kindDropdown()),
            (std::vector<ToolType>{ToolType::flat, ToolType::ballNose, ToolType::taperedBallNose}));
  EXPECT_EQ(offered(card->finishingSection()->kindDropdown()),
            (std::vector<ToolType>{ToolType::ballNose, ToolType::taperedBallNose}));
  // The new finishing cutter is the catalogue's ball nose: its feeds raise no
  // chip-load warning and the reach overlay resolves its radius.
  EXPECT_EQ(card->finishingModel().tool().toolType, ToolType::ballNose);
  // The second row of the tab label has to begin with five spaces and the diameter sign.
  EXPECT_TRUE(card->operationTab(1)->text().contains(QStringLiteral("\n     Ø")))
      << card->operationTab(1)->text().toStdString();

  // A tab selects its operation and changes nothing else.
  const std::int64_t revision = doc.generationRevision();
  card->operationTab(0)->click();
  EXPECT_EQ(card->selectedOperation(), 0);
  EXPECT_TRUE(card->roughingSection()->isVisibleTo(card.get()));
  EXPECT_FALSE(card->finishingSection()->isVisibleTo(card.get()));
  EXPECT_EQ(doc.generationRevision(), revision);

  // The roughing tab was left selected above, so finishing is selected again before its remove
  // button is used.
  card->operationTab(1)->click();
  ASSERT_TRUE(card->removeFinishingButton());
  card->removeFinishingButton()->click();
  test::settle();
  EXPECT_FALSE(doc.relief().reliefMachining()->finishing);
  // Index 1 no longer exists after the removal, so the selection has to fall back to roughing.
  EXPECT_EQ(card->selectedOperation(), 0);
  // The section is gone and the accessor gives null, which is more than being hidden as it was
  // under the roughing tab.
  EXPECT_FALSE(card->finishingSection());
  EXPECT_EQ(card->title(), QStringLiteral("Tool Settings"));
  EXPECT_TRUE(card->roughingSection()->isVisibleTo(card.get()));
  EXPECT_TRUE(card->addFinishingTile()->isVisibleTo(card.get()));
}

TEST_F(ReliefTools, FinishingFieldsWriteWithinTheirRangesOnly) {
  addFinishing();
  // For a refused row the written number is not used; the value held before typing is expected
  // instead.
  struct Case {
    const char* key;
    const char* text;
    bool accepted;
    double written;
  };
  // The rows run on one document, so their order matters. Allowance 0 is accepted, 50.1 is refused
  // and leaves the 0 in place, and the field stays pending until 0.2 is typed near the end. Values
  // on an edge count as inside: -360 for the angle and 0 for the allowance. A decimal comma is
  // refused.
  const Case cases[] = {
      {"angle", "-360", true, -360},   {"angle", "360.5", false, 0},    {"allowance", "0", true, 0},
      {"allowance", "50.1", false, 0}, {"stepover", "0.05", false, 0},  {"stepover", "0.1", true, 0.1},
      {"pass_depth", "0", false, 0},   {"pass_depth", "1,5", false, 0}, {"pass_depth", "1.5", true, 1.5},
      {"angle", "45", true, 45},       {"allowance", "0.2", true, 0.2}, {"stepover", "0.5", true, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    SidebarField* field = card->finishingField(c.key);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->objectName(), QStringLiteral("relief-finish-") + QString::fromLatin1(c.key));
    // Read before typing, so that a refused text can be shown to leave the stored value alone.
    const double before = finishing().value(c.key);
    field->typeText(QString::fromLatin1(c.text));
    test::settle();
    EXPECT_EQ(doc.relief().pendingReliefFinishingFields().contains(c.key), !c.accepted);
    EXPECT_EQ(finishing().value(c.key), c.accepted ? c.written : before);
    // Compared with the document's overall pending state and not with c.accepted, because another
    // field may still hold a refused text: the angle gets 360.5 in the second row and an
    // acceptable value only in the tenth.
    EXPECT_EQ(card->recommendButton()->isEnabled(), !doc.relief().hasPendingReliefFinishing())
        << "no recommendation over a pending field";
    EXPECT_EQ(card->finishingSection()->pendingNotice()->isVisibleTo(card.get()),
              doc.relief().hasPendingReliefFinishing());
  }
}

TEST_F(ReliefTools, FinishingToolFieldsGoToTheFinishingValues) {
  addFinishing();
  card->finishingModel().changeKind(ToolType::taperedBallNose);
  test::settle();
  ASSERT_EQ(card->finishingModel().tool().toolType, ToolType::taperedBallNose);
  ToolOperationSection* section = card->finishingSection();
  const double roughing = doc.settings().tool.diameter;
  // The catalogue's tapered bit is locked: Customize opens its geometry.
  if (!section->geometryBlock()->isVisibleTo(card.get())) {
    section->lockButton()->click();
    test::settle();
  }
  // Fetched again after the unlock, so the checks below do not rely on the pointer taken before
  // the click.
  section = card->finishingSection();
  ASSERT_TRUE(section->geometryBlock()->isVisibleTo(card.get()));
  SidebarField* tip = section->field(F::cornerRadius);
  ASSERT_TRUE(tip);
  // The shared section's corner radius field is stored for finishing under the key tip_radius. The
  // refused 60 leaves the field pending, and the acceptable 0.4 both clears that and is written.
  tip->typeText(QStringLiteral("60"));
  EXPECT_TRUE(doc.relief().hasPendingReliefFinishing()) << "a tip radius above 50 mm is refused";
  tip->typeText(QStringLiteral("0.4"));
  test::settle();
  EXPECT_FALSE(doc.relief().hasPendingReliefFinishing());
  EXPECT_EQ(finishing().value("tip_radius"), 0.4);
  EXPECT_EQ(doc.settings().tool.diameter, roughing) << "the roughing tool is untouched";

  SidebarField* feed = card->finishingSection()->field(F::feedRate);
  ASSERT_TRUE(feed);
  feed->typeText(QStringLiteral("-5"));
  EXPECT_TRUE(doc.relief().hasPendingReliefFinishing());
  feed->typeText(QStringLiteral("900"));
  test::settle();
  EXPECT_EQ(finishing().value("feed_rate"), 900);
  EXPECT_FALSE(doc.toolSetup("finishing").material) << "a feed edit forgets the material";

  // Side angle 0 makes it a plain ball nose.
  doc.relief().updateReliefFinishing("taper_angle", 0);
  test::settle();
  EXPECT_EQ(card->finishingModel().tool().toolType, ToolType::ballNose);
  EXPECT_TRUE(card->operationTab(1)->text().contains(QStringLiteral("\n     Ø")));
}

TEST_F(ReliefTools, SummaryAndKindChangeOfTheFinishingTool) {
  GeneratorSettings s = doc.settings();
  // Roughing gets a known size before finishing is added, so the summary and the size hint below
  // have a fixed 6 mm to work from.
  s.tool.diameter = 6;
  doc.updateSettings(s);
  addFinishing();
  doc.relief().updateReliefFinishing("diameter", 3.175);
  test::settle();
  EXPECT_EQ(card->model().summary(), QStringLiteral("Roughing (Ø6 mm) + Finishing (Ø3.175 mm)"));
  card->finishingModel().changeKind(ToolType::ballNose);
  test::settle();
  EXPECT_EQ(card->finishingModel().tool().toolType, ToolType::ballNose);
  const ToolSetup setup = doc.toolSetup("finishing");
  ASSERT_TRUE(setup.presetId);
  EXPECT_FALSE(setup.unlocked);
  // Rebuilds the hint the kind change is expected to use: at most the roughing diameter of 6 mm,
  // and the roughing shaft as preferred shank, or 6 mm if none is set. The finishing diameter of
  // 3.175 mm set above plays no part in it.
  ToolSizeHint hint;
  hint.maxDiameter = 6.0;
  hint.preferredShank = doc.settings().tool.shaftDiameter.value_or(6.0);
  EXPECT_EQ(setup.presetId, ToolCatalog::defaultPresetForType(ToolType::ballNose, hint).id())
      << "sized from the roughing tool";
}

// The tool card and the spindle card are separate widgets that share just the document, so a click
// in one must reach the other through it.
TEST_F(ReliefTools, TheSpindleCardGetsAFinishingDelayWithTheOperation) {
  SpindleCoolantCard spindle(doc);
  spindle.show();
  spindle.toggle();  // it starts collapsed
  test::settle();
  EXPECT_FALSE(spindle.finishingDelayField()->isVisibleTo(&spindle));
  addFinishing();
  test::settle();
  ASSERT_TRUE(spindle.finishingDelayField()->isVisibleTo(&spindle));
  // The field first shows the stored delay rounded to a whole number, but a typed 7.5 is stored
  // unrounded.
  const QString shown = QString::fromStdString(text::shortest(std::round(finishing().value("spindle_delay"))));
  EXPECT_EQ(spindle.finishingDelayField()->text(), shown);
  const double roughingDelay = doc.settings().tool.spindleDelay;
  spindle.finishingDelayField()->typeText(QStringLiteral("7.5"));
  test::settle();
  EXPECT_EQ(finishing().value("spindle_delay"), 7.5);
  EXPECT_EQ(doc.settings().tool.spindleDelay, roughingDelay);
  spindle.finishingDelayField()->typeText(QStringLiteral("-1"));
  test::settle();
  EXPECT_TRUE(doc.relief().pendingReliefFinishingFields().contains("spindle_delay"));
  EXPECT_EQ(finishing().value("spindle_delay"), 7.5) << "the last acceptable delay stays";
  EXPECT_EQ(card->finishingModel().tool().spindleDelay, 7.5) << "the finishing tool reads the delay";
}

}  // namespace
}  // namespace carvolane::app::sidebar
