#pragma once

// The fields the machine screen types numbers and picks choices in. Every
// card makes them here, so they look and behave alike on every card.

#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/inputs/adaptive_numeric_input.hpp"

#include <QComboBox>
#include <QDialog>
#include <QEvent>

#include <QLineEdit>
#include <QString>
#include <algorithm>

namespace carvolane::app::machine_screen {

struct NumberKeyboard {
  bool sign = false;
  bool decimal = false;
};

// Longer than any number a machine takes; keeps a paste of a whole file out
// of a field that is parsed on every edit.
inline constexpr int kMaxNumberLength = 32;

// Grows a dialog shorter than the keypad, once, so that the keypad opening
// for `field` fits above or below it whole instead of being cut off at the
// dialog's edge. Filters the field's focus before the numeric input does, so
// the keypad is placed in the grown dialog.
class KeypadRoom : public QObject {
 public:
  explicit KeypadRoom(QLineEdit* field) : QObject(field), field_(field) { field->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_ && event->type() == QEvent::FocusIn) makeRoom();
    return false;
  }

 private:
  void makeRoom() {
    auto* dialog = qobject_cast<QDialog*>(field_->window());
    if (!dialog) return;
    // A keypad anchored below the form's buttons needs its room there.
    QWidget* below = field_;
    if (auto* input = qobject_cast<inputs::AdaptiveNumericInput*>(field_->parentWidget());
        input != nullptr && input->numpadAnchor() != nullptr) {
      below = input->numpadAnchor();
    }
    const int top = below->mapTo(dialog, QPoint(0, 0)).y();
    const int bottom = top + below->height();
    const int needed = inputs::numpad::kHeight + 2 * inputs::numpad::kMargin;
    if ((below == field_ && top >= needed) || dialog->height() - bottom >= needed) return;
    dialog->resize(dialog->width(), bottom + needed);
  }

  QLineEdit* field_;
};

// A one-line number field inside the shared numeric input, whose on-screen
// keypad offers the sign and point keys only where the field takes them.
// Lay out the returned input; read and write its field(), whose text is
// kept exactly as typed and read with readNumber() (never the desktop locale).
inline inputs::AdaptiveNumericInput* numberInput(const QString& objectName, NumberKeyboard keyboard,
                                                 QWidget* parent = nullptr) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  field->setMaxLength(kMaxNumberLength);
  field->setProperty("allowsSign", keyboard.sign);
  field->setProperty("allowsDecimal", keyboard.decimal);
  auto* input =
      new inputs::AdaptiveNumericInput(field, {.signKey = keyboard.sign, .decimalKey = keyboard.decimal}, parent);
  new KeypadRoom(field);
  input->setObjectName(objectName + QStringLiteral("Input"));
  input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return input;
}

// Typing and the keypad both; the keypad sets the text without textEdited.
template <class Receiver, class Handler>
void onNumberEdited(inputs::AdaptiveNumericInput* input, Receiver* receiver, Handler handler) {
  QObject::connect(input->field(), &QLineEdit::textEdited, receiver, handler);
  QObject::connect(input, &inputs::AdaptiveNumericInput::edited, receiver, handler);
}

// A disabled field also closes its keypad and gives up the focus.
inline void setNumberInputEnabled(inputs::AdaptiveNumericInput* input, bool enabled) {
  input->setInputEnabled(enabled);
  input->field()->setEnabled(enabled);
}

// The shared choice field; entries are set by the caller with whole-number
// values (the entry's index). Its combo box carries `objectName`.
inline inputs::AdaptiveDropdown* choiceField(const QString& objectName, QWidget* parent = nullptr) {
  auto* field = new inputs::AdaptiveDropdown({}, parent);
  field->setObjectName(objectName + QStringLiteral("Dropdown"));
  field->box()->setObjectName(objectName);
  field->box()->setMinimumContentsLength(12);
  return field;
}

}  // namespace carvolane::app::machine_screen

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace carvolane::app::machine_screen {

// A row of controls that scrolls sideways; a wheel turn over it scrolls the
// row by the wheel's vertical delta, or its horizontal one when that is zero.
class HorizontalStrip : public QScrollArea {
 public:
  explicit HorizontalStrip(QWidget* row, QWidget* parent = nullptr) : QScrollArea(parent) {
    setWidget(row);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(row->sizeHint().height() + 14);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(std::clamp(bar->value() - step, bar->minimum(), bar->maximum()));
    event->accept();
  }
};

}  // namespace carvolane::app::machine_screen
