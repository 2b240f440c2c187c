#pragma once

// A row that scrolls sideways under a horizontal scrollbar, and also with an
// ordinary mouse wheel: while the pointer is over the row, a wheel turn
// scrolls the row and never the page around it, even at either end.
//
//   auto* row = new QWidget;  (a QHBoxLayout of chips)
//   auto* scroller = new HorizontalScrollView(row);

#include <QScrollArea>

namespace carvolane::app::inputs {

class HorizontalScrollView : public QScrollArea {
  Q_OBJECT

 public:
  explicit HorizontalScrollView(QWidget* child, QWidget* parent = nullptr);

  // The horizontal offset and its range, in pixels.
  int offset() const;
  int maximumOffset() const;

  // Wheel turns in eighths of a degree (QWheelEvent::angleDelta) are this
  // many pixels per 120, the size of one notch.
  static constexpr int kPixelsPerNotch = 60;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Height kept for the scrollbar: none when it is switched off.
  int barRoom() const;
};

}  // namespace carvolane::app::inputs
