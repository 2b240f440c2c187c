#pragma once

// Chips laid out left to right, wrapping onto further lines, so every chip
// shows whole however narrow the panel: a layout whose height follows its
// width.

#include <vector>

#include <QLayout>

namespace carvolane::app::inputs {

class ChipFlow : public QLayout {
 public:
  // `gap` is the room between chips and between lines, in pixels.
  explicit ChipFlow(QWidget* parent, int gap = 8);
  ~ChipFlow() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // The height the chips take in `rect`'s width; placed there when `apply`.
  int arrange(const QRect& rect, bool apply) const;

  int gap_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace carvolane::app::inputs
