#include "widgets/inputs/scroll_wheel_guard.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace carvolane::app {
namespace {

constexpr const char* kWheelValueField = "carvolaneWheelValueField";

// The value field a wheel event over `w` would change (the field itself or
// the field owning `w`, such as a spin box's line edit), inside `area` only.
QWidget* valueFieldAt(QWidget* w, const QWidget* area) {
  for (QWidget* at = w; at != nullptr && at != area; at = at->parentWidget()) {
    if (qobject_cast<QComboBox*>(at) || qobject_cast<QAbstractSpinBox*>(at) ||
        at->property(kWheelValueField).toBool() ||
        (qobject_cast<QAbstractSlider*>(at) && !qobject_cast<QScrollBar*>(at))) {
      return area->isAncestorOf(at) ? at : nullptr;
    }
  }
  return nullptr;
}

class ScrollWheelGuard final : public QObject {
 public:
  explicit ScrollWheelGuard(QAbstractScrollArea* area) : QObject(area), area_(area), viewport_(area->viewport()) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!area_ || !watched->isWidgetType()) return false;
    if (event->type() == QEvent::Polish) {
      // Qt gives a WheelFocus field the focus before the wheel event is
      // delivered; the fields here take the focus by click or Tab only.
      auto* w = static_cast<QWidget*>(watched);
      if (w->focusPolicy() == Qt::WheelFocus && area_->isAncestorOf(w)) w->setFocusPolicy(Qt::StrongFocus);
      return false;
    }
    if (event->type() != QEvent::Wheel) return false;
    QWidget* field = valueFieldAt(static_cast<QWidget*>(watched), area_);
    if (field == nullptr || field->hasFocus() || field->isAncestorOf(QApplication::focusWidget())) return false;
    // Unfocused: the step goes to the panel's scroll bar instead.
    if (viewport_) QCoreApplication::sendEvent(viewport_, event);
    return true;
  }

 private:
  // Held as plain widgets: the filter still sees events while the area's
  // children are deleted, when the area is no longer a scroll area, and
  // reading a pointer of that type then is undefined.
  QPointer<QWidget> area_;
  QPointer<QWidget> viewport_;
};

}  // namespace

void guardScrollWheel(QAbstractScrollArea* area) {
  if (area == nullptr || qApp == nullptr) return;
  new ScrollWheelGuard(area);
  // A click or Tab gives a field the focus, and with it the wheel; hovering
  // alone does not.
  for (QWidget* w : area->findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
  }
}

void markWheelValueField(QWidget* field) {
  if (field != nullptr) field->setProperty(kWheelValueField, true);
}

}  // namespace carvolane::app
