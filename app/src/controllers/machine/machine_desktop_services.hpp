#pragma once

// The machine controller's events on the desktop: its notifications go to
// the local notification service, which checks the user's switches, and its
// wake lock requests to the screen saver inhibit.

#include "controllers/machine/machine_controller.hpp"
#include "domain/machine/machine_services.hpp"

namespace carvolane::app {

class LocalNotificationService;
class ScreenWakeLock;

class DesktopMachineServices final : public machine::MachineNotifications, public machine::MachineWakeLock {
 public:
  DesktopMachineServices(LocalNotificationService& notifications, ScreenWakeLock& wakeLock);

  // Started and left to run: the controller never waits for the desktop.
  void notifyJobCompleted(std::chrono::milliseconds elapsed, const QString& jobName) override;
  void notifyToolChangeRequired() override;
  void notifyJobPaused(const QString& jobName, const QString& reason) override;
  void notifyMachineAlarm(std::optional<int> code, const QString& title, const QString& message) override;
  void notifyMachineDisconnected(bool duringJob, const QString& message) override;
  void setWakeLock(bool keepScreenOn) override;

 private:
  // The context holds the desktop's services past the machine controller.
  LocalNotificationService& notifications_;
  ScreenWakeLock& wakeLock_;
};

// The controller's default services with the desktop's notification service
// and wake lock plugged in.
machine::MachineController::Services desktopMachineServices(LocalNotificationService& notifications,
                                                            ScreenWakeLock& wakeLock);

}  // namespace carvolane::app
