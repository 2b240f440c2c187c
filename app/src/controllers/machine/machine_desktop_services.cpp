/*
 * Adapts the machine controller's notification and wake lock interfaces to the desktop services.
 * Each notification creates a task on the service and hands it to start(), so the call returns
 * without waiting for it. The factory at the end puts one adapter into both slots of the default
 * service set.
 */
#include "controllers/machine/machine_desktop_services.hpp"

#include "services/business/local_notification_service.hpp"
#include "services/business/screen_wake_lock.hpp"

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>

namespace carvolane::app {

namespace {

// The service logs its own failures and raises none; the task only has to
// live until it ends, which the service (its context) outlives or cancels.
void start(LocalNotificationService& service, QCoro::Task<> task) {
  // The service is the context object of the connection; the callback is empty because nothing
  // depends on the task's completion.
  QCoro::connect(std::move(task), &service, [] {});
}

}  // namespace

// Only references are kept, so both services must outlive this adapter.
DesktopMachineServices::DesktopMachineServices(LocalNotificationService& notifications, ScreenWakeLock& wakeLock)
    : notifications_(notifications), wakeLock_(wakeLock) {}

void DesktopMachineServices::notifyJobCompleted(std::chrono::milliseconds elapsed, const QString& jobName) {
  start(notifications_, notifications_.notifyJobCompleted(elapsed, jobName));
}

void DesktopMachineServices::notifyToolChangeRequired() {
  start(notifications_, notifications_.notifyToolChangeRequired());
}

void DesktopMachineServices::notifyJobPaused(const QString& jobName, const QString& reason) {
  start(notifications_, notifications_.notifyJobPaused(jobName, reason));
}

void DesktopMachineServices::notifyMachineAlarm(std::optional<int> code, const QString& title, const QString& message) {
  start(notifications_, notifications_.notifyMachineAlarm(code, title, message));
}

void DesktopMachineServices::notifyMachineDisconnected(bool duringJob, const QString& message) {
  start(notifications_, notifications_.notifyMachineDisconnected(duringJob, message));
}

// A direct call with no task behind it, unlike the notifications.
void DesktopMachineServices::setWakeLock(bool keepScreenOn) { wakeLock_.setEnabled(keepScreenOn); }

machine::MachineController::Services desktopMachineServices(LocalNotificationService& notifications,
                                                            ScreenWakeLock& wakeLock) {
  machine::MachineController::Services services = machine::MachineController::defaultServices();
  // The shared pointer keeps the adapter alive as long as either slot, or a copy of the service
  // set, holds it.
  auto desktop = std::make_shared<DesktopMachineServices>(notifications, wakeLock);
  services.notifications = desktop;
  services.wakeLock = desktop;
  return services;
}

}  // namespace carvolane::app
