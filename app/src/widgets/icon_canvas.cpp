/*
 * Scales the logical size up to device pixels: size 24 at ratio 2 allocates 48 by 48.
 */
#include "widgets/icon_canvas.hpp"

#include <QApplication>
#include <QSize>

namespace carvolane::app {

QPixmap iconCanvas(int size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace carvolane::app
