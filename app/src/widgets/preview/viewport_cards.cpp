/*
 * Paints a rounded card with a soft shadow, an adjustable fill opacity and a one-pixel outline.
 * Theme colours are fetched at every paint, so none are stored in the card.
 */
#include "widgets/preview/viewport_cards.hpp"

#include <QPainter>
#include <QPainterPath>

#include "widgets/preview/viewport_style.hpp"

namespace carvolane::app {

ViewportCard::ViewportCard(QWidget* parent, double opacity, int radius)
    : QFrame(parent), opacity_(opacity), radius_(radius) {
  setAttribute(Qt::WA_TranslucentBackground);
  setContentsMargins(4, 4, 4, 6);
}

void ViewportCard::paintEvent(QPaintEvent*) {
  const bool dark = viewport_style::isDark(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the shadow, whose largest outline reaches 1.5 px past each side and
  // 3 px below the body.
  const QRectF body = QRectF(rect()).adjusted(2, 1, -2, -4);
  // A soft shadow: a few widening, fading outlines under the card.
  for (int i = 3; i >= 1; --i) {
    QPainterPath shadow;
    shadow.addRoundedRect(body.translated(0, i).adjusted(-i * 0.5, 0, i * 0.5, 0), radius_, radius_);
    // Integer division gives alphas of 13, 20 and 40 on dark and 7, 11 and 22 on light, from the
    // widest outline to the narrowest.
    p.fillPath(shadow, QColor(0, 0, 0, dark ? 40 / i : 22 / i));
  }
  QPainterPath path;
  path.addRoundedRect(body, radius_, radius_);
  QColor fill = viewport_style::surface(dark);
  fill.setAlphaF(opacity_);
  p.fillPath(path, fill);
  p.setPen(QPen(viewport_style::outline(dark), 1));
  p.drawPath(path);
}

}  // namespace carvolane::app
