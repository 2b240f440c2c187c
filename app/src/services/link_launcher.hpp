#pragma once

// Opens a help, support or legal address in the browser. Only http, https and
// mailto addresses are opened; anything else, or a launcher that reports
// failure, fails with "Could not launch " + the address.

#include <functional>
#include <string>

#include "common/result.hpp"

class QUrl;

namespace carvolane::app {

using UrlOpener = std::function<bool(const QUrl&)>;
Status launchLink(const std::string& address, const UrlOpener& opener = {});
Status launchLegalLink(const std::string& address, const UrlOpener& opener = {});

}  // namespace carvolane::app
