/*
 * Drives the form that lets a user repair settings which blocked generation, from the issues it is
 * given to the values it hands back. Small builders put together issues, their remedies and the
 * bounds of each setting; the fixture opens a form on them and finds its chips and fields by name
 * or key. Applying goes through a coroutine that stops at a timer, so a test can look at the
 * locked form, decide the outcome and then let it finish. The timer has to be started after the
 * apply has begun, otherwise its signal is missed. Further tests check number formatting without a
 * form.
 */
#include "widgets/generation_correction_form.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "widgets/inputs/adaptive_numeric_input.hpp"

namespace carvolane::app {
namespace {

using Key = GenerationCorrectionForm::FieldKey;

// Builds one setting with its bounds. An empty maximum means no upper limit, and an empty
// suggestion leaves the field blank. The current value and the physical flag keep their defaults,
// and tests that need them set them afterwards.
ParamChange change(SettingParam param, double minimum, bool exclusive, std::optional<double> maximum,
                   std::optional<double> suggested, CutterSlot slot = CutterSlot::primary) {
  ParamChange c;
  c.slot = slot;
  c.param = param;
  c.minimum = minimum;
  c.minimumExclusive = exclusive;
  c.maximum = maximum;
  c.suggestedValue = suggested;
  return c;
}

SetupIssue issue(std::string message, std::vector<Remedy> remedies) {
  SetupIssue out;
  out.severity = IssueSeverity::blocking;
  out.message = std::move(message);
  out.remedies = std::move(remedies);
  return out;
}

std::shared_ptr<const GenerationCorrection> correctionOf(std::vector<SetupIssue> issues) {
  auto out = std::make_shared<GenerationCorrection>();
  // A fixed number that no test here reads; the form is judged by its issues.
  out->revision = 7;
  out->issues = std::move(issues);
  return out;
}

// The first issue offers two remedies that share the pass depth; the second
// has one remedy that bounds the pass depth again.
std::shared_ptr<const GenerationCorrection> twoRemedies() {
  // Above 0 and up to 10, with 2.25 suggested. Both remedies use this same change, which is what
  // lets the typed text survive a switch between them.
  ParamChange pass = change(SettingParam::passDepth, 0, true, 10.0, 2.25);
  pass.currentValue = 12;
  // Neither a maximum nor a suggestion: the user has to measure this length, so the field starts
  // empty and the form starts out invalid with this remedy.
  ParamChange flute = change(SettingParam::fluteLength, 0, true, std::nullopt, std::nullopt);
  flute.isPhysicalDimension = true;
  // The second issue has an empty remedy list, so it adds neither chips nor fields.
  return correctionOf({
      issue("Pass depth is deeper than the cutter can reach.",
            {Remedy{"Reduce the pass depth", {pass, change(SettingParam::cutDepth, 0, true, 20.0, 5.0)}},
             Remedy{"Use a longer cutter", {pass, flute}}}),
      issue("The stock is too thin for this depth.", {}),
  });
}

// Answers the form's apply when the test opens the gate.
struct ApplyRecorder {
  // Must outlive a running apply, because the coroutine holds a pointer to it. The fixture owns it
  // apart from the form, so it is still there when a test deletes the form early.
  int calls = 0;
  std::vector<CorrectionValue> values;
  Status outcome = ok_status();
  QTimer gate;
  // Single shot, so one start lets one apply through and a later apply waits again.
  ApplyRecorder() { gate.setSingleShot(true); }
};

// Runs up to the timer as soon as it is called, so the call count and the values can be read right
// after the button press.
QCoro::Task<Status> gatedApply(ApplyRecorder* recorder, std::vector<CorrectionValue> values) {
  ++recorder->calls;
  recorder->values = std::move(values);
  co_await qCoro(&recorder->gate, &QTimer::timeout);
  // The outcome is read after the wait, so a test may still change it while the apply is under
  // way.
  co_return Status(recorder->outcome);
}

// Owns the recorder and one form. The form is held by a QPointer, which turns null when a test
// deletes it, so the delete in TearDown is harmless then.
class CorrectionForm : public testing::Test {
 protected:
  void open(std::shared_ptr<const GenerationCorrection> correction) {
    form = new GenerationCorrectionForm(
        std::move(correction), [this](std::vector<CorrectionValue> v) { return gatedApply(&recorder, std::move(v)); },
        [this] { ++cancels; });
    form->resize(420, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  void TearDown() override { delete form; }
  // The name is made of the issue's and the remedy's position, both from 0. A null result means
  // that the form made no such chip.
  QAbstractButton* chip(int issueIndex, int remedy) const {
    return form->findChild<QAbstractButton*>(QStringLiteral("remedyChip-%1-%2").arg(issueIndex).arg(remedy));
  }
  void finishApply() {
    // A zero interval fires on the next turn of the event loop. The wait that follows runs that
    // loop until the form is unlocked, for at most two seconds.
    recorder.gate.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isApplying(); }, 2000));
  }

  ApplyRecorder recorder;
  int cancels = 0;
  QPointer<GenerationCorrectionForm> form;
};

// The first issue allows more than 0 up to 10, the second 0.5 up to 6 with 0.5 included. The
// merged field takes the higher minimum with its inclusive flag and the lower maximum, so it runs
// from 0.5 to 6. The suggestion 2.25 comes from the first issue, as the second has none.
TEST_F(CorrectionForm, RepeatedSettingIsOneFieldWithTheTighterBounds) {
  ParamChange second = change(SettingParam::passDepth, 0.5, false, 6.0, std::nullopt);
  open(correctionOf({issue("Too deep.", {Remedy{"Reduce", {change(SettingParam::passDepth, 0, true, 10.0, 2.25)}}}),
                     issue("Too deep again.", {Remedy{"Reduce more", {second}}})}));
  ASSERT_EQ(form->fields().size(), 1u);
  EXPECT_EQ(form->fields()[0].minimum, 0.5);
  EXPECT_FALSE(form->fields()[0].minimumExclusive);
  EXPECT_EQ(form->fields()[0].maximum, 6.0);
  EXPECT_EQ(form->edit({CutterSlot::primary, SettingParam::passDepth})->text(), "2.25");
  // Neither issue has two remedies, so there are no chips.
  EXPECT_EQ(chip(0, 0), nullptr);
  EXPECT_TRUE(form->isValid());
  // 7 would satisfy the first issue, whose limit is 10, but not the merged maximum of 6.
  form->edit({CutterSlot::primary, SettingParam::passDepth})->setText(QStringLiteral("7"));
  EXPECT_EQ(form->error(0), QString::fromStdString(form->fields()[0].rangeHint()));
  EXPECT_FALSE(form->applyButton()->isEnabled());
}

TEST_F(CorrectionForm, ChangingTheRemedyKeepsSharedTextAndDropsTheRest) {
  open(twoRemedies());
  ASSERT_NE(chip(0, 0), nullptr);
  EXPECT_TRUE(chip(0, 0)->isChecked());
  EXPECT_FALSE(chip(0, 1)->isChecked());
  EXPECT_EQ(chip(1, 0), nullptr) << "an issue without remedies gets no card";
  const Key pass{CutterSlot::primary, SettingParam::passDepth};
  const Key cut{CutterSlot::primary, SettingParam::cutDepth};
  const Key flute{CutterSlot::primary, SettingParam::fluteLength};
  ASSERT_NE(form->edit(cut), nullptr);
  EXPECT_EQ(form->edit(flute), nullptr);
  // Kept to compare the pointer after the switch: the shared field must be the same widget, not a
  // new one with the text copied over.
  QLineEdit* passEdit = form->edit(pass);
  passEdit->setText(QStringLiteral("3"));
  // A guarded pointer, as this widget will be deleted and the test has to see when.
  QPointer<QLineEdit> cutEdit = form->edit(cut);
  auto* notice = form->findChild<QWidget*>(QStringLiteral("measureNotice"));
  EXPECT_TRUE(notice->isHidden());

  QTest::mouseClick(chip(0, 1), Qt::LeftButton);
  // One entry for each issue with remedies, holding the position of the chosen remedy.
  EXPECT_EQ(form->choices(), std::vector<int>{1});
  EXPECT_TRUE(chip(0, 1)->isChecked());
  EXPECT_EQ(form->edit(pass), passEdit);
  EXPECT_EQ(passEdit->text(), "3");
  EXPECT_EQ(form->edit(cut), nullptr);
  ASSERT_NE(form->edit(flute), nullptr);
  EXPECT_EQ(form->edit(flute)->text(), "") << "no suggestion: empty";
  EXPECT_FALSE(form->isValid());
  EXPECT_FALSE(form->applyButton()->isEnabled());
  EXPECT_FALSE(notice->isHidden()) << "the cutter's length has to be measured";
  // The dropped field goes after the event that dropped it.
  EXPECT_FALSE(cutEdit.isNull());
  // Carries out deletions that wait for the event loop, so the test need not run the loop itself.
  // Before this call the field was out of the form but still alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(cutEdit.isNull());

  // Pressing the chosen chip again changes nothing.
  form->edit(flute)->setText(QStringLiteral("30"));
  // Rebuilding the fields here would wipe the typed 30, because this setting has no suggestion to
  // return to.
  QTest::mouseClick(chip(0, 1), Qt::LeftButton);
  EXPECT_TRUE(chip(0, 1)->isChecked());
  EXPECT_EQ(form->edit(flute)->text(), "30");
  EXPECT_TRUE(form->isValid());
  // And back: the cut depth comes back with its suggestion.
  QTest::mouseClick(chip(0, 0), Qt::LeftButton);
  // The field is made anew from its suggestion of 5, while the pass depth still holds the 3 typed
  // at the start.
  EXPECT_EQ(form->edit(cut)->text(), "5");
  EXPECT_EQ(passEdit->text(), "3");
}

// One row of the table below: a name for the test report, the change to start from and the text
// expected in the field.
struct InitialCase {
  const char* name;
  ParamChange change;
  const char* text;
};

class InitialText : public testing::TestWithParam<InitialCase> {};

TEST_P(InitialText, FromTheSuggestion) {
  // Needs no form, since the text is worked out from the field description alone.
  EXPECT_EQ(GenerationCorrectionForm::initialText(CorrectionField::fromChange(GetParam().change)),
            QString::fromUtf8(GetParam().text));
}

// Rounding to three decimals turns 1.23456 into 1.235 and 0.0004 into 0. Where 0 itself is
// excluded, that rounded text would be refused as soon as it appeared, so the suggestion stays as
// 0.0004. The row names become part of the test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, InitialText,
    testing::Values(
        InitialCase{"whole", change(SettingParam::feedRate, 0, true, std::nullopt, 100.0), "100"},
        InitialCase{"twoDecimals", change(SettingParam::passDepth, 0, true, std::nullopt, 2.25), "2.25"},
        InitialCase{"zeroAllowed", change(SettingParam::spindleDelay, 0, false, std::nullopt, 0.0), "0"},
        InitialCase{"roundedToThreeDecimals", change(SettingParam::stepover, 0, true, std::nullopt, 1.23456), "1.235"},
        InitialCase{"tinyOverAnExclusiveZero", change(SettingParam::diameter, 0, true, std::nullopt, 0.0004), "0.0004"},
        InitialCase{"tinyOverAnInclusiveZeroRounds", change(SettingParam::allowance, 0, false, std::nullopt, 0.0004),
                    "0"},
        InitialCase{"noSuggestion", change(SettingParam::fluteLength, 0, true, std::nullopt, std::nullopt), ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CorrectionNumbers, ThreeDecimalsWithoutTrailingZeros) {
  EXPECT_EQ(GenerationCorrectionForm::formatNumber(100), "100");
  EXPECT_EQ(GenerationCorrectionForm::formatNumber(2.25), "2.25");
  EXPECT_EQ(GenerationCorrectionForm::formatNumber(0), "0");
  // The plain formatter knows no bounds and rounds this to 0. Keeping a tiny value above an
  // excluded zero is up to initialText().
  EXPECT_EQ(GenerationCorrectionForm::formatNumber(0.0004), "0");
  EXPECT_EQ(GenerationCorrectionForm::formatNumber(10.5), "10.5");
  // Zeros are dropped after the decimal point, not from the whole number.
  EXPECT_EQ(GenerationCorrectionForm::formatNumber(1000), "1000");
}

TEST_F(CorrectionForm, FieldTextIsReadStrictlyAgainstTheBounds) {
  open(correctionOf({issue("Cutter too small.",
                           {Remedy{"Set the diameter", {change(SettingParam::diameter, 0, true, 25.0, 6.0)}}})}));
  QLineEdit* edit = form->edit({CutterSlot::primary, SettingParam::diameter});
  const QString hint = QString::fromStdString(form->fields()[0].rangeHint());
  struct Row {
    const char* text;
    bool accepted;
  };
  // Outer spaces are ignored. The maximum of 25 is allowed and the excluded minimum of 0 is not. A
  // decimal comma is refused instead of being read as 3 or 35. 0.0001 passes, so typed values are
  // not rounded to three decimals before the check.
  for (const Row row : {Row{" 3.5 ", true}, Row{"25", true}, Row{"0", false}, Row{"25.001", false}, Row{"3,5", false},
                        Row{"", false}, Row{"abc", false}, Row{"0.0001", true}}) {
    edit->setText(QString::fromUtf8(row.text));
    // The message, the button and the field's property must agree after each text, as they all
    // follow from the same check.
    EXPECT_EQ(form->error(0).has_value(), !row.accepted) << row.text;
    if (!row.accepted) {
      EXPECT_EQ(form->error(0), hint) << row.text;
    }
    EXPECT_EQ(form->applyButton()->isEnabled(), row.accepted) << row.text;
    EXPECT_EQ(edit->property("rangeError").toBool(), !row.accepted) << row.text;
  }
}

TEST_F(CorrectionForm, LabelsHintsAndTheCurrentValue) {
  ParamChange finishing = change(SettingParam::diameter, 0, true, std::nullopt, 3.0, CutterSlot::finishing);
  finishing.currentValue = 3.175;
  open(correctionOf({issue("Finishing cutter too large.", {Remedy{"Use a smaller cutter", {finishing}}})}));
  QLineEdit* edit = form->edit({CutterSlot::finishing, SettingParam::diameter});
  ASSERT_NE(edit, nullptr);
  // The setting's name is in small letters inside the sentence, while the label above the field
  // starts it with a capital.
  EXPECT_EQ(edit->placeholderText(), "Enter finishing tool: cutter diameter");
  QStringList labels;
  for (QLabel* label : form->findChildren<QLabel*>()) {
    // Asks whether the label would show if the form did, which leaves out the ones the form has
    // hidden.
    if (label->isVisibleTo(form)) labels << label->text();
  }
  EXPECT_TRUE(labels.contains("Finishing tool: Cutter diameter")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("Current: 3.175 mm")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("mm"));
  EXPECT_TRUE(labels.contains(QString::fromStdString(form->fields()[0].rangeHint())));
  // Numpad entry: the point key works, the sign key does not.
  inputs::AdaptiveNumericInput* input = form->input({CutterSlot::finishing, SettingParam::diameter});
  EXPECT_TRUE(input->keyboard().decimalKey);
  EXPECT_FALSE(input->keyboard().signKey);
}

TEST_F(CorrectionForm, ApplyHandsOnEveryFieldAndLocksTheFormMeanwhile) {
  open(twoRemedies());
  // The spaces check that the value handed on is the parsed number. The pass depth is left alone
  // and has to arrive with its suggestion of 2.25.
  form->edit({CutterSlot::primary, SettingParam::cutDepth})->setText(QStringLiteral(" 4.5 "));
  QTest::mouseClick(form->applyButton(), Qt::LeftButton);
  // The gate has not been started, so the form stays in this state for all the checks up to
  // finishApply().
  ASSERT_TRUE(form->isApplying());
  ASSERT_EQ(recorder.calls, 1);
  ASSERT_EQ(recorder.values.size(), 2u);
  EXPECT_EQ(recorder.values[0].param, SettingParam::passDepth);
  EXPECT_EQ(recorder.values[0].value, 2.25);
  EXPECT_EQ(recorder.values[1].param, SettingParam::cutDepth);
  EXPECT_EQ(recorder.values[1].value, 4.5);
  EXPECT_FALSE(form->applyButton()->isEnabled());
  EXPECT_EQ(form->applyButton()->text(), QString::fromUtf8("Applying\u2026"));
  EXPECT_FALSE(form->cancelButton()->isEnabled());
  EXPECT_FALSE(chip(0, 1)->isEnabled());
  EXPECT_FALSE(form->edit({CutterSlot::primary, SettingParam::passDepth})->isEnabled());
  // A second press cannot start a second apply.
  form->apply();
  EXPECT_EQ(recorder.calls, 1);
  finishApply();
  EXPECT_EQ(form->applyError(), std::nullopt);
  EXPECT_TRUE(form->applyButton()->isEnabled());
  // In button text Qt reads a single ampersand as a shortcut marker, so the doubled one appears as
  // one on screen.
  EXPECT_EQ(form->applyButton()->text(), "Apply && retry");
  // A successful apply does not call the cancel callback either.
  EXPECT_EQ(cancels, 0);
}

TEST_F(CorrectionForm, FailedApplyShowsTheSentenceAndKeepsTheText) {
  open(twoRemedies());
  form->edit({CutterSlot::primary, SettingParam::passDepth})->setText(QStringLiteral("1.5"));
  // The recorder's sentence is not what the user sees. The form replaces it with a fixed one of
  // its own.
  recorder.outcome = fail("Settings changed.");
  QTest::mouseClick(form->applyButton(), Qt::LeftButton);
  finishApply();
  EXPECT_EQ(form->applyError(), "Unable to apply these values. Please try again.");
  auto* error = form->findChild<QLabel*>(QStringLiteral("applyError"));
  EXPECT_TRUE(error->isVisibleTo(form));
  EXPECT_EQ(error->text(), "Unable to apply these values. Please try again.");
  // The typed 1.5 must survive the failure, so the user can try again without entering it anew.
  EXPECT_EQ(form->edit({CutterSlot::primary, SettingParam::passDepth})->text(), "1.5");
  EXPECT_TRUE(form->applyButton()->isEnabled());
  EXPECT_TRUE(form->cancelButton()->isEnabled());
  // A retry clears the sentence while it runs.
  recorder.outcome = ok_status();
  QTest::mouseClick(form->applyButton(), Qt::LeftButton);
  // Checked while the second apply still waits at the gate, so the old message must go when the
  // retry starts and not when it ends.
  EXPECT_EQ(form->applyError(), std::nullopt);
  finishApply();
  EXPECT_EQ(form->applyError(), std::nullopt);
}

TEST_F(CorrectionForm, FormRemovedWhileApplyingIsLeftAlone) {
  open(twoRemedies());
  QTest::mouseClick(form->applyButton(), Qt::LeftButton);
  ASSERT_EQ(recorder.calls, 1);
  // The apply is still waiting at the gate. When it resumes, whatever the form planned to do with
  // the result must not touch the deleted widget.
  delete form;
  recorder.outcome = fail("Too late.");
  recorder.gate.start(0);
  // Runs the event loop long enough for the gate to fire and the coroutine to end with its
  // failure.
  QTest::qWait(20);
  EXPECT_TRUE(form.isNull());
}

TEST_F(CorrectionForm, CancelCallsBackAndAFormWithoutFieldsNeverApplies) {
  open(correctionOf({issue("Nothing to fix here.", {})}));
  EXPECT_TRUE(form->fields().empty());
  EXPECT_FALSE(form->isValid());
  EXPECT_FALSE(form->applyButton()->isEnabled());
  // Called directly, past the disabled button: apply() has to check for itself that the form is
  // valid.
  form->apply();
  EXPECT_EQ(recorder.calls, 0);
  QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace carvolane::app
