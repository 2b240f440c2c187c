// The relief estimate in Cut Settings over a real document controller with a
// fake engine estimate: what the card shows before Generate, that edits made
// while the engine works ask once more and never show a stale answer, and
// the engine's refusal in place of figures.
#include <gtest/gtest.h>

#include "relief_support_widgets.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/relief_estimate_model.hpp"

#include <QLabel>

namespace carvolane::app {
namespace {

struct EstimateArgs {
  std::string definition;
  GeneratorSettings settings;
};
using Call = testing::PendingCall<ReliefEstimate, EstimateArgs>;

struct FakeEstimate {
  std::vector<std::shared_ptr<Call>> calls;
  ReliefEstimateAction action() {
    return [this](const ReliefDefinition& definition, GeneratorSettings settings) {
      auto call = std::make_shared<Call>();
      call->args = {definition.text(), std::move(settings)};
      calls.push_back(call);
      return testing::answerWhenReleased<ReliefEstimate, EstimateArgs>(call);
    };
  }
};

ReliefEstimate twoOperations() {
  ReliefEstimate e;
  e.operations = {{"01 Roughing", 41003, 9000, 400, 62.5}, {"02 Finishing", 279409, 60000, 900, 378.4}};
  e.moves = 320412;
  e.minutes = 440.9;
  return e;
}

class ReliefEstimateCard : public ::testing::Test {
 protected:
  void SetUp() override { testing::makeFinishingRelief(doc); }
  std::unique_ptr<sidebar::CutSettingsCard> open() {
    auto card = std::make_unique<sidebar::CutSettingsCard>(&doc, nullptr, fake.action());
    card->refresh(true);
    card->show();
    testing::settle();
    return card;
  }
  DocumentController doc;
  FakeEstimate fake;
};

TEST_F(ReliefEstimateCard, ShowsTheTimeAndMovesOfEachOperationBeforeGenerating) {
  auto card = open();
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0]->args.definition, doc.relief().reliefSurface().value()->text());
  EXPECT_EQ(fake.calls[0]->args.settings, doc.settings());
  EXPECT_EQ(card->reliefEstimateLabel()->text(), QStringLiteral("Estimating\u2026"));
  EXPECT_FALSE(card->reliefEstimateDetailLabel()->isVisible());

  fake.calls[0]->release(twoOperations());
  testing::settle();
  EXPECT_EQ(card->reliefEstimateLabel()->text(), QStringLiteral("Estimated 7h 20m \u00b7 320,412 moves"));
  EXPECT_EQ(card->reliefEstimateDetailLabel()->text(),
            QStringLiteral("Roughing 1h 2m \u00b7 41,003 moves, Finishing 6h 18m \u00b7 279,409 moves"));
  EXPECT_TRUE(card->reliefEstimateDetailLabel()->isVisible());
}

// Three edits while the engine works: the answer for the old inputs is
// dropped, and one more question is asked, with the inputs as they are.
TEST_F(ReliefEstimateCard, EditsWhileTheEngineWorksAskOnceMoreAndDropTheStaleAnswer) {
  auto card = open();
  ASSERT_EQ(fake.calls.size(), 1u);
  for (double feed : {1100.0, 1200.0, 1300.0}) {
    GeneratorSettings s = doc.settings();
    s.tool.feedRate = feed;
    doc.updateSettings(s);
    testing::settle();
  }
  EXPECT_EQ(fake.calls.size(), 1u) << "no second question while one runs";
  fake.calls[0]->release(twoOperations());
  testing::settle();
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1]->args.settings.tool.feedRate, 1300.0);
  EXPECT_EQ(card->reliefEstimateLabel()->text(), QStringLiteral("Estimating\u2026"));

  ReliefEstimate faster = twoOperations();
  faster.minutes = 30;
  fake.calls[1]->release(faster);
  testing::settle();
  EXPECT_EQ(card->reliefEstimateLabel()->text(), QStringLiteral("Estimated 30m 0s \u00b7 320,412 moves"));
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST_F(ReliefEstimateCard, TheEnginesRefusalStandsInPlaceOfTheFigures) {
  auto card = open();
  const std::string refusal =
      "Relief exceeds generation budget. Increase stepover/resolution spacing or reduce panel size.";
  fake.calls[0]->release(engineError(refusal));
  testing::settle();
  EXPECT_EQ(card->reliefEstimateLabel()->text(), QString::fromStdString(refusal));
  EXPECT_FALSE(card->reliefEstimateDetailLabel()->isVisible());
}

}  // namespace
}  // namespace carvolane::app
