#include "widgets/inputs/horizontal_scroll_view.hpp"

#include <algorithm>

#include <QScrollBar>
#include <QWheelEvent>

namespace carvolane::app::inputs {

HorizontalScrollView::HorizontalScrollView(QWidget* child, QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("horizontalScrollView"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setWidget(child);
}

int HorizontalScrollView::offset() const { return horizontalScrollBar()->value(); }
int HorizontalScrollView::maximumOffset() const { return horizontalScrollBar()->maximum(); }

int HorizontalScrollView::barRoom() const {
  return horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : horizontalScrollBar()->sizeHint().height();
}

QSize HorizontalScrollView::sizeHint() const {
  const int bar = barRoom();
  const QSize content = widget() ? widget()->sizeHint() : QSize(0, 0);
  return {content.width(), content.height() + bar};
}

QSize HorizontalScrollView::minimumSizeHint() const {
  const int bar = barRoom();
  const int height = widget() ? widget()->minimumSizeHint().height() : 0;
  return {0, std::max(height, widget() ? widget()->sizeHint().height() : 0) + bar};
}

void HorizontalScrollView::wheelEvent(QWheelEvent* event) {
  // Taken in every case, so an enclosing scroll area never moves while the
  // pointer is over the row.
  event->accept();
  QScrollBar* bar = horizontalScrollBar();
  if (!widget() || bar->maximum() < bar->minimum()) return;
  // Pixel deltas (trackpads) are used as they come, wheel notches converted;
  // the vertical delta wins unless it is zero. Turning the wheel towards the
  // user (a negative delta) moves the row to the right.
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  int delta = 0;
  if (!pixels.isNull()) {
    delta = pixels.y() != 0 ? pixels.y() : pixels.x();
  } else {
    const int notches = angle.y() != 0 ? angle.y() : angle.x();
    delta = notches * kPixelsPerNotch / 120;
  }
  bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
}

}  // namespace carvolane::app::inputs
