#pragma once

// Slides a floating panel out of the way: hidden, the child fades out and
// moves by an offset given in multiples of its own size, and then takes no
// pointer input or focus. The wrapper is as large as its child and lets the
// parent place it.

#include <QPointF>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace carvolane::app {

class ViewportOverlay : public QWidget {
  Q_OBJECT

 public:
  ViewportOverlay(QWidget* child, QPointF hiddenOffset, QWidget* parent = nullptr);

  void setHidden(bool hidden);
  bool isOverlayHidden() const { return hidden_; }
  QWidget* child() const { return child_; }
  QPointF hiddenOffset() const { return offset_; }
  // 0 .. 1 of the way to hidden.
  double progress() const { return progress_; }
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply(double progress);

  QWidget* child_;
  QPointF offset_;
  bool hidden_ = false;
  double progress_ = 0;
  QGraphicsOpacityEffect* opacity_;
  QVariantAnimation* animation_;
};

}  // namespace carvolane::app
