#pragma once

// The colours and the motion switch of the shared input controls. Every
// colour is derived from the application's palette, so the controls follow
// the theme (light or dark) the shell puts into force.

#include <QColor>
#include <QString>

namespace carvolane::app::inputs {

struct InputColors {
  bool dark = false;
  QColor primary;    // focused borders, the "Done" key, highlights
  QColor onPrimary;  // text on the primary colour
  QColor surface;    // field fill
  QColor raised;     // the numpad panel and the popup bubble
  QColor text;
  QColor mutedText;  // hints, supporting lines, section captions
  QColor border;
  QColor secondaryKey;  // "Clear" and backspace
  QColor plainKey;      // digits, sign and point
  QColor error;
  QColor warningFill;  // the measuring notice
  QColor warningBorder;
  QColor warningText;
};

// Read from qApp's palette on every call: a theme switch takes effect at the
// next redraw without any control keeping a copy.
InputColors inputColors();

// The primary colour with the given alpha, for tints of highlighted entries.
QColor tint(const QColor& color, int alpha);

// "#rrggbb" or "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

// Animations of these controls are skipped when the user asked for reduced
// motion (the environment variable CARVOLANE_REDUCED_MOTION is set).
bool reducedMotion();

}  // namespace carvolane::app::inputs
