/*
 * Builds a fixed card with a small drawn hill icon and a caption. The icon's colour and pixel
 * ratio are read once, during construction.
 */
#include "widgets/preview/relief_preview_badge.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "widgets/preview/viewport_style.hpp"

namespace carvolane::app {

namespace {

// A terrain mark: two hills over a base line, 16 px, in the primary colour.
QPixmap terrainIcon(const QColor& color, double ratio) {
  // The pixmap holds device pixels but is drawn in 16 by 16 units: a ratio of 1.5 gives 24 pixels
  // a side, and the path's coordinates stay the same.
  QPixmap pix(QSize(16, 16) * ratio);
  pix.setDevicePixelRatio(ratio);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath hills;
  hills.moveTo(1, 13);
  hills.lineTo(5.5, 5);
  hills.lineTo(8.5, 10);
  hills.lineTo(10.5, 7);
  hills.lineTo(15, 13);
  hills.closeSubpath();
  p.fillPath(hills, color);
  return pix;
}

}  // namespace

ReliefPreviewBadge::ReliefPreviewBadge(QWidget* parent) : ViewportCard(parent, 0.85, 10) {
  const bool dark = viewport_style::isDark(parent);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 10);
  row->setSpacing(6);
  auto* icon = new QLabel(this);
  icon->setPixmap(terrainIcon(viewport_style::primary(dark), devicePixelRatioF()));
  auto* label = new QLabel("Relief design preview", this);
  row->addWidget(icon);
  row->addWidget(label);
}

}  // namespace carvolane::app
