#include "widgets/preview/viewport_overlay.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include "widgets/preview/viewport_style.hpp"

namespace carvolane::app {

ViewportOverlay::ViewportOverlay(QWidget* child, QPointF hiddenOffset, QWidget* parent)
    : QWidget(parent), child_(child), offset_(hiddenOffset) {
  setAttribute(Qt::WA_TranslucentBackground);
  child_->setParent(this);
  opacity_ = new QGraphicsOpacityEffect(child_);
  opacity_->setOpacity(1);
  child_->setGraphicsEffect(opacity_);
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(viewport_style::kAnimationMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
  child_->move(0, 0);
  resize(child_->sizeHint());
}

QSize ViewportOverlay::sizeHint() const {
  // A child that fixed its own size is placed at that size.
  return child_->sizeHint().expandedTo(child_->minimumSize()).boundedTo(child_->maximumSize());
}

bool ViewportOverlay::event(QEvent* event) {
  // The child's size changed: the wrapper's hint is the child's, so its
  // parent places it again.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void ViewportOverlay::resizeEvent(QResizeEvent*) {
  child_->resize(size());
  apply(progress_);
}

void ViewportOverlay::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  // Hidden at once for input, focus and accessibility; the look follows.
  setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
  child_->setEnabled(!hidden);
  if (hidden && child_->isAncestorOf(QWidget::focusWidget())) child_->clearFocus();
  const double target = hidden ? 1 : 0;
  animation_->stop();
  if (viewport_style::reducedMotion()) {
    apply(target);
    return;
  }
  animation_->setStartValue(progress_);
  animation_->setEndValue(target);
  animation_->start();
}

void ViewportOverlay::apply(double p) {
  progress_ = p;
  opacity_->setOpacity(1 - p);
  child_->move(int(offset_.x() * width() * p), int(offset_.y() * height() * p));
  child_->setVisible(p < 1);
}

}  // namespace carvolane::app
