#include "services/link_launcher.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace carvolane::app {

namespace {

Status launch(const std::string& address, const UrlOpener& opener) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A dashboard link is a web page or a mail address; other schemes (file,
  // javascript, custom handlers) would hand local resources to whatever
  // program claims them.
  const bool allowed = url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
  const bool opened = allowed && (opener ? opener(url) : QDesktopServices::openUrl(url));
  if (!opened) return fail("Could not launch " + address);
  return ok_status();
}

}  // namespace

Status launchLink(const std::string& address, const UrlOpener& opener) { return launch(address, opener); }
Status launchLegalLink(const std::string& address, const UrlOpener& opener) { return launch(address, opener); }

}  // namespace carvolane::app
