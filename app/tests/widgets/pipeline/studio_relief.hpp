#pragma once

// A scallop relief handed from the studio to the dashboard, as the studio
// hands it over: the design, its outline as SVG and the source hint.

#include <cstdio>
#include <optional>
#include <string>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document/relief_support.hpp"

namespace carvolane::app::testing {

inline std::string plainNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The studio's scallop definition for a w x h mm panel.
inline std::string scallopDesign(double w, double h, double depth, double scale, double border) {
  return R"({"version":1,"pattern":"scallop","width":)" + plainNumber(w) + R"(,"height":)" + plainNumber(h) +
         R"(,"depth":)" + plainNumber(depth) + R"(,"scale":)" + plainNumber(scale) +
         R"(,"distortion":0.65,"direction":0,"seed":1,"border":)" + plainNumber(border) + R"(,"parameters":{}})";
}

// Starts the hand-over of `design` on a w x h mm panel; `loaded` holds the
// import's result once it ends.
inline void handOverStudioRelief(DashboardCoordinator& coordinator, const std::string& design, double w, double h,
                                 std::optional<DesignImportResult>& loaded) {
  const std::string svg = "<svg width='" + plainNumber(w) + "mm' height='" + plainNumber(h) + "mm'><rect width='" +
                          plainNumber(w) + "' height='" + plainNumber(h) + "'/></svg>";
  coordinator.loadGeneratedDesign("relief.svg", svg, reliefHint(design), "studio", std::nullopt, w, h)
      .then([&loaded](DesignImportResult r) { loaded = r; });
}

}  // namespace carvolane::app::testing
