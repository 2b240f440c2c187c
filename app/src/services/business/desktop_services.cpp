/*
 * Makes each desktop service on its first request and keeps it, so a returned reference stays good
 * for as long as the DesktopServices object lives.
 */
#include "services/business/desktop_services.hpp"

#include "services/business/local_notification_service.hpp"
#include "services/business/messaging_service.hpp"
#include "services/business/screen_wake_lock.hpp"

namespace carvolane::app {

DesktopServices::DesktopServices(QDBusConnection bus) : bus_(std::move(bus)) {}

// Defined here because unique_ptr must see the complete service types to delete them.
DesktopServices::~DesktopServices() = default;

LocalNotificationService& DesktopServices::notifications() {
  if (!notifications_) notifications_ = std::make_unique<LocalNotificationService>(bus_);
  return *notifications_;
}

ScreenWakeLock& DesktopServices::wakeLock() {
  if (!wakeLock_) wakeLock_ = std::make_unique<ScreenWakeLock>(bus_);
  return *wakeLock_;
}

MessagingService& DesktopServices::messaging() {
  if (!messaging_) messaging_ = std::make_unique<MessagingService>();
  return *messaging_;
}

}  // namespace carvolane::app
