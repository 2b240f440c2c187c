#pragma once

// A ready drawing of the project notices: a floating label near the bottom
// of the view's window, as wide as the notice asks, gone after its time.
// Failures use the error colours. It fades in unless reduced motion is
// asked for (CARVOLANE_REDUCED_MOTION set).

#include <QLabel>
#include <QPointer>

#include "controllers/projects/project_controller.hpp"

class QWidget;

namespace carvolane::app {

// Whether animations are off for this process.
bool projectReducedMotion();

class ProjectNoticeOverlay final : public ProjectNotices {
 public:
  void showNotice(QWidget* view, const ProjectNotice& notice) override;
  // The label on screen, or null once it is gone (tests, screenshots).
  QLabel* current() const { return current_.data(); }

 private:
  QPointer<QLabel> current_;
};

}  // namespace carvolane::app
