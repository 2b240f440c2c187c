#pragma once

#include <string>

namespace carvolane::app {

// Where releases are announced and which keys sign them. The build supplies
// the three texts (CMake cache values); an empty one turns the check off.
struct AppUpdateConfig {
  std::string manifestUrl;
  std::string keyId;
  std::string publicKeysJson;

  bool isConfigured() const;
  // The values compiled into this build.
  static AppUpdateConfig fromBuild();
};

}  // namespace carvolane::app
