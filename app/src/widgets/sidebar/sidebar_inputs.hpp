#pragma once

// The seam between the sidebar and the application's shared inputs: the one
// place that makes a number text box, a choice box and a help pop-up. Plain
// Qt controls stand in here until the adaptive inputs replace them; nothing
// outside this file names the concrete classes' construction.

#include <QString>

class QLineEdit;
class QComboBox;
class QToolButton;
class QWidget;

namespace carvolane::app::sidebar {

// A one-line text box for numbers. No character is filtered: the field's
// reader decides what is valid. The flags only hint the input method.
QLineEdit* makeNumberEditor(QWidget* parent, bool allowSign, bool allowDecimal);

QComboBox* makeChoiceBox(QWidget* parent);

// The small help icon: hovering shows the message, a click toggles it.
QToolButton* makeHelpButton(const QString& title, const QString& message, QWidget* parent);

}  // namespace carvolane::app::sidebar
