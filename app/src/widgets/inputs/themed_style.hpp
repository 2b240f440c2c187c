#pragma once

// Style sheets that follow the theme: the sheet is made from the current
// colours and made again whenever the application's palette turns from light
// to dark or back, so a control shown while the user switches the theme (the
// settings dialog itself) takes the new colours at once.

#include <functional>

#include <QString>

#include "widgets/inputs/input_style.hpp"

class QWidget;

namespace carvolane::app::inputs {

using StyleMaker = std::function<QString(const InputColors&)>;

// Applies make(inputColors()) to `widget` now and after every palette change
// that alters the colours; replaces an earlier maker of the same widget.
void setThemedStyleSheet(QWidget* widget, StyleMaker make);

}  // namespace carvolane::app::inputs
