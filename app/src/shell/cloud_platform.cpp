/*
 * Stands between start-up and usage logging: events are dropped until initialize() has found the
 * cloud core registered.
 */
#include "shell/cloud_platform.hpp"

#include <QStringList>

#include <cstdio>

#include "shell/platform_plugins.hpp"

namespace carvolane::app {

Status LocalCloudPlatform::initialize(const PlatformPlugins* plugins) {
  if (initialized_) return ok_status();
  // A failure leaves `initialized_` false, so a later call may still succeed.
  if (plugins == nullptr || !plugins->hasCloudCore()) {
    return fail("the cloud core plug-in is not registered");
  }
  initialized_ = true;
  return ok_status();
}

void LocalCloudPlatform::logEvent(const QString& name, const QVariantMap& parameters) {
  if (!initialized_) return;
  QStringList pairs;
  for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
    // The map runs in key order: b=2 and a=1 are printed as {a=1, b=2}.
    pairs << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
  }
  std::fprintf(stderr, "Usage event: %s {%s}\n", name.toUtf8().constData(),
               pairs.join(QStringLiteral(", ")).toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace carvolane::app
