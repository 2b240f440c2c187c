// What the user typed and what the controller's web interface sends, read
// apart from the transport so that these readers build on their own.

#include "domain/machine/transports/fluidnc_transport.hpp"

#include <QRegularExpression>

namespace carvolane::machine {
namespace {

const QString kBadAddress = QStringLiteral("Enter a valid FluidNC host or WebSocket URL.");

}  // namespace

MachineResult<FluidNcAddresses> resolveFluidNcAddress(const QString& typed) {
  QString text = typed.trimmed();
  if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("ws://"));
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return refusal(kBadAddress);
  const QString scheme = url.scheme().toLower();
  const QString wsScheme = (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) ? QStringLiteral("wss")
                                                                                                : QStringLiteral("ws");
  const QString httpScheme = wsScheme == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http");
  // -1 marks a port that was not typed, which the branches below tell apart from a real one.
  const int port = url.port(-1);
  int httpPort = 0;
  int wsPort = 0;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    const bool https = scheme == QLatin1String("https");
    if (port >= 0) {
      httpPort = port;
      wsPort = https ? port : port + 1;
    } else {
      httpPort = https ? 443 : 80;
      wsPort = https ? 443 : 81;
    }
  } else if (port < 0) {
    httpPort = httpScheme == QLatin1String("https") ? 443 : 80;
    wsPort = wsScheme == QLatin1String("wss") ? 443 : 81;
  } else if (port == 81) {
    // 81 is the default socket port, so the web pages are taken to be on their own default, not on
    // 81.
    httpPort = httpScheme == QLatin1String("https") ? 443 : 80;
    wsPort = 81;
  } else {
    httpPort = port;
    wsPort = port;
  }
  // Reached by http with port 65535, where the port above does not exist.
  if (wsPort > 65535) return refusal(kBadAddress);
  FluidNcAddresses out;
  out.webSocket = url;
  out.webSocket.setScheme(wsScheme);
  out.webSocket.setPort(wsPort);
  if (out.webSocket.path().isEmpty()) out.webSocket.setPath(QStringLiteral("/"));
  out.httpBase = url;
  out.httpBase.setScheme(httpScheme);
  out.httpBase.setPort(httpPort);
  // Requests set their own path on this base, so the typed one is dropped.
  out.httpBase.setPath(QString());
  return out;
}

bool isWebUiControlFrame(const QString& text) {
  // The word boundary lets "PING:1" match but not "PINGED".
  static const QRegularExpression frame(QStringLiteral("^\\s*(currentID|CURRENT_ID|activeID|ACTIVE_ID|PING|DHT)\\b"));
  return frame.match(text).hasMatch();
}

}  // namespace carvolane::machine
