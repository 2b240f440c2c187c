/*
 * Writes each funnel event as one info line in the carvolane.analytics logging category; the named
 * methods only pick the event name for one private logger.
 */
#include "services/funnel_analytics.hpp"

#include <QDebug>
#include <QLoggingCategory>

#include <exception>

namespace carvolane::app {

namespace {
Q_LOGGING_CATEGORY(lcAnalytics, "carvolane.analytics")
}

void FunnelAnalytics::simulationGenerated() { log(kSimulationGenerated); }
void FunnelAnalytics::svgImported() { log(kSvgImported); }
void FunnelAnalytics::gcodeExported() { log(kGcodeExported); }
void FunnelAnalytics::storeListingOpened() { log(kStoreListingOpened); }
void FunnelAnalytics::reviewPromptTriggered() { log(kReviewPromptTriggered); }

void FunnelAnalytics::log(std::string_view event) {
  try {
    // The size is passed along because a string_view need not end in a zero byte.
    qCInfo(lcAnalytics).noquote() << "Analytics event:"
                                  << QByteArray(event.data(), static_cast<qsizetype>(event.size()));
  } catch (const std::exception& error) {
    qCDebug(lcAnalytics).noquote() << "Analytics event failed:" << error.what();
  }
}

}  // namespace carvolane::app
