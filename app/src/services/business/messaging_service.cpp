#include "services/business/messaging_service.hpp"

#include <QDebug>

namespace carvolane::app {

QCoro::Task<std::optional<NotificationSettings>> MessagingService::requestPermission() {
  co_return std::nullopt;
}

QCoro::Task<> MessagingService::registerDevice() { co_return; }

QCoro::Task<> MessagingService::subscribeToMachineAlerts() { co_return; }

QCoro::Task<> firebaseMessagingBackgroundHandler(RemoteMessage message) {
  // The local stand-in of the cloud platform needs no initialising.
  qInfo().noquote() << QStringLiteral("FCM background message received: ") + message.messageId;
  co_return;
}

}  // namespace carvolane::app
