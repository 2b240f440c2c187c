/*
 * Copies the three compiled-in texts into a plain value and tells whether all three carry
 * something.
 */
#include "services/business/app_update_config.hpp"

#include "common/unicode.hpp"
#include "services/business/app_update_build_values.hpp"

namespace carvolane::app {

// Whitespace is trimmed for this test alone; the members keep their text as given.
bool AppUpdateConfig::isConfigured() const {
  return !unicode::trim_white_space(manifestUrl).empty() && !unicode::trim_white_space(keyId).empty() &&
         !unicode::trim_white_space(publicKeysJson).empty();
}

AppUpdateConfig AppUpdateConfig::fromBuild() {
  return AppUpdateConfig{std::string(build_values::kManifestUrl), std::string(build_values::kKeyId),
                         std::string(build_values::kPublicKeysJson)};
}

}  // namespace carvolane::app
