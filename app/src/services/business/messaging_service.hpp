#pragma once

#include <optional>

#include <QCoro/QCoroTask>

namespace carvolane::app {

enum class PermissionStatus { authorized, provisional, denied, notDetermined };

// The messaging platform's answer to a permission request.
struct NotificationSettings {
  PermissionStatus authorizationStatus = PermissionStatus::notDetermined;
};

// Stands for the cloud messaging service in the permission flow. On the
// desktop it asks for nothing and delivers nothing: desktop notifications
// come from LocalNotificationService.
class MessagingService {
 public:
  virtual ~MessagingService() = default;
  // No permission to ask for on the desktop: always none, shown to nobody.
  virtual QCoro::Task<std::optional<NotificationSettings>> requestPermission();
  // The two registration steps after a granted request; nothing to do here.
  virtual QCoro::Task<> registerDevice();
  virtual QCoro::Task<> subscribeToMachineAlerts();
};

}  // namespace carvolane::app
