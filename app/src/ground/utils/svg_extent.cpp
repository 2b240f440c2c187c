#include "ground/utils/svg_extent.hpp"

#include <algorithm>

#include <QByteArray>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTransform>

namespace carvolane::app {

namespace {

// A paint engine that draws nothing and keeps the box of every shape it is
// handed. It claims every feature, so QPainter passes shapes untransformed
// with the transform beside them and never falls back to rasterising.
class ExtentEngine final : public QPaintEngine {
 public:
  ExtentEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawPath(const QPainterPath& path) override {
    // boundingRect() follows curves to their extremes, not their handles.
    if (!path.isEmpty()) add(transform_.map(path).boundingRect());
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
    if (count > 0) add(transform_.map(QPolygonF(QList<QPointF>(points, points + count))).boundingRect());
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  Type type() const override { return QPaintEngine::User; }

  const std::optional<QRectF>& extent() const { return extent_; }

 private:
  // By corners, so a box without width or height (a straight line, a
  // point) still counts.
  void add(const QRectF& box) {
    if (!extent_) {
      extent_ = box;
      return;
    }
    extent_ = QRectF(QPointF(std::min(extent_->left(), box.left()), std::min(extent_->top(), box.top())),
                     QPointF(std::max(extent_->right(), box.right()), std::max(extent_->bottom(), box.bottom())));
  }
  QTransform transform_;
  std::optional<QRectF> extent_;
};

class ExtentDevice final : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::optional<QRectF>& extent() const { return engine_.extent(); }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight: return 1 << 20;
      case PdmWidthMM:
      case PdmHeightMM: return 1 << 18;
      case PdmNumColors: return 1 << 24;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  mutable ExtentEngine engine_;
};

}  // namespace

std::optional<QRectF> svgDrawnExtent(std::string_view svg) {
  QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) return std::nullopt;
  ExtentDevice device;
  {
    QPainter painter(&device);
    // The view box drawn onto itself: what the engine sees is in user units.
    renderer.render(&painter, renderer.viewBoxF());
  }
  return device.extent();
}

}  // namespace carvolane::app
