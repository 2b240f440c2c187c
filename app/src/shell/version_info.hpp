#pragma once

// The application's version as built: the project's version and the build
// number, compiled in, so every screen that names the version agrees.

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
