/*
 * Records what the program registered and opens addresses through its launcher.
 */
#include "shell/platform_plugins.hpp"

namespace carvolane::app {

void PlatformPlugins::registerCloudCore() {
  if (!hasCloudCore()) registered_.append(QLatin1String(kCloudCorePluginName));
}

void PlatformPlugins::registerUrlLauncher(UrlLauncher launcher) {
  // Registering again replaces the launcher, but the name keeps its first place.
  urlLauncher_ = std::move(launcher);
  if (!registered_.contains(QLatin1String(kUrlLauncherPluginName)))
    registered_.append(QLatin1String(kUrlLauncherPluginName));
}

bool PlatformPlugins::openUrl(const QUrl& url) const { return urlLauncher_ && url.isValid() && urlLauncher_(url); }

}  // namespace carvolane::app
