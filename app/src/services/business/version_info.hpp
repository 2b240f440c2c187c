#pragma once

// The application's version as built: the project's version and the build
// number, read from the one header CMake writes them into, so every screen
// and the update check name the same version.

#include <QString>

namespace carvolane::app {

struct VersionInfo {
  QString version;      // "0.1.0"
  QString buildNumber;  // "0" for a developer's build
  // "0.1.0 (0)"
  QString displayText() const { return QStringLiteral("%1 (%2)").arg(version, buildNumber); }
};

const VersionInfo& applicationVersion();

}  // namespace carvolane::app
