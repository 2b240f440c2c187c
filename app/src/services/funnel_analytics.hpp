#pragma once

// Usage events of the first-run funnel. Nothing leaves the machine: each
// event is one console line, and a broken log can never disturb the caller.

#include <string_view>

namespace carvolane::app {

class FunnelAnalytics {
 public:
  static void simulationGenerated();
  static void svgImported();

  static constexpr std::string_view kSimulationGenerated = "toolpath_simulation_generated";
  static constexpr std::string_view kSvgImported = "first_svg_import";

 private:
  static void log(std::string_view event);
};

}  // namespace carvolane::app
