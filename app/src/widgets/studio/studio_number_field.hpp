#pragma once

// The numeric input of the studio's inspectors: a filled text field whose
// leading arrows are a drag handle (six pixels a step, Shift fine, Alt fast),
// wheel steps over the text grouped into one edit per burst, an optional
// slider, help lines and the field's message. The behaviour lives in
// StudioNumberFieldState; this widget forwards events to it and shows it.
//
//   auto* field = new StudioNumberField({.parameter = p, .value = v,
//       .onChanged = [session](double x) { ... },
//       .onEditStart = ..., .onEditEnd = ..., .identityKey = key});
//   // on the owner's changed(): same key -> field->setValue(v); else recreate.

#include <memory>

#include <QWidget>

#include "widgets/studio/studio_number_field_state.hpp"

class QLabel;
class QLineEdit;
class QSlider;

namespace carvolane::app {

namespace inputs {
class AdaptiveNumericInput;
class InfoPopup;
}  // namespace inputs

// The up-down arrows at the field's start; drags on it adjust the value.
class StudioDragHandle : public QWidget {
  Q_OBJECT

 public:
  explicit StudioDragHandle(const StudioNumberFieldState& state, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const StudioNumberFieldState& state_;
};

class StudioNumberField : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHelpLines = 4;
  static constexpr int kSliderSteps = 1000;  // divisions of a continuous slider
  static inline const char* const kHandleHelp = "Slide up/down to adjust value\nShift: fine \u00b7 Alt: fast";

  explicit StudioNumberField(StudioNumberFieldInputs inputs, QWidget* parent = nullptr,
                             std::shared_ptr<StudioTimers> timers = realStudioTimers());
  ~StudioNumberField() override;

  const QString& identityKey() const { return state_->inputs().identityKey; }
  // The owner's value again (same identity key); the text follows unless the
  // user is typing or dragging.
  void setValue(double value);
  // A new range for the same field; see StudioNumberFieldState::setParameter.
  void setParameter(const StudioParameter& parameter);

  // Around a move to a rebuilt panel: the focus the move takes away and
  // gives back is not the user's, so the typing, its caret and the keypad
  // carry on as they were.
  void beginCarry();
  void endCarry();

  StudioNumberFieldState& state() { return *state_; }
  inputs::AdaptiveNumericInput* numericInput() const { return input_; }
  QLineEdit* lineEdit() const { return edit_; }
  StudioDragHandle* handle() const { return handle_; }
  inputs::InfoPopup* handleHelp() const { return handleHelp_; }
  QSlider* slider() const { return slider_; }
  QLabel* helpLabel() const { return help_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* caption() const { return caption_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onStateChanged();
  void placeHandle();
  int sliderPosition(double value) const;
  double sliderToValue(int position) const;

  std::unique_ptr<StudioNumberFieldState> state_;
  QLabel* caption_ = nullptr;
  QLineEdit* edit_ = nullptr;
  inputs::AdaptiveNumericInput* input_ = nullptr;
  inputs::InfoPopup* handleHelp_ = nullptr;
  StudioDragHandle* handle_ = nullptr;
  QLabel* help_ = nullptr;
  QLabel* error_ = nullptr;
  QSlider* slider_ = nullptr;
  bool syncing_ = false;
  bool carried_ = false;
  bool dragMoved_ = false;
  double lastDragY_ = 0;
};

}  // namespace carvolane::app
