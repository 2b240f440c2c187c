#pragma once

// What the studio's number field does with typed text, handle drags, wheel
// bursts and the slider, without a widget: the field's text, its message and
// the calls it makes to its owner. The widget (studio_number_field.hpp) only
// forwards events here and shows what it reads back on changed().
//
// Typed text is read in the C locale whatever the desktop's language, as the
// keypad writes "." too: "1.5" is a number on a German desktop, "1,5" is not.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "domain/studio/studio_parameter.hpp"
#include "widgets/studio/studio_timers.hpp"

namespace carvolane::app {

struct StudioNumberFieldInputs {
  StudioParameter parameter;
  double value = 0;                            // as the owner holds it
  std::function<void(double)> onChanged;       // a new valid value
  std::function<void(bool)> onInvalidChanged;  // true: the text is not a valid value
  bool slider = false;
  std::optional<QString> help;        // at most 4 lines are shown
  std::function<void()> onEditStart;  // a drag, wheel burst or slide begins
  std::function<void()> onEditEnd;
  // A new key means a new field with fresh text: the owner recreates the
  // field when the key differs and only passes a new value when it matches.
  QString identityKey;
};

// The keys held during a step; read at every event.
struct StudioStepKeys {
  bool shift = false;  // fine: a tenth of a step
  bool alt = false;    // fast: five steps
};

class StudioNumberFieldState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWheelBurstMs = 350;
  // Typed text applies on commit, or once the typing pauses this long; a
  // value applied on every keystroke would rebuild the owner's panel under
  // the caret and take each digit as a new number.
  static constexpr int kTypingPauseMs = 800;
  static constexpr double kPixelsPerStep = 6;

  explicit StudioNumberFieldState(StudioNumberFieldInputs inputs,
                                  std::shared_ptr<StudioTimers> timers = realStudioTimers(), QObject* parent = nullptr);
  // A pending wheel burst is closed with onEditEnd, as is a drag or slide in
  // progress: the owner's edit group never outlives the field.
  ~StudioNumberFieldState() override;

  // ---- The rules ----
  // Whole values as whole digits (12, -3); others at 12 significant digits in
  // shortest form (0.1 + 0.2 gives 0.3).
  static QString format(double value);
  // None for a valid value, else "Enter a finite number", "Enter a whole
  // number" or "Use <min>–<max>[ <unit>]".
  static std::optional<QString> validate(const StudioParameter& parameter, std::optional<double> value);
  // The decimals a drag or wheel step rounds to.
  static int decimalPlaces(bool fine, double step);
  static double multiplier(StudioStepKeys keys);
  // `value` rounded as a step of this field is, then clamped to its range.
  double roundedStep(double value, bool fine) const;

  // ---- From the owner ----
  const StudioNumberFieldInputs& inputs() const { return inputs_; }
  double value() const { return inputs_.value; }
  // The owner's new value; shown unless the user is typing or dragging.
  void setValue(double value);
  // The owner's new range for the same field (a bound that follows other
  // values); typed text stays and is judged by it from now on.
  void setParameter(StudioParameter parameter) { inputs_.parameter = std::move(parameter); }

  // ---- From the user ----
  // Every change of the text; a valid value applies after the pause.
  void handleChanged(const QString& text);
  void commit();  // Enter, Done, or focus lost while dirty
  // Escape: the text and the value go back to what they were before typing.
  void revert();
  void setFocused(bool focused);  // every focus change
  // A wheel step; dy < 0 scrolls up (a step up). dy = 0 is ignored.
  void handleScroll(double dy, StudioStepKeys keys);
  void handleDragStart();
  void handleDragUpdate(double dy, StudioStepKeys keys);  // dy > 0 moves down
  void handleDragEnd();
  void handleDragCancel() { handleDragEnd(); }
  void handleSlideStart();
  void handleSlide(double value);
  void handleSlideEnd();

  // ---- What the widget shows ----
  const QString& text() const { return text_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  bool dirty() const { return dirty_; }
  bool dragging() const { return dragging_; }
  bool focused() const { return focused_; }
  double dragDistance() const { return dragDistance_; }
  bool wheelBurstPending() const { return wheelTimer_ != nullptr; }
  bool typingPausePending() const { return typingTimer_ != nullptr; }
  // label + " (" + unit + ")", or the label alone.
  QString labelText() const;
  // What a screen reader says for the slider at `value`.
  QString spokenValue(double value) const;
  // The slider's position: the value clamped to the range.
  double sliderValue() const;

 Q_SIGNALS:
  void changed();

 private:
  // A drag, wheel or slide result: the field is clean again with `v`.
  void applyAdjusted(double v);
  void setError(std::optional<QString> error);
  void reportInvalid(bool invalid);
  void endWheelBurst();
  void applyTyped();

  StudioNumberFieldInputs inputs_;
  std::shared_ptr<StudioTimers> timers_;
  QString text_;
  std::optional<QString> errorText_;
  bool dirty_ = false;
  bool focused_ = false;
  bool dragging_ = false;
  bool sliding_ = false;
  double dragStartValue_ = 0;
  double dragDistance_ = 0;
  std::shared_ptr<void> wheelTimer_;
  std::shared_ptr<void> typingTimer_;
  // The owner's value when typing began: what Escape restores.
  double valueBeforeTyping_ = 0;
};

}  // namespace carvolane::app
