#pragma once

// The small controls the preview panels are made of where the shared inputs
// have none to offer: a switch and a busy spinner.

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace carvolane::app::panels {

// A small on/off switch; `scale` shrinks it (0.7 in the diagnostics card).
class PanelSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PanelSwitch(QWidget* parent = nullptr);
  void setOnColor(const QColor& color) {
    onColor_ = color;
    update();
  }
  void setScale(double scale);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The theme's primary colour unless a caller chose one.
  std::optional<QColor> onColor_;
  double scale_ = 1.0;
};

// A small circular busy indicator; it turns while shown unless motion is
// reduced, when it stands still.
class PanelSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit PanelSpinner(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int timerId_ = 0;
  int angle_ = 0;
  void timerEvent(QTimerEvent* event) override;
};

}  // namespace carvolane::app::panels
