/*
 * Completes each coroutine without waiting for anything, so a caller's co_await continues at once;
 * requestPermission yields an empty optional.
 */
#include "services/business/messaging_service.hpp"

namespace carvolane::app {

QCoro::Task<std::optional<NotificationSettings>> MessagingService::requestPermission() { co_return std::nullopt; }

QCoro::Task<> MessagingService::registerDevice() { co_return; }

QCoro::Task<> MessagingService::subscribeToMachineAlerts() { co_return; }

}  // namespace carvolane::app
