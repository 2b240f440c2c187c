#pragma once

// The desktop's services of one running program: its notifications, the
// screen wake lock and the messaging platform's permission flow. The root
// makes one over the session bus and hands it to start-up, the machine
// controller and the notification settings. Each service is made on first
// use, so a run that never notifies opens nothing on the bus.

#include <memory>

#include <QDBusConnection>

namespace carvolane::app {

class LocalNotificationService;
class MessagingService;
class ScreenWakeLock;

class DesktopServices {
 public:
  explicit DesktopServices(QDBusConnection bus);
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  LocalNotificationService& notifications();
  ScreenWakeLock& wakeLock();
  MessagingService& messaging();

 private:
  QDBusConnection bus_;
  std::unique_ptr<LocalNotificationService> notifications_;
  std::unique_ptr<ScreenWakeLock> wakeLock_;
  std::unique_ptr<MessagingService> messaging_;
};

}  // namespace carvolane::app
