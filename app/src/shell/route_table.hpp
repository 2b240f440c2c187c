#pragma once

// The application's routes: names, paths, what each shows and how it
// arrives. Resolving a location is pure, so the table is tested without
// pages.

#include <QString>

#include <optional>

#include "domain/studio/studio_kinds.hpp"

namespace carvolane::app {

enum class PageKind {
  standard,     // opaque, replaces what is under it
  slideUp,      // opaque, slides up from below (320 ms in, 220 ms out)
  bottomSheet,  // over the blurred page beneath; a tap beside it closes it
};

struct RouteMatch {
  QString name;      // "dashboard", "help", ... or "not_found"
  QString location;  // after redirects: "/relief" for "/shapes?mode=relief"
  QString path;      // the location's path, for the not-found message
  PageKind kind = PageKind::standard;
  int maxWidth = 0;  // bottom sheets only
  StudioOutput studioOutput = StudioOutput::vector;
  std::optional<StudioItemKind> studioKind;
};

// Every location gives a match; one that no route matches is "not_found".
RouteMatch resolveRoute(const QString& location);
// The location of a route name ("help" -> "/help"); unknown names give "/404".
QString locationOfRoute(const QString& name);

}  // namespace carvolane::app
