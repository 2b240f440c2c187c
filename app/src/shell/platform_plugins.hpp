#pragma once

// The platform services that the program registers with the application
// before its root is built. Registration order is kept because the
// application initialises them in that order at start-up.

#include <functional>

#include <QStringList>
#include <QUrl>

namespace carvolane::app {

inline constexpr const char* kCloudCorePluginName = "cloud_core";
inline constexpr const char* kUrlLauncherPluginName = "url_launcher";

using UrlLauncher = std::function<bool(const QUrl&)>;

class PlatformPlugins {
 public:
  // The local cloud layer: nothing leaves the machine, so it needs no
  // configuration; registering it makes its calls available.
  void registerCloudCore();
  void registerUrlLauncher(UrlLauncher launcher);

  // Names in registration order.
  const QStringList& registered() const { return registered_; }
  bool hasCloudCore() const { return registered_.contains(QLatin1String(kCloudCorePluginName)); }
  // False without a launcher or when the desktop refuses the address.
  bool openUrl(const QUrl& url) const;

 private:
  QStringList registered_;
  UrlLauncher urlLauncher_;
};

}  // namespace carvolane::app
