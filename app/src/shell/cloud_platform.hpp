#pragma once

// The local stand-in for the cloud platform: the same calls, nothing leaves
// the machine. Initialising fails when the program did not register the
// cloud core; usage events are console lines once it is initialised.

#include <QString>
#include <QVariantMap>

#include "common/result.hpp"

namespace carvolane::app {

class PlatformPlugins;

class LocalCloudPlatform {
 public:
  Status initialize(const PlatformPlugins* plugins);
  bool isInitialized() const { return initialized_; }
  // "Usage event: <name> {key=value, ...}" on the console; nothing before
  // initialisation, as an analytics client without an application sends nothing.
  void logEvent(const QString& name, const QVariantMap& parameters = {});

 private:
  bool initialized_ = false;
};

}  // namespace carvolane::app
