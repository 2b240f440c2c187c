#pragma once

// Watches the application for a press that lands outside a group of widgets
// (a field and its numpad, a trigger and its bubble) while active.

#include <functional>

#include <QObject>

namespace carvolane::app::inputs {

class OutsidePressWatcher : public QObject {
 public:
  // `inside` tells whether a pressed widget belongs to the group; `onOutside`
  // runs for a press (mouse or touch) on any other widget.
  OutsidePressWatcher(std::function<bool(QObject*)> inside, std::function<void()> onOutside, QObject* parent = nullptr);
  ~OutsidePressWatcher() override;

  void setActive(bool active);
  bool isActive() const { return active_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(QObject*)> inside_;
  std::function<void()> onOutside_;
  bool active_ = false;
};

// Whether `target` is `root` or lies inside it.
bool isWithin(const QObject* target, const QObject* root);

}  // namespace carvolane::app::inputs
