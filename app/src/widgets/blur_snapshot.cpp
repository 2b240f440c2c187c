/*
 * Renders a widget's current pixels through a temporary graphics scene, since Qt offers its blur
 * as an effect on scene items.
 */
#include "widgets/blur_snapshot.hpp"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace carvolane::app {

QImage blurredSnapshot(QWidget* source, double sigma) {
  if (source == nullptr || source->width() <= 0 || source->height() <= 0) return {};
  const QPixmap still = source->grab();
  QGraphicsScene scene;
  auto* item = new QGraphicsPixmapItem(still);
  auto* blur = new QGraphicsBlurEffect;
  // Qt's blur radius spans about two standard deviations.
  blur->setBlurRadius(2.0 * sigma);
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(blur);
  // The scene now owns the item, and the item its effect, so both are freed with the scene.
  scene.addItem(item);
  QImage out(still.size(), QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, the painter works in logical units, hence the divided target size.
  out.setDevicePixelRatio(still.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter painter(&out);
  const QRectF logical(QPointF(0, 0), QSizeF(still.size()) / still.devicePixelRatio());
  scene.render(&painter, logical, QRectF(QPointF(0, 0), QSizeF(still.size())));
  return out;
}

}  // namespace carvolane::app
