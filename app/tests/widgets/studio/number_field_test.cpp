/*
 * Tests the studio's number field on two levels: StudioNumberFieldState by direct calls, and the
 * StudioNumberField widget through key, mouse and wheel events. Owner records what the field
 * reports, and where feedBack is set it passes each applied value back through setValue(). Typed
 * text is applied on Enter, on a pause or on leaving the field, while a drag, a wheel burst or a
 * slider move applies at once, between one edit start and one edit end. Time comes from
 * FakeStudioTimers, so the pauses are exact.
 */
#include "widgets/studio/studio_number_field.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "fake_studio_timers.hpp"
#include "widgets/inputs/adaptive_numeric_input.hpp"
#include "widgets/inputs/info_popup.hpp"

namespace carvolane::app {
namespace {

using testing::FakeStudioTimers;

StudioParameter millimetres(double min, double max, double step = 1) {
  return {.key = "size", .label = "Size", .unit = "mm", .min = min, .max = max, .step = step};
}

// A whole-number parameter without a unit, so its range message ends after the numbers: "Use
// 3–64".
StudioParameter count(double min, double max) {
  return {.key = "teeth", .label = "Teeth", .unit = std::nullopt, .min = min, .max = max, .step = 1, .integer = true};
}

// What the owner hears, and an owner that passes every applied value back
// as the studio session does.
struct Owner {
  std::vector<double> changes;
  std::vector<bool> invalid;
  int editStarts = 0;
  int editEnds = 0;
  // Set once the field exists, since it refers to it. Left empty, an applied value is recorded but
  // not passed back, and the test has to call setValue() itself.
  std::function<void(double)> feedBack;

  // The callbacks hold this, so the Owner must stay in place and outlive the field, which may
  // still report an edit end while it is being destroyed. Declaring the Owner before the field
  // gives that order, as locals are destroyed in reverse.
  StudioNumberFieldInputs inputs(StudioParameter parameter, double value) {
    StudioNumberFieldInputs in;
    in.parameter = std::move(parameter);
    in.value = value;
    in.onChanged = [this](double v) {
      changes.push_back(v);
      if (feedBack) feedBack(v);
    };
    in.onInvalidChanged = [this](bool b) { invalid.push_back(b); };
    in.onEditStart = [this] { ++editStarts; };
    in.onEditEnd = [this] { ++editEnds; };
    in.identityKey = QStringLiteral("item:0:size");
    return in;
  }
};

TEST(StudioNumberFieldFormat, WholeValuesHaveNoDecimalsAndNoiseIsHidden) {
  // 0.1 + 0.2 is slightly more than 0.3 as a double, and the format cuts such noise: 1/3 stops
  // after twelve digits. Negative zero loses its sign, and 1e-7 is written out with no exponent.
  struct Case {
    double value;
    const char* shown;
  } cases[] = {{12, "12"},  {-3, "-3"},          {0.1 + 0.2, "0.3"}, {2.5, "2.5"},
               {-0.0, "0"}, {1e-7, "0.0000001"}, {2000, "2000"},     {1.0 / 3, "0.333333333333"}};
  for (const Case& c : cases) {
    EXPECT_EQ(StudioNumberFieldState::format(c.value).toStdString(), c.shown) << c.value;
  }
}

TEST(StudioNumberFieldValidate, FirstMatchingRuleGivesTheMessage) {
  // The order of the rules shows with infinity, which is also past the range but gets the finite
  // message. 3.5 lies between 3 and 64 and fails for not being whole; 2 is whole and fails the
  // range. The bounds themselves are allowed, as -5 and 64 show.
  struct Case {
    StudioParameter parameter;
    std::optional<double> value;
    std::optional<std::string> message;
  } cases[] = {
      {millimetres(0.1, 2000), std::nullopt, "Enter a finite number"},
      {millimetres(0.1, 2000), INFINITY, "Enter a finite number"},
      {millimetres(0.1, 2000), NAN, "Enter a finite number"},
      {count(3, 64), 3.5, "Enter a whole number"},
      {count(3, 64), 2, "Use 3\u201364"},
      {millimetres(0.1, 2000), 2500, "Use 0.1\u20132000 mm"},
      {millimetres(0.1, 2000), 0.05, "Use 0.1\u20132000 mm"},
      {millimetres(-5, 5), -5, std::nullopt},
      {count(3, 64), 64, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QString> got = StudioNumberFieldState::validate(c.parameter, c.value);
    EXPECT_EQ(got ? std::optional<std::string>(got->toStdString()) : std::nullopt, c.message)
        << (c.value ? *c.value : -1);
  }
}

TEST(StudioNumberFieldSteps, DecimalPlacesFollowTheStep) {
  // A fine step is a tenth of the step and needs one more decimal: 0.5 takes one place, or two
  // when fine. A fine step of 0.0001 would need five, but the count stops at four.
  struct Case {
    bool fine;
    double step;
    int decimals;
  } cases[] = {{false, 1, 0},    {true, 1, 1},      {false, 0.5, 1}, {true, 0.5, 2},
               {false, 0.25, 2}, {true, 0.0001, 4}, {false, 10, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(StudioNumberFieldState::decimalPlaces(c.fine, c.step), c.decimals) << c.step << " " << c.fine;
  }
}

// Typing goes through the real line edit, under a German default locale:
// the field reads "." on every desktop.
TEST(StudioNumberFieldTyping, TypingPastTheRangeAppliesNoPrefixAndShowsTheRangeOnEnter) {
  // The default locale is shared by the whole process, so the last line of the test puts C back.
  // Use EXPECT in between: a failing ASSERT would return early and leave German set for later
  // tests.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Owner owner;
  auto timers = std::make_shared<FakeStudioTimers>();
  StudioNumberField field(owner.inputs(millimetres(0.1, 2000), 1), nullptr, timers);
  owner.feedBack = [&](double v) { field.setValue(v); };
  field.show();
  field.lineEdit()->setFocus();
  // Selecting first lets the typed keys replace the 1 in the field; otherwise they would be added
  // to it.
  field.lineEdit()->selectAll();
  QTest::keyClicks(field.lineEdit(), QStringLiteral("2500"));
  // The prefixes 2, 25 and 250 were never the user's number: typing applies
  // on Enter or a pause, and 2500 is refused.
  EXPECT_TRUE(owner.changes.empty());
  // One report for each key, even when the flag stays the same: 2, 25 and 250 are within 0.1 to
  // 2000, and 2500 is not.
  EXPECT_EQ(owner.invalid, (std::vector<bool>{false, false, false, true}));
  timers->advance(StudioNumberFieldState::kTypingPauseMs);
  EXPECT_TRUE(owner.changes.empty());
  EXPECT_FALSE(field.errorLabel()->isVisibleTo(&field)) << "no message before Enter";
  QTest::keyClick(field.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(field.errorLabel()->text().toStdString(), "Use 0.1\u20132000 mm");
  EXPECT_TRUE(field.errorLabel()->isVisibleTo(&field));
  EXPECT_EQ(field.state().value(), 1);
  EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("2500")) << "the typed text stays for correcting";
  EXPECT_TRUE(owner.invalid.back());
  EXPECT_EQ(owner.editStarts, 0) << "typing opens no edit group";

  // A decimal point, not the desktop's comma.
  field.lineEdit()->selectAll();
  QTest::keyClicks(field.lineEdit(), QStringLiteral("1.5"));
  EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("1.5"));
  EXPECT_FALSE(field.errorLabel()->isVisibleTo(&field)) << "a valid keystroke clears the shown message";
  timers->advance(StudioNumberFieldState::kTypingPauseMs);
  EXPECT_EQ(owner.changes.back(), 1.5) << "the pause applies it";
  EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("1.5"));
  field.lineEdit()->selectAll();
  QTest::keyClicks(field.lineEdit(), QStringLiteral("1,5"));
  timers->advance(StudioNumberFieldState::kTypingPauseMs);
  EXPECT_EQ(owner.changes.back(), 1.5) << "the comma ends the number: nothing applies";
  EXPECT_TRUE(owner.invalid.back());
  QLocale::setDefault(QLocale::c());
}

TEST(StudioNumberFieldTyping, WholeNumberFieldRefusesADecimalOnEnter) {
  Owner owner;
  StudioNumberField field(owner.inputs(count(3, 64), 6), nullptr, std::make_shared<FakeStudioTimers>());
  owner.feedBack = [&](double v) { field.setValue(v); };
  field.show();
  field.lineEdit()->setFocus();
  field.lineEdit()->selectAll();
  QTest::keyClicks(field.lineEdit(), QStringLiteral("3.5"));
  QTest::keyClick(field.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(field.errorLabel()->text().toStdString(), "Enter a whole number");
  EXPECT_TRUE(owner.changes.empty()) << "the 3 on the way was not applied";
  // The refused text is still an uncommitted edit, so the field stays dirty until it is corrected
  // or replaced.
  EXPECT_TRUE(field.state().dirty());
}

TEST(StudioNumberFieldTyping, LeavingTheFieldCommitsAndTidiesTheText) {
  Owner owner;
  StudioNumberFieldState state(owner.inputs(millimetres(0.1, 2000), 1), std::make_shared<FakeStudioTimers>());
  owner.feedBack = [&](double v) { state.setValue(v); };
  // No widget here: the test makes the calls for focus, text and the owner's value itself, which
  // fixes their order.
  state.setFocused(true);
  state.handleChanged(QStringLiteral("2.50"));
  state.setValue(7);  // a value from elsewhere while typing: the typed text stays
  EXPECT_EQ(state.text(), QStringLiteral("2.50"));
  // Leaving the field commits without Enter and without the pause. 2.50 is applied as 2.5, and the
  // text is rewritten in the same form as an owner's value.
  state.setFocused(false);
  EXPECT_EQ(state.text(), QStringLiteral("2.5"));
  EXPECT_FALSE(state.dirty());
  EXPECT_EQ(owner.changes, (std::vector<double>{2.5})) << "applied once, at the commit, over the owner's 7";
  // Clean and unfocused: the owner's value shows.
  state.setValue(12);
  EXPECT_EQ(state.text(), QStringLiteral("12"));
  // Unfocused with nothing typed: the text goes back to the owner's value.
  state.setFocused(true);
  state.setFocused(false);
  EXPECT_EQ(state.text(), QStringLiteral("12"));
}

TEST(StudioNumberFieldDrag, SixtyPixelsUpAddTenStepsScaledByTheKeys) {
  // Twenty moves of 3 px make 60 px, and 6 px is one step, so a step of 1 adds 10. Alt makes each
  // step five times as large, adding 50, and Shift a tenth as large, adding 1.
  struct Case {
    const char* name;
    StudioStepKeys keys;
    double expected;
  } cases[] = {{"plain", {}, 110}, {"alt", {.alt = true}, 150}, {"shift", {.shift = true}, 101}};
  for (const Case& c : cases) {
    Owner owner;
    StudioNumberFieldState state(owner.inputs(millimetres(0, 1000), 100), std::make_shared<FakeStudioTimers>());
    owner.feedBack = [&](double v) { state.setValue(v); };
    state.handleDragStart();
    // A single move is shorter than the 6 px of a step, so the state has to add up the distance
    // between calls; dropping the rest each time would leave the value at 100. A negative distance
    // is upwards and raises the value.
    for (int i = 0; i < 20; ++i) state.handleDragUpdate(-3, c.keys);
    state.handleDragEnd();
    EXPECT_DOUBLE_EQ(state.value(), c.expected) << c.name;
    EXPECT_EQ(owner.editStarts, 1) << c.name;
    EXPECT_EQ(owner.editEnds, 1) << c.name;
    EXPECT_EQ(state.text().toStdString(), StudioNumberFieldState::format(c.expected).toStdString()) << c.name;
    if (std::string(c.name) == "shift") {
      // Fine steps of 0.1, every one rounded to one decimal.
      ASSERT_EQ(owner.changes.size(), 10u);
      for (std::size_t i = 0; i < owner.changes.size(); ++i) {
        EXPECT_DOUBLE_EQ(owner.changes[i], 100 + 0.1 * double(i + 1)) << i;
      }
    }
  }
}

TEST(StudioNumberFieldDrag, ShiftMidDragRescalesTheWholeDistanceAndTheRangeHolds) {
  Owner owner;
  StudioNumberFieldState state(owner.inputs(millimetres(0, 105), 100), std::make_shared<FakeStudioTimers>());
  owner.feedBack = [&](double v) { state.setValue(v); };
  state.handleDragStart();
  state.handleDragUpdate(-30, {});  // +5
  EXPECT_EQ(state.value(), 105);
  state.handleDragUpdate(-30, {});  // +10 wanted, the maximum holds
  EXPECT_EQ(state.value(), 105);
  // No distance is added, only the key changes, and the value is worked out again from the start
  // of the drag: 60 px are 10 steps of 0.1, so 100 becomes 101. The distance must go on counting
  // past the maximum; stopping at 105, after 30 px, would give 100.5 here.
  state.handleDragUpdate(0, {.shift = true});  // the 60 px so far now count fine: +1
  EXPECT_DOUBLE_EQ(state.value(), 101);
  // A cancelled drag closes the edit it opened, or the owner would be left with an open edit
  // group.
  state.handleDragCancel();
  EXPECT_FALSE(state.dragging());
  EXPECT_EQ(owner.editEnds, 1);
}

TEST(StudioNumberFieldWheel, ABurstOfStepsIsOneEditEndingAfterTheQuietInterval) {
  Owner owner;
  auto timers = std::make_shared<FakeStudioTimers>();
  StudioNumberFieldState state(owner.inputs(millimetres(0, 100, 0.5), 10), timers);
  owner.feedBack = [&](double v) { state.setValue(v); };
  for (int i = 0; i < 3; ++i) {
    // A negative delta steps up. The 100 ms that follow are shorter than the quiet interval, so
    // each step puts off the end of the edit and the three stay one burst.
    state.handleScroll(-120, {});
    timers->advance(100);
  }
  EXPECT_EQ(owner.changes, (std::vector<double>{10.5, 11, 11.5}));
  EXPECT_EQ(owner.editStarts, 1);
  EXPECT_EQ(owner.editEnds, 0);
  // 100 ms have already passed since the last step, so this reaches 349 and the next 1 ms
  // completes the 350.
  timers->advance(249);
  EXPECT_EQ(owner.editEnds, 0) << "349 ms after the last step";
  timers->advance(1);
  EXPECT_EQ(owner.editEnds, 1);
  EXPECT_FALSE(state.wheelBurstPending());
  // Down with Alt: five steps; a later burst is its own edit.
  state.handleScroll(120, {.alt = true});
  // 11.5 less five steps of 0.5 is 9.
  EXPECT_EQ(state.value(), 9);
  EXPECT_EQ(owner.editStarts, 2);
  timers->advance(350);
  EXPECT_EQ(owner.editEnds, 2);
}

TEST(StudioNumberFieldWheel, AtTheMaximumAStepChangesNothingAndOpensNoEdit) {
  Owner owner;
  auto timers = std::make_shared<FakeStudioTimers>();
  StudioNumberFieldState state(owner.inputs(millimetres(0, 100), 100), timers);
  // The step is held at 100 and so changes nothing, and a delta of 0 is no step at all. Neither
  // may start the timer, because its end would close an edit that was never opened.
  state.handleScroll(-120, {});
  state.handleScroll(0, {});
  EXPECT_TRUE(owner.changes.empty());
  EXPECT_EQ(owner.editStarts, 0);
  EXPECT_EQ(timers->pending(), 0u);
}

TEST(StudioNumberFieldWheel, StepsFromTheTypedTextOrFromTheValueWhenItDoesNotRead) {
  Owner owner;
  auto timers = std::make_shared<FakeStudioTimers>();
  StudioNumberFieldState state(owner.inputs(millimetres(0, 100), 10), timers);
  state.handleChanged(QStringLiteral("20"));
  // This owner has no feedBack, so the test passes the values back by hand.
  state.setValue(20);
  // The size of the delta does not matter, just its sign: -1 gives one full step, as -120 does
  // elsewhere.
  state.handleScroll(-1, {});
  EXPECT_EQ(owner.changes.back(), 21);
  EXPECT_FALSE(state.dirty());
  state.setValue(21);
  state.handleChanged(QStringLiteral("abc"));
  // "abc" gives no number to step from, so the step starts at the value 21 and its result replaces
  // the text.
  state.handleScroll(-1, {});
  EXPECT_EQ(owner.changes.back(), 22);
  EXPECT_EQ(state.text(), QStringLiteral("22"));
}

TEST(StudioNumberFieldWheel, AFieldGoneMidBurstClosesTheEditOnceAndCancelsTheTimer) {
  Owner owner;
  auto timers = std::make_shared<FakeStudioTimers>();
  {
    // The inner scope destroys the state while its quiet timer still waits. The edit has to be
    // closed at that point, because the timer will not do it any more.
    StudioNumberFieldState state(owner.inputs(millimetres(0, 100), 10), timers);
    state.handleScroll(-1, {});
    EXPECT_EQ(timers->pending(), 1u);
  }
  EXPECT_EQ(owner.editEnds, 1);
  // The state's handle went with it, which cancels the entry; a timer left running would act on a
  // destroyed object.
  EXPECT_EQ(timers->pending(), 0u);
  timers->advance(1000);
  EXPECT_EQ(owner.editEnds, 1);
}

// The window's undo and redo shortcuts reach the owner while the field has
// focus; the line edit would otherwise undo its own text.
TEST(StudioNumberFieldWidget, UndoAndRedoShortcutsPassTheFocusedField) {
  Owner owner;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field =
      new StudioNumberField(owner.inputs(millimetres(0.1, 2000), 1), nullptr, std::make_shared<FakeStudioTimers>());
  // The layout makes the window the field's parent, so the window deletes it. The Owner is
  // declared before the window and is still there when that happens.
  layout->addWidget(field);
  int undos = 0, redos = 0;
  auto* undo = new QShortcut(QKeySequence::Undo, &window);
  auto* redo = new QShortcut(QKeySequence::Redo, &window);
  QObject::connect(undo, &QShortcut::activated, [&] { ++undos; });
  QObject::connect(redo, &QShortcut::activated, [&] { ++redos; });
  window.show();
  window.activateWindow();
  // Shortcuts and keyboard focus need an active window, so the test cannot go on without one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->lineEdit()->setFocus();
  field->lineEdit()->selectAll();
  QTest::keyClicks(field->lineEdit(), QStringLiteral("25"));
  QTest::keyClick(field->lineEdit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("25")) << "the text is not undone by the line edit";
  // Counts as redo where the platform's bindings for QKeySequence::Redo include Ctrl+Shift+Z.
  QTest::keyClick(field->lineEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(redos, 1);
  // Other shortcuts of the line edit still work.
  QTest::keyClick(field->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(field->lineEdit()->selectedText(), QStringLiteral("25"));
}

// The on-screen keypad edits through the same path as typing; its sign and
// point keys work only where the field takes them.
TEST(StudioNumberFieldWidget, TheKeypadTypesIntoTheFieldWithTheKeysItTakes) {
  // The sign key goes with a range that reaches below zero, and the point key with a parameter
  // that is not whole. A field from 0.1 to 2000 therefore has a point but no sign.
  struct Case {
    const char* name;
    StudioParameter parameter;
    bool sign, point;
  } cases[] = {{"millimetres", millimetres(0.1, 2000), false, true},
               {"signed offset", millimetres(-50, 50, 0.5), true, true},
               {"whole count", count(3, 64), false, false}};
  for (const Case& c : cases) {
    Owner owner;
    auto timers = std::make_shared<FakeStudioTimers>();
    StudioNumberField field(owner.inputs(c.parameter, 6), nullptr, timers);
    auto* input = field.findChild<inputs::AdaptiveNumericInput*>();
    ASSERT_NE(input, nullptr) << c.name;
    EXPECT_EQ(input->keyboard().signKey, c.sign) << c.name;
    EXPECT_EQ(input->keyboard().decimalKey, c.point) << c.name;
    // With the old text selected, the 8 replaces the 6 instead of being added to it.
    field.lineEdit()->selectAll();
    input->pressDigit(8);
    EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("8")) << c.name;
    EXPECT_TRUE(field.state().dirty()) << c.name;
    // A key types; the pause after typing applies it.
    EXPECT_TRUE(owner.changes.empty()) << c.name;
    timers->advance(StudioNumberFieldState::kTypingPauseMs);
    EXPECT_EQ(owner.changes, (std::vector<double>{8})) << c.name;
  }
}

// The widget's own event paths: a drag with Alt on the handle, wheel steps
// over the text and the slider's bracket.
TEST(StudioNumberFieldWidget, HandleDragWheelAndSliderReachTheState) {
  Owner owner;
  auto timers = std::make_shared<FakeStudioTimers>();
  StudioNumberFieldInputs in = owner.inputs(count(0, 200), 20);
  in.slider = true;
  in.help = QStringLiteral("one\ntwo\nthree\nfour\nfive");
  StudioNumberField field(std::move(in), nullptr, timers);
  owner.feedBack = [&](double v) { field.setValue(v); };
  field.resize(260, 140);
  field.show();
  EXPECT_EQ(field.caption()->text(), QStringLiteral("Teeth"));
  // Five lines go in and four are shown: the rest of the help is cut.
  EXPECT_EQ(field.helpLabel()->text(), QStringLiteral("one\ntwo\nthree\nfour"));
  EXPECT_EQ(field.handleHelp()->message().toStdString(), "Slide up/down to adjust value\nShift: fine \u00b7 Alt: fast");

  QWidget* handle = field.handle();
  const QPointF at(handle->width() / 2.0, handle->height() / 2.0);
  auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
    // Qt wants NoButton as the changed button of a move, with the held buttons in their own
    // argument. Press and release name the left button, and on release it is no longer among those
    // held.
    QMouseEvent event(type, local, handle->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, keys);
    QApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(field.state().dragging());
  // The positions are absolute, so the widget has to work out the distance between them. 60 px are
  // 10 steps, times five with Alt, so 20 becomes 70.
  for (int i = 1; i <= 4; ++i) send(QEvent::MouseMove, at - QPointF(0, 15 * i), Qt::LeftButton, Qt::AltModifier);
  send(QEvent::MouseButtonRelease, at - QPointF(0, 60), Qt::NoButton, Qt::AltModifier);
  EXPECT_EQ(field.state().value(), 70);
  EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("70"));
  EXPECT_EQ(field.slider()->value(), 70);
  EXPECT_FALSE(field.handleHelp()->isPopupShowing()) << "a drag is not a tap";
  EXPECT_EQ(owner.editStarts, 1);
  EXPECT_EQ(owner.editEnds, 1);

  // The wheel turned towards the user over the focused field: one step down.
  QApplication::setActiveWindow(&field);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  field.lineEdit()->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(field.lineEdit()->hasFocus());
  // Qt reports a notch towards the user as -120, while handleScroll() reads a negative delta as a
  // step up. The widget has to turn the sign round, or this would give 71.
  QWheelEvent wheel(QPointF(40, 10), field.lineEdit()->mapToGlobal(QPointF(40, 10)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(field.lineEdit(), &wheel);
  EXPECT_EQ(field.state().value(), 69);
  // Ends the wheel's edit, so the slider below opens one of its own.
  timers->advance(350);
  EXPECT_EQ(owner.editEnds, 2);

  field.slider()->setSliderDown(true);
  // setSliderDown(true) emits this signal as well, so the press arrives twice. The count of three
  // starts below holds because the second press opens no further edit.
  emit field.slider()->sliderPressed();
  field.slider()->setValue(150);
  emit field.slider()->sliderReleased();
  EXPECT_EQ(field.state().value(), 150);
  EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("150"));
  // One start and one end each for the drag, the wheel step and the slider.
  EXPECT_EQ(owner.editStarts, 3);
  EXPECT_EQ(owner.editEnds, 3);
}

}  // namespace
}  // namespace carvolane::app
