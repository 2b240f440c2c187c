#pragma once

// A rounded card painted in the theme's surface colour, the base of the
// viewport's small floating controls.

#include <QFrame>

namespace carvolane::app {

class ViewportCard : public QFrame {
  Q_OBJECT

 public:
  // `opacity` of the fill (the relief badge is translucent); `radius` in px.
  explicit ViewportCard(QWidget* parent = nullptr, double opacity = 1.0, int radius = 12);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_;
  int radius_;
};

}  // namespace carvolane::app
