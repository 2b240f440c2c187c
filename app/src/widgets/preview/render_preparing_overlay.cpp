/*
 * Lays a translucent scrim over the whole widget and centres a card with one label on it. The
 * scrim is painted by the overlay itself, so the card, being a child, is drawn above it.
 */
#include "widgets/preview/render_preparing_overlay.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "widgets/preview/viewport_cards.hpp"
#include "widgets/preview/viewport_style.hpp"

namespace carvolane::app {

RenderPreparingOverlay::RenderPreparingOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  auto* card = new ViewportCard(this, 1.0, 12);
  auto* inner = new QVBoxLayout(card);
  inner->setContentsMargins(24, 16, 24, 20);
  label_ = new QLabel("Preparing 3D Material Simulation...", card);
  QFont semiBold = label_->font();
  semiBold.setWeight(QFont::DemiBold);
  label_->setFont(semiBold);
  inner->addWidget(label_);
  // Equal stretches above and below keep the card vertically centred at any height.
  outer->addStretch(1);
  outer->addWidget(card, 0, Qt::AlignCenter);
  outer->addStretch(1);
}

void RenderPreparingOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The theme is looked up at each paint, so a palette change shows with the next repaint.
  p.fillRect(rect(), viewport_style::scrim(viewport_style::isDark(this)));
}

}  // namespace carvolane::app
