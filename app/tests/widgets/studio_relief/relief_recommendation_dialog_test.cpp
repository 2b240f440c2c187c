// The relief recommendation dialog over a real document controller with a
// fake recommendation: what it shows, which answers it keeps, when a proposal
// goes stale, and what applying writes.
#include <gtest/gtest.h>

#include "relief_support_widgets.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/sidebar/relief_recommendation_dialog.hpp"
#include "widgets/sidebar/tool_settings_card.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>

namespace carvolane::app {
namespace {

// Runs the recommendation dialog against a real document and a fake engine, checking what it asks
// for, which answers it shows and what it writes back. Opening the dialog sends the first request,
// which the fake records with its definition, settings and quality and leaves open until release.
// A test can therefore change the document, choose another quality or close the dialog before the
// answer arrives. Calls are kept in the order asked, so calls[0] belongs to the first opening.
// Applying goes through the document's own checks, which the tests use both to accept and to
// refuse a proposal.
struct RecommendArgs {
  std::string definition;
  GeneratorSettings settings;
  std::string quality;
};
using Call = testing::PendingCall<ReliefRecommendation, RecommendArgs>;

// The lambda captures this, so the fake has to outlive any dialog or card that was given its
// action.
struct FakeRecommend {
  std::vector<std::shared_ptr<Call>> calls;
  ReliefRecommendAction action() {
    return [this](const ReliefDefinition& definition, GeneratorSettings settings, std::string quality) {
      auto call = std::make_shared<Call>();
      call->args = {definition.text(), std::move(settings), std::move(quality)};
      calls.push_back(call);
      return testing::answerWhenReleased<ReliefRecommendation, RecommendArgs>(call);
    };
  }
};

// Values the document accepts for the fixture's tools.
ReliefRecommendation fitting(const DocumentController& doc, double allowance = 0.05) {
  // Reads the finishing settings without a check, so the document must have a finishing tool.
  const double passDepth = doc.relief().reliefMachining()->finishing->value("pass_depth");
  // Both pass depths are capped by what the document holds now: with a limit of 0.6 per pass, the
  // 0.75 would become 0.6. Without the caps, applying could be refused and the tests of a good
  // proposal would fail for the wrong reason.
  return ReliefRecommendation{
      1.0, std::min(0.75, doc.settings().maxDepthPerPass), 0.25, std::min(0.5, passDepth), allowance, 0.0042};
}

class RecommendationDialog : public ::testing::Test {
 protected:
  void SetUp() override { testing::makeFinishingRelief(doc); }
  // The test owns the dialog as a local, so it is destroyed before the fixture's document and
  // fake, which it uses.
  std::unique_ptr<ReliefRecommendationDialog> open() {
    auto d = std::make_unique<ReliefRecommendationDialog>(doc, fake.action());
    d->show();
    testing::settle();
    return d;
  }
  // Column 2 holds the proposed value, column 1 the current one and column 0 the name. Row 0 is
  // the header, so values start at row 1.
  QString newValue(ReliefRecommendationDialog& d, int row) { return d.tableCell(row, 2)->text(); }

  DocumentController doc;
  FakeRecommend fake;
};

TEST_F(RecommendationDialog, OpeningAsksForTheBalancedProposalAndShowsItBesideTheCurrentValues) {
  // Makes the current stepover differ from the proposed 0.25, so a mix-up of the two columns would
  // show.
  doc.relief().updateReliefFinishing("stepover", 0.5);
  auto d = open();
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0]->args.quality, "balanced");
  EXPECT_EQ(fake.calls[0]->args.definition, doc.relief().reliefSurface().value()->text());
  EXPECT_TRUE(d->busyRow()->isVisible());
  // Nothing can be applied until an answer is in, so the button stays off while the request is
  // open.
  EXPECT_FALSE(d->applyButton()->isEnabled());

  fake.calls[0]->release(fitting(doc));
  testing::settle();
  EXPECT_FALSE(d->busyRow()->isVisible());
  ASSERT_TRUE(d->table()->isVisible());
  EXPECT_TRUE(d->applyButton()->isEnabled());
  EXPECT_EQ(d->tableCell(0, 1)->text(), QStringLiteral("Current\n(mm)"));
  EXPECT_EQ(d->tableCell(3, 0)->text(), QStringLiteral("Stepover"));
  EXPECT_EQ(d->tableCell(3, 1)->text(), QStringLiteral("0.500"));
  EXPECT_EQ(newValue(*d, 1), QStringLiteral("1.000"));
  EXPECT_EQ(newValue(*d, 3), QStringLiteral("0.250"));
  EXPECT_EQ(newValue(*d, 5), QStringLiteral("0.050"));
  // The estimate of 0.0042 is shown to three decimals, hence 0.004.
  EXPECT_EQ(d->scallopLabel()->text(), QStringLiteral("Flat-surface scallop estimate: 0.004 mm"));
  EXPECT_EQ(d->summaryLabel(0)->text(), QStringLiteral("Roughing: 6.35 mm ball nose"));
  EXPECT_TRUE(d->summaryLabel(1)->text().startsWith(QStringLiteral("Finishing: ")));
}

TEST_F(RecommendationDialog, SummaryNamesTheCuttersWithAtLeastOneDecimal) {
  GeneratorSettings s = doc.settings();
  // A whole number, to show that it is written 6.0, while 3.175 and 0.25 keep their own decimals.
  s.tool.diameter = 6;
  doc.updateSettings(s);
  doc.relief().updateReliefFinishing("diameter", 3.175);
  doc.relief().updateReliefFinishing("tip_radius", 0.25);
  doc.relief().updateReliefFinishing("taper_angle", 5);
  auto d = open();
  // No answer has been released: the summary comes from the document, not from the proposal.
  EXPECT_EQ(d->summaryLabel(0)->text(), QStringLiteral("Roughing: 6.0 mm ball nose"));
  EXPECT_EQ(d->summaryLabel(1)->text(), QStringLiteral("Finishing: 3.175 mm tapered ball nose (tip radius 0.25 mm)"));
  // With no taper the cutter is named a plain ball nose and the tip radius is left out, though the
  // value set above is not reset. The summary is read again after recalculating.
  doc.relief().updateReliefFinishing("taper_angle", 0);
  d->recalculateButton()->click();
  testing::settle();
  EXPECT_EQ(d->summaryLabel(1)->text(), QStringLiteral("Finishing: 3.175 mm ball nose"));
}

TEST_F(RecommendationDialog, AFeedChangeMakesTheProposalStaleUntilRecalculated) {
  auto d = open();
  fake.calls[0]->release(fitting(doc));
  testing::settle();
  ASSERT_TRUE(d->applyButton()->isEnabled());

  GeneratorSettings s = doc.settings();
  // Feed is not among the proposed values, yet it is part of the settings sent with the request,
  // so changing it makes the proposal stale.
  s.tool.feedRate += 100;
  doc.updateSettings(s);
  testing::settle();
  EXPECT_TRUE(d->staleStrip()->isVisible());
  EXPECT_FALSE(d->table()->isVisible());
  EXPECT_FALSE(d->applyButton()->isEnabled());
  // The proposal is dropped from the model as well, not just hidden, so there is nothing old left
  // to apply.
  EXPECT_FALSE(d->model().recommendation());

  d->recalculateButton()->click();
  testing::settle();
  // One request from opening and one from the click: the change of feed asked for nothing by
  // itself.
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1]->args.settings.tool.feedRate, s.tool.feedRate);
  EXPECT_FALSE(d->staleStrip()->isVisible());
  fake.calls[1]->release(fitting(doc));
  testing::settle();
  EXPECT_TRUE(d->applyButton()->isEnabled());
}

TEST_F(RecommendationDialog, AChangeWhileAskingMarksTheLateAnswerStale) {
  auto d = open();
  GeneratorSettings s = doc.settings();
  s.tool.feedRate += 100;
  // The change falls between request and answer, and the answer was worked out for the old feed.
  // It must end up as stale, not as a proposal that can be applied.
  doc.updateSettings(s);
  fake.calls[0]->release(fitting(doc));
  testing::settle();
  EXPECT_TRUE(d->model().stale());
  EXPECT_FALSE(d->model().recommendation());
  EXPECT_TRUE(d->staleStrip()->isVisible());
  EXPECT_FALSE(d->applyButton()->isEnabled());
}

TEST_F(RecommendationDialog, OnlyTheLastQualitysAnswerIsShown) {
  auto d = open();
  d->model().setQuality("fine");
  d->model().setQuality("balanced");
  // Each choice of quality asks at once, even with earlier requests open, so three are under way
  // here.
  ASSERT_EQ(fake.calls.size(), 3u);
  EXPECT_EQ(fake.calls[1]->args.quality, "fine");
  EXPECT_EQ(fake.calls[2]->args.quality, "balanced");

  // The last answer first, then the older ones arrive late.
  fake.calls[2]->release(fitting(doc, 0.03));
  testing::settle();
  fake.calls[1]->release(fitting(doc, 0.01));
  // A late refusal must be dropped like a late proposal, or its message would replace a valid
  // table.
  fake.calls[0]->release(engineError("an old refusal"));
  testing::settle();
  EXPECT_EQ(newValue(*d, 5), QStringLiteral("0.030"));
  EXPECT_FALSE(d->messageLabel()->isVisible());
  EXPECT_TRUE(d->applyButton()->isEnabled());
}

TEST_F(RecommendationDialog, ChoosingAQualityInTheDropdownAsksForIt) {
  auto d = open();
  EXPECT_EQ(d->qualityDropdown()->fieldText(), QStringLiteral("Balanced"));
  QComboBox* box = d->qualityDropdown()->box();
  ASSERT_TRUE(box);
  box->setCurrentIndex(2);
  // Qt sends activated for a user's choice, not for setCurrentIndex, so the test emits it to stand
  // for the click.
  emit box->activated(2);
  testing::settle();
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1]->args.quality, "fine");
  EXPECT_EQ(d->model().quality(), "fine");
}

TEST_F(RecommendationDialog, AutomaticRoughingStepoverAndEngineRefusals) {
  GeneratorSettings s = doc.settings();
  // A roughing stepover of 0 stands for automatic, so the current column shows that word instead
  // of 0.000.
  s.tool.stepover = 0;
  doc.updateSettings(s);
  auto d = open();
  fake.calls[0]->release(fitting(doc));
  testing::settle();
  EXPECT_EQ(d->tableCell(1, 1)->text(), QStringLiteral("Automatic"));

  d->model().setQuality("fast");
  // A proposal was on show before this refusal; the table must go with it, so that the earlier
  // values cannot be applied under the new quality.
  fake.calls[1]->release(engineError("Finishing tool is too small for the minimum stepover"));
  testing::settle();
  EXPECT_TRUE(d->messageLabel()->isVisible());
  EXPECT_EQ(d->messageLabel()->text(), QStringLiteral("Finishing tool is too small for the minimum stepover"));
  EXPECT_FALSE(d->table()->isVisible());
  EXPECT_FALSE(d->applyButton()->isEnabled());
}

TEST_F(RecommendationDialog, NothingIsAskedWithoutAFinishingToolOrWithHalfTypedFinishing) {
  struct Case {
    const char* name;
    std::function<void(DocumentController&)> prepare;
  };
  // Each case brings a fresh document into a state with no complete pair of roughing and finishing
  // settings, by a different route.
  const Case cases[] = {
      {"no finishing tool", [](DocumentController& d) { d.relief().setSeparateReliefFinishing(false); }},
      {"half-typed finishing", [](DocumentController& d) { d.relief().setReliefFinishingPending("stepover", true); }},
      {"not a relief",
       [](DocumentController& d) {
         LoadedDesign plain;
         plain.actualSize = true;
         plain.filename = "plain.svg";
         auto g = std::make_shared<SvgGeometry>();
         g->paths.push_back(SvgPath{{{0, 0}, {10, 0}, {10, 10}}, false});
         plain.geometry = g;
         // The ASSERT can stand inside the lambda because it returns void; a failure leaves the
         // lambda, not the loop.
         ASSERT_TRUE(d.commitLoadedGeometry(plain).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentController local;
    testing::makeFinishingRelief(local);
    c.prepare(local);
    // Declared before the dialog so that it outlives it. A list of its own also keeps the count
    // apart for each case.
    FakeRecommend none;
    ReliefRecommendationDialog d(local, none.action());
    d.show();
    testing::settle();
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(d.messageLabel()->text(), QStringLiteral("Enter valid roughing and finishing settings first."));
    EXPECT_TRUE(d.messageLabel()->isVisible());
    EXPECT_FALSE(d.applyButton()->isEnabled());
  }
}

TEST_F(RecommendationDialog, ApplyingWritesTheProposalAndCloses) {
  auto d = open();
  fake.calls[0]->release(fitting(doc));
  testing::settle();
  // The spy has to be in place before the click, since the signal is sent while the click is
  // handled.
  QSignalSpy accepted(d.get(), &QDialog::accepted);
  d->applyButton()->click();
  EXPECT_EQ(accepted.count(), 1);
  // Read without settling first: the values are in the document by the time click() returns.
  EXPECT_EQ(doc.settings().tool.stepover, 1.0);
  EXPECT_EQ(doc.relief().reliefMachining()->strategy, ReliefStrategy::parallel);
  EXPECT_EQ(doc.relief().reliefMachining()->finishing->value("stepover"), 0.25);
  EXPECT_EQ(doc.relief().reliefMachining()->finishing->value("allowance"), 0.05);
  EXPECT_TRUE(d->model().closed());
}

TEST_F(RecommendationDialog, ARefusedApplyAsksForARecalculationAndWritesNothing) {
  auto d = open();
  ReliefRecommendation deeper = fitting(doc);
  // One above the document's limit per pass, which makes the document refuse the proposal.
  deeper.roughingPassDepth = doc.settings().maxDepthPerPass + 1;
  fake.calls[0]->release(deeper);
  testing::settle();
  // Taken before the click. The revision shows that the document was not touched at all, the
  // stepover that the refusal did not leave part of the proposal written.
  const auto revision = doc.generationRevision();
  const double stepover = doc.settings().tool.stepover;
  d->applyButton()->click();
  testing::settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(doc.generationRevision(), revision);
  EXPECT_EQ(doc.settings().tool.stepover, stepover);
  EXPECT_TRUE(d->staleStrip()->isVisible());
  EXPECT_FALSE(d->applyButton()->isEnabled());
}

TEST_F(RecommendationDialog, AnAnswerAfterClosingIsDropped) {
  auto d = open();
  // Closes the dialog but keeps the object, so its model can still be questioned below.
  d->reject();
  EXPECT_TRUE(d->model().closed());
  fake.calls[0]->release(fitting(doc));
  testing::settle();
  EXPECT_FALSE(d->model().recommendation());
  EXPECT_FALSE(d->model().busy());
  // Nor does a change of the document reach a closed dialog.
  GeneratorSettings s = doc.settings();
  s.tool.feedRate += 1;
  doc.updateSettings(s);
  EXPECT_FALSE(d->model().stale());
}

TEST_F(RecommendationDialog, TheToolCardsRecommendButtonOpensTheDialog) {
  QWidget window;
  window.resize(900, 900);
  // The window is the parent and deletes the card, so a plain pointer is enough here.
  auto* card = new sidebar::ToolSettingsCard(doc, &window, fake.action());
  card->setGeometry(0, 0, 360, 900);
  window.show();
  testing::settle();
  card->refresh();
  testing::settle();
  ASSERT_TRUE(card->recommendButton());
  card->recommendButton()->click();
  testing::settle();
  // The dialog is looked up below the window, so this also checks that the card opened it with a
  // parent inside that window.
  auto* d = window.findChild<ReliefRecommendationDialog*>();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(fake.calls.size(), 1u);
  d->reject();
  testing::settle();
}

TEST_F(RecommendationDialog, Screenshots) {
  doc.relief().updateReliefFinishing("stepover", 0.5);
  QWidget window;
  window.resize(900, 800);
  window.show();
  auto* d = openReliefRecommendationDialog(doc, fake.action(), &window);
  testing::settle();
  testing::saveScreenshot(window, QStringLiteral("relief_recommendation_busy"));
  fake.calls[0]->release(fitting(doc));
  testing::settle(60);
  // Stops here if the table is missing, rather than saving a picture of the wrong state.
  ASSERT_TRUE(d->table()->isVisible());
  testing::saveScreenshot(window, QStringLiteral("relief_recommendation_proposal"));
  GeneratorSettings s = doc.settings();
  s.tool.feedRate += 100;
  doc.updateSettings(s);
  testing::settle(60);
  testing::saveScreenshot(window, QStringLiteral("relief_recommendation_stale"));
  d->reject();
  testing::settle();

  // The dark theme, from the application's palette.
  const QPalette saved = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x1e, 0x20, 0x24));
  dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xec));
  dark.setColor(QPalette::Base, QColor(0x2a, 0x2d, 0x33));
  dark.setColor(QPalette::Text, QColor(0xe6, 0xe8, 0xec));
  dark.setColor(QPalette::Button, QColor(0x2f, 0x33, 0x3a));
  dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe8, 0xec));
  // Set before the second dialog is opened, so that dialog is built in the dark theme from the
  // start.
  QApplication::setPalette(dark);
  auto* darkDialog = openReliefRecommendationDialog(doc, fake.action(), &window);
  // The new dialog sent its own request on opening, which is now the last in the list; the earlier
  // ones belong to the dialog already closed.
  fake.calls.back()->release(fitting(doc));
  testing::settle(60);
  testing::saveScreenshot(window, QStringLiteral("relief_recommendation_proposal_dark"));
  darkDialog->reject();
  testing::settle();
  QApplication::setPalette(saved);
}

}  // namespace
}  // namespace carvolane::app
