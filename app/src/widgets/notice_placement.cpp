#include "widgets/notice_placement.hpp"

#include <QWidget>

namespace carvolane::app {

namespace {

constexpr const char* kKeepClearProperty = "carvolaneKeepClearOfNotices";
constexpr int kGap = 12;

}  // namespace

void keepClearOfNotices(QWidget& widget) { widget.setProperty(kKeepClearProperty, true); }

QRect noticePlaceAvoidingCards(const QWidget& host, const QWidget* notice, QRect wanted) {
  QWidget* window = host.window();
  if (window == nullptr) return wanted;
  const QList<QWidget*> all = window->findChildren<QWidget*>();
  QList<QRect> cards;
  for (const QWidget* w : all) {
    if (w == notice || !w->property(kKeepClearProperty).toBool() || !w->isVisibleTo(window)) continue;
    cards.append(QRect(w->mapTo(&host, QPoint(0, 0)), w->size()));
  }
  // Each pass moves the notice above one card it meets; a card it has passed
  // lies below it for good, so the passes end within the number of cards.
  for (qsizetype pass = 0; pass <= cards.size(); ++pass) {
    bool moved = false;
    for (const QRect& card : cards) {
      if (!card.intersects(wanted)) continue;
      wanted.moveBottom(card.top() - kGap);
      moved = true;
    }
    if (!moved) break;
  }
  if (wanted.top() < 0) wanted.moveTop(0);
  return wanted;
}

}  // namespace carvolane::app
