/*
 * Paints one line of text, cut with an ellipsis to the widget's current width, while the size hint
 * still asks the layout for room for the full text.
 */
#include "widgets/dashboard/elided_label.hpp"

#include <QPainter>

namespace carvolane::app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The hints are measured from the text, so the layout has to ask for them again; a new colour
  // only needs a repaint.
  updateGeometry();
  update();
}

void ElidedLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics m = fontMetrics();
  return {m.horizontalAdvance(text_) + 2, m.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics m = fontMetrics();
  // Room for the ellipsis alone, plus 2 px, is the least the label accepts.
  return {m.horizontalAdvance(QStringLiteral("\u2026")) + 2, m.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (color_.isValid()) p.setPen(color_);
  p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

}  // namespace carvolane::app
