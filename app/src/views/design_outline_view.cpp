/*
 * Paints the stock and the design's paths at one even scale, centred in the widget. The document's
 * changed signal schedules a repaint, and paintEvent then reads the stock size and geometry
 * afresh, so no copy can go stale. The document is held by reference and has to outlive this
 * widget.
 */
#include "views/design_outline_view.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "controllers/document_controller.hpp"

namespace carvolane::app {

DesignOutlineView::DesignOutlineView(DocumentController& document, QWidget* parent)
    : QWidget(parent), document_(document) {
  setObjectName(QStringLiteral("designOutlineView"));
  connect(&document, &BatchedChangeNotifier::changed, this, [this] { update(); });
}

void DesignOutlineView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const Material& stock = document_.settings().material;
  const GeometryPtr geometry = document_.geometry();
  // A side counts as at least 1 unit, so a stock size of zero never becomes a divisor below.
  QRectF world(0, 0, std::max(stock.width, 1.0), std::max(stock.height, 1.0));
  if (geometry) {
    for (const SvgPath& path : geometry->paths) {
      for (const Point2D& p : path.points) world = world.united(QRectF(p.x, p.y, 0, 0));
    }
  }
  const double margin = 32.0;
  // The smaller ratio wins. A 464 x 264 widget and a 200 x 50 stock give min(400 / 200, 200 / 50)
  // = 2, and top becomes (264 - 100) / 2 = 82.
  const double scale = std::min((width() - 2 * margin) / world.width(), (height() - 2 * margin) / world.height());
  // A widget smaller than its two margins gives a negative scale, which would mirror the drawing.
  if (!(scale > 0)) return;
  const double left = (width() - world.width() * scale) / 2.0;
  const double top = (height() - world.height() * scale) / 2.0;
  // As the drawing reads: the design's coordinates keep the SVG's downward y.
  auto toScreen = [&](double x, double y) {
    return QPointF(left + (x - world.left()) * scale, top + (y - world.top()) * scale);
  };
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const QRectF stockRect(toScreen(0, 0), toScreen(stock.width, stock.height));
  painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
  painter.setBrush(dark ? QColor(0x2A, 0x24, 0x1E) : QColor(0xF3, 0xE6, 0xD0));
  painter.drawRect(stockRect);
  if (!geometry) return;
  QPen pen(palette().color(QPalette::Highlight), 1.6);
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const SvgPath& path : geometry->paths) {
    if (path.points.empty()) continue;
    QPainterPath drawn(toScreen(path.points.front().x, path.points.front().y));
    for (std::size_t i = 1; i < path.points.size(); ++i) drawn.lineTo(toScreen(path.points[i].x, path.points[i].y));
    if (path.closed) drawn.closeSubpath();
    painter.drawPath(drawn);
  }
}

}  // namespace carvolane::app
