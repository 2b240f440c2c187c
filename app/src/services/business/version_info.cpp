/*
 * Turns the build's version and build number constants into one shared object, built on the first
 * call and handed out by reference afterwards.
 */
#include "services/business/version_info.hpp"

#include "services/business/app_update_build_values.hpp"

namespace carvolane::app {

namespace {
QString textOf(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

const VersionInfo& applicationVersion() {
  static const VersionInfo info{textOf(build_values::kVersionText), textOf(build_values::kBuildNumberText)};
  return info;
}

}  // namespace carvolane::app
