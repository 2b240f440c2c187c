/*
 * Turns a location into a description of the page to show, and a route name back into a location,
 * by comparing text alone. Path and query are split first, the path chooses the route, and only
 * the studio routes set an output.
 */
#include "shell/route_table.hpp"

#include <QUrl>
#include <QUrlQuery>

namespace carvolane::app {

namespace {

std::optional<StudioItemKind> studioKindForMode(const QString& mode) {
  if (mode == QStringLiteral("pattern")) return StudioItemKind::geometricLattice;
  if (mode == QStringLiteral("motifs")) return StudioItemKind::proceduralMotif;
  if (mode == QStringLiteral("shape")) return StudioItemKind::cncShape;
  return std::nullopt;
}

}  // namespace

// The path is normalised but the location is kept as given: "/help/?a=1" matches "help" with path
// "/help" and location "/help/?a=1". An empty location counts as "/".
RouteMatch resolveRoute(const QString& location) {
  const QUrl url(location.isEmpty() ? QStringLiteral("/") : location);
  QString path = url.path();
  if (path.isEmpty()) path = QStringLiteral("/");
  // "/help/" is "/help".
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  const QUrlQuery query(url);
  RouteMatch match;
  match.location = location.isEmpty() ? QStringLiteral("/") : location;
  match.path = path;
  if (path == QStringLiteral("/")) {
    match.name = QStringLiteral("dashboard");
  } else if (path == QStringLiteral("/download")) {
    match.name = QStringLiteral("download");
    match.kind = PageKind::bottomSheet;
    match.maxWidth = 760;
  } else if (path == QStringLiteral("/help")) {
    match.name = QStringLiteral("help");
    match.kind = PageKind::bottomSheet;
    match.maxWidth = 980;
  } else if (path == QStringLiteral("/machine")) {
    match.name = QStringLiteral("machine");
  } else if (path == QStringLiteral("/shapes")) {
    const QString mode = query.queryItemValue(QStringLiteral("mode"), QUrl::FullyDecoded);
    // Starting over with the new location makes the whole match that of "/relief", so
    // "/shapes?mode=relief" gives the surface output and reports "/relief". Other query items are
    // dropped.
    if (mode == QStringLiteral("relief")) return resolveRoute(QStringLiteral("/relief"));
    match.name = QStringLiteral("shapes");
    match.kind = PageKind::slideUp;
    match.studioOutput = StudioOutput::vector;
    // An unknown or absent mode still opens the shapes page, with no kind chosen.
    match.studioKind = studioKindForMode(mode);
  } else if (path == QStringLiteral("/relief")) {
    match.name = QStringLiteral("relief");
    match.kind = PageKind::slideUp;
    match.studioOutput = StudioOutput::surface;
  } else {
    match.name = QStringLiteral("not_found");
  }
  return match;
}

QString locationOfRoute(const QString& name) {
  if (name == QStringLiteral("dashboard")) return QStringLiteral("/");
  for (const char* child : {"download", "help", "machine", "shapes", "relief"}) {
    if (name == QLatin1String(child)) return QStringLiteral("/") + name;
  }
  // resolveRoute() has no such path, so this leads to "not_found".
  return QStringLiteral("/404");
}

}  // namespace carvolane::app
