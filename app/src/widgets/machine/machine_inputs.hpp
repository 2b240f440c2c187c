#pragma once

// The plain fields the machine screen types numbers and picks choices in.
// Every card makes them here, so the shared numeric input and choice field
// replace them in one place.

#include <QComboBox>

#include <algorithm>
#include <QLineEdit>
#include <QString>

namespace carvolane::app::machine_screen {

struct NumberKeyboard {
  bool sign = false;
  bool decimal = false;
};

// A one-line text field for a number. The text is kept exactly as typed;
// callers read it with readNumber(), which never follows the desktop locale.
inline QLineEdit* numberField(const QString& objectName, NumberKeyboard keyboard, QWidget* parent = nullptr) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(objectName);
  field->setProperty("allowsSign", keyboard.sign);
  field->setProperty("allowsDecimal", keyboard.decimal);
  field->setInputMethodHints(keyboard.decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
  return field;
}

inline QComboBox* choiceField(const QString& objectName, QWidget* parent = nullptr) {
  auto* field = new QComboBox(parent);
  field->setObjectName(objectName);
  field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  field->setMinimumContentsLength(12);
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
