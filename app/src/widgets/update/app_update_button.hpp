#pragma once

// The top bar's update button, the dialog it opens and the two entry points
// the menu command and the button share.

#include "widgets/update/update_style.hpp"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QToolButton>

namespace carvolane::app {

class AppUpdateController;

class CheckForUpdatesButton : public QToolButton {
  Q_OBJECT
 public:
  // Takes no space without an update service (a build without update
  // configuration).
  explicit CheckForUpdatesButton(AppUpdateController& controller, QWidget* parent = nullptr,
                                 update_ui::Launcher launcher = {});

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  AppUpdateController& controller_;
  update_ui::Launcher launcher_;
};

// Shows the controller's state as it is when the dialog is built.
class AppUpdateDialog : public QDialog {
  Q_OBJECT
 public:
  AppUpdateDialog(AppUpdateController& controller, QWidget* parent = nullptr, update_ui::Launcher launcher = {});

 private:
  void buildAvailable(const AppUpdateController& controller, const AppReleaseManifest& release,
                      const AppReleaseArtifact& artifact);
  void buildAlert(const AppUpdateController& controller);
  // Parented to the window, the dialog may outlive the controller; only Try
  // Again reads it after construction.
  QPointer<AppUpdateController> controller_;
  update_ui::Launcher launcher_;
};

// Runs a manual check unless an update is already known, then opens the
// dialog when `context` is still there.
QCoro::Task<> checkForUpdatesAndShowDialog(QWidget* context, AppUpdateController& controller,
                                           update_ui::Launcher launcher = {});
// Opens the dialog for `controller` over `context`; it deletes itself on close.
AppUpdateDialog* showAppUpdateDialog(QWidget* context, AppUpdateController& controller,
                                     update_ui::Launcher launcher = {});

}  // namespace carvolane::app
