#pragma once

// A flat drawing of the stock and the design's paths. The dashboard shows it
// in the middle while no simulation view is built in, so the design the
// user imported is always on screen.

#include <QWidget>

namespace carvolane::app {

class DocumentController;

class DesignOutlineView : public QWidget {
  Q_OBJECT
 public:
  explicit DesignOutlineView(DocumentController& document, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DocumentController& document_;
};

}  // namespace carvolane::app
