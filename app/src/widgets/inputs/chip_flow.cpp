/*
 * Lays items out left to right and wraps them into lines. One routine, arrange, both measures and
 * places: heightForWidth runs it without applying, setGeometry with, so the reported height
 * matches the layout.
 */
#include "widgets/inputs/chip_flow.hpp"

#include <algorithm>

#include <QWidget>

namespace carvolane::app::inputs {

ChipFlow::ChipFlow(QWidget* parent, int gap) : QLayout(parent), gap_(gap) { setContentsMargins(0, 0, 0, 0); }

ChipFlow::~ChipFlow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void ChipFlow::addItem(QLayoutItem* item) { items_.push_back(item); }

int ChipFlow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ChipFlow::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ChipFlow::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int ChipFlow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ChipFlow::sizeHint() const { return minimumSize(); }

// The widest and tallest single item, since wrapping can bring each line down to one item.
QSize ChipFlow::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

void ChipFlow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int ChipFlow::arrange(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int lineHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // right() is the last pixel inside, hence the + 1. The first item of a line never wraps,
    // however wide. In width 100 with gap 6, a 60 px item puts x at 66, so a 50 px one wraps.
    if (x > rect.x() && x + hint.width() > rect.right() + 1) {
      x = rect.x();
      y += lineHeight + gap_;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + gap_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  return y + lineHeight - rect.y();
}

}  // namespace carvolane::app::inputs
