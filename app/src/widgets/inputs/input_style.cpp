/*
 * Supplies the colours, colour helpers and motion switch for the input widgets. Nothing is cached:
 * inputColors reads the application palette at each call, so a widget that asks while painting
 * picks up a changed palette at its next repaint.
 */
#include "widgets/inputs/input_style.hpp"

#include <QApplication>
#include <QPalette>

namespace carvolane::app::inputs {

InputColors inputColors() {
  const QPalette palette = QApplication::palette();
  InputColors c;
  // Lightness runs from 0 to 255, so the middle splits dark from light. Apart from the text
  // colour, taken from the palette, the colours are fixed pairs chosen by this flag.
  c.dark = palette.color(QPalette::Window).lightness() < 128;
  c.primary = c.dark ? QColor(0x90, 0xCA, 0xF9) : QColor(0x19, 0x76, 0xD2);
  c.onPrimary = c.dark ? QColor(0x0D, 0x1B, 0x2A) : QColor(Qt::white);
  c.surface = c.dark ? QColor(0x2A, 0x2D, 0x32) : QColor(0xF3, 0xF4, 0xF6);
  c.raised = c.dark ? QColor(0x33, 0x37, 0x3D) : QColor(Qt::white);
  c.text = palette.color(QPalette::WindowText);
  c.mutedText = c.dark ? QColor(0xA8, 0xAE, 0xB6) : QColor(0x5F, 0x63, 0x68);
  c.border = c.dark ? QColor(0x55, 0x5B, 0x63) : QColor(0xC4, 0xC8, 0xCE);
  c.secondaryKey = c.dark ? QColor(0x45, 0x4A, 0x52) : QColor(0xE2, 0xE5, 0xE9);
  c.plainKey = c.dark ? QColor(0x3C, 0x41, 0x48) : QColor(0xF5, 0xF6, 0xF8);
  c.error = c.dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xC6, 0x28, 0x28);
  c.warningFill = c.dark ? QColor(0x4A, 0x3B, 0x12) : QColor(0xFF, 0xF4, 0xD6);
  c.warningBorder = c.dark ? QColor(0xC9, 0x8F, 0x12) : QColor(0xF0, 0xB4, 0x29);
  c.warningText = c.dark ? QColor(0xFF, 0xD7, 0x7A) : QColor(0x7A, 0x4F, 0x01);
  return c;
}

QColor tint(const QColor& color, int alpha) {
  QColor out = color;
  out.setAlpha(alpha);
  return out;
}

// Opaque colours give #rrggbb; QColor(25, 118, 210, 110) gives rgba(25,118,210,110).
QString css(const QColor& color) {
  if (color.alpha() == 255) return color.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Being set is what counts, so even an empty value turns motion off.
bool reducedMotion() { return qEnvironmentVariableIsSet("CARVOLANE_REDUCED_MOTION"); }

}  // namespace carvolane::app::inputs
