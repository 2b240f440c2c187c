#include "widgets/inputs/outside_press.hpp"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace carvolane::app::inputs {

OutsidePressWatcher::OutsidePressWatcher(std::function<bool(QObject*)> inside, std::function<void()> onOutside,
                                         QObject* parent)
    : QObject(parent), inside_(std::move(inside)), onOutside_(std::move(onOutside)) {}

OutsidePressWatcher::~OutsidePressWatcher() { setActive(false); }

void OutsidePressWatcher::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool OutsidePressWatcher::eventFilter(QObject* watched, QEvent* event) {
  // A press reaches the application filter once per widget it propagates
  // through, and first for the window's QWindow; only widgets count, and
  // the group's own widgets stop nothing.
  if (active_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) &&
      qobject_cast<QWidget*>(watched) && !inside_(watched)) {
    onOutside_();
  }
  return false;
}

bool isWithin(const QObject* target, const QObject* root) {
  for (const QObject* o = target; o; o = o->parent()) {
    if (o == root) return true;
  }
  return false;
}

}  // namespace carvolane::app::inputs
