#pragma once

// The numeric field of every settings screen: the caller's own line edit,
// plus the tablet numpad that floats beside it while it has focus. The numpad
// edits the line edit's text and selection directly; it validates nothing
// (parsing and ranges belong to the caller, see decimal_text.hpp).
//
//   auto* edit = new QLineEdit;
//   auto* input = new AdaptiveNumericInput(edit, {.signKey = false, .decimalKey = true});
//   connect(input, &AdaptiveNumericInput::edited, ...);   // numpad key presses
//   connect(edit, &QLineEdit::textChanged, ...);           // typing and numpad alike
//
// The numpad opens whenever the enabled field takes focus (click, tab or
// code) and closes on focus loss, on "Done", on Enter (the field keeps the
// focus; a tap opens it again), on a press outside the field and the numpad
// (which also takes the focus from the field) and when the input is
// disabled. It is a child of the field's window, raised above its content.

#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/inputs/numpad_editing.hpp"
#include "widgets/inputs/outside_press.hpp"

class QLineEdit;
class QVariantAnimation;

namespace carvolane::app::inputs {

// Which of the two optional keys work.
struct NumericKeyboard {
  bool signKey = false;     // "±"
  bool decimalKey = false;  // "."
};

class TabletNumpad;

class AdaptiveNumericInput : public QWidget {
  Q_OBJECT

 public:
  // Takes `field` into its layout; the field stays the caller's to read.
  AdaptiveNumericInput(QLineEdit* field, NumericKeyboard keyboard, QWidget* parent = nullptr);
  ~AdaptiveNumericInput() override;

  QLineEdit* field() const { return field_; }
  NumericKeyboard keyboard() const { return keyboard_; }
  void setKeyboard(NumericKeyboard keyboard);
  bool inputEnabled() const { return enabled_; }
  // Off closes an open numpad and takes the focus from the field.
  void setInputEnabled(bool enabled);

  // While the field is carried into a rebuilt panel its focus is taken and
  // given back by code: the numpad stays, the selection is left alone, and
  // at the end it follows the field's new parents.
  void setCarried(bool carried);

  // The numpad opens below `anchor` (a form's buttons) instead of right
  // below the field, so it covers none of the form's other fields.
  void setNumpadAnchor(QWidget* anchor) { numpadAnchor_ = anchor; }
  QWidget* numpadAnchor() const { return numpadAnchor_; }

  bool isNumpadShowing() const { return numpad_ != nullptr; }
  // The panel while it shows (object name "tablet-numpad-panel"), else null.
  TabletNumpad* numpad() const { return numpad_; }

  // The numpad's actions, as its keys call them.
  void pressDigit(int digit);
  void pressDecimal();
  void pressSign();
  void pressBackspace();
  void pressClear();
  void pressDone();

 Q_SIGNALS:
  // After a numpad key changed the text or the selection, once per press.
  void edited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openNumpad();
  void hideNumpad(bool unfocus);
  void placeNumpad();
  void followParents();
  NumpadText current() const;
  void setValue(const NumpadText& value);
  bool insideGroup(QObject* target) const;

  QLineEdit* field_ = nullptr;
  NumericKeyboard keyboard_;
  bool enabled_ = true;
  bool carried_ = false;
  OutsidePressWatcher* outside_ = nullptr;
  QPointer<TabletNumpad> numpad_;
  QPointer<QWidget> overlay_;
  QPointer<QWidget> numpadAnchor_;
  // The field's parents up to the window while the numpad shows: a move of
  // any of them (a scrolled sidebar) moves the numpad with the field.
  std::vector<QPointer<QWidget>> followed_;
};

// The keypad panel: five rows of keys, 252 by 286 px. Its keys never take
// the focus from the field. Keys are named "tablet-numpad-" followed by the
// digit, "sign", "decimal", "clear", "backspace" and "done".
class TabletNumpad : public QWidget {
  Q_OBJECT

 public:
  TabletNumpad(AdaptiveNumericInput& owner, QWidget* overlay);

  // Runs the 150 ms entry (fade in, scale from 0.95 with a slight overshoot)
  // about the panel's final rectangle; shows it at once under reduced motion.
  void enter(const QRect& target);
  QRect target() const { return target_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect target_;
  QVariantAnimation* entry_ = nullptr;
};

}  // namespace carvolane::app::inputs
