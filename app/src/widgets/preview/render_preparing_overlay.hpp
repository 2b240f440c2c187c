#pragma once

// Covers the viewport while the rendered view is prepared: a scrim and a
// centred card "Preparing 3D Material Simulation...".

#include <QWidget>

class QLabel;

namespace carvolane::app {

class RenderPreparingOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit RenderPreparingOverlay(QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
};

}  // namespace carvolane::app
