#pragma once

// Usage events of the first-run funnel. Nothing leaves the machine: each
// event is one console line, and a broken log can never disturb the caller.

#include <string_view>

namespace carvolane::app {

class FunnelAnalytics {
 public:
  static void simulationGenerated();
  static void svgImported();
  static void gcodeExported();
  static void storeListingOpened();
  static void reviewPromptTriggered();

  static constexpr std::string_view kSimulationGenerated = "toolpath_simulation_generated";
  static constexpr std::string_view kSvgImported = "first_svg_import";
  static constexpr std::string_view kGcodeExported = "valid_gcode_exported";
  static constexpr std::string_view kStoreListingOpened = "store_listing_opened";
  static constexpr std::string_view kReviewPromptTriggered = "review_prompt_triggered";

 private:
  static void log(std::string_view event);
};

}  // namespace carvolane::app
