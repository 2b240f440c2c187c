#pragma once

// Short texts for tool dimensions: millimetres with the matching inch
// fraction, lengths, radii and angles. Non-finite values give fixed texts.

#include <optional>
#include <string>

namespace carvolane::app {

class ToolDimensionFormatter {
 public:
  static std::string formatMm(double mm);          // "3.18 mm", "4.0 mm"
  static std::string formatLength(double mm);      // "19.1 mm"
  static std::string formatDiameter(double mm);    // "Ø6.35 mm (1/4\")"
  static std::string formatShank(double mm);       // "6.0 mm"
  static std::string formatRadius(double mm);      // "R0.25 mm"
  static std::string formatAngle(double degrees);  // "90°", "5.2°"
  // The inch fraction within 0.005 mm ("1/4\""), or nothing.
  static std::optional<std::string> imperialFraction(double mm);
};

}  // namespace carvolane::app
