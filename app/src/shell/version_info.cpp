/*
 * Builds the version record once, on first use, from two compile-time string macros.
 */
#include "shell/version_info.hpp"

namespace carvolane::app {

const VersionInfo& applicationVersion() {
  static const VersionInfo info{QStringLiteral(CARVOLANE_VERSION_TEXT), QStringLiteral(CARVOLANE_BUILD_NUMBER_TEXT)};
  return info;
}

}  // namespace carvolane::app
