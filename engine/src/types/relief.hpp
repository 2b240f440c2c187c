#pragma once

// The records of the relief functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane {

// The inclusive ranges the engine holds a relief definition's values to; the
// application's fields and checks take their bounds from here.
struct ReliefRange {
  double min = 0;
  double max = 0;
};
inline constexpr ReliefRange kReliefPanelSizeRange{10, 2000};
inline constexpr ReliefRange kReliefDepthRange{0.1, 50};
inline constexpr ReliefRange kReliefFeatureSizeRange{5, 500};
inline constexpr ReliefRange kReliefAngleRange{-360, 360};
inline constexpr ReliefRange kReliefStepoverRange{0.1, 10};
inline constexpr ReliefRange kReliefResolutionRange{0.1, 10};
// 0 means no separate roughing stepover.
inline constexpr ReliefRange kReliefRoughingStepoverRange{0, 50};

struct ReliefOperation {
  std::string name;
  Toolpath toolpath;
  GeneratorSettings settings;  // with its own tool
  std::string gcode;
  bool operator==(const ReliefOperation&) const = default;
};

// Heights row by row: column c of row r at r * columns + c.
struct ReliefPreview {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<double> heights;
  bool operator==(const ReliefPreview&) const = default;
};

struct ReliefReach {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<double> stockLeft;
  double maximumStockLeft = 0;
  double sampleSpacing = 0;
  double stockLeftThreshold = 0;
  Tool tool;
  bool operator==(const ReliefReach&) const = default;
};

struct ReliefRecommendation {
  double roughingStepover = 0;
  double roughingPassDepth = 0;
  double finishingStepover = 0;
  double finishingPassDepth = 0;
  double finishingAllowance = 0;
  double scallopEstimate = 0;
  bool operator==(const ReliefRecommendation&) const = default;
};

enum class ReliefControlTarget : std::int32_t { definition, parameter };
CARVOLANE_ENUM_INFO(ReliefControlTarget, 2);

struct ReliefControlChoice {
  double value = 0;
  std::string label;
  bool operator==(const ReliefControlChoice&) const = default;
};

struct ReliefControl {
  std::string key;
  std::string label;
  ReliefControlTarget target = ReliefControlTarget::definition;
  double min = 0;
  double max = 0;
  double step = 0;
  double defaultValue = 0;
  bool integer = false;
  std::optional<std::string> unit;
  std::vector<ReliefControlChoice> choices;
  bool operator==(const ReliefControl&) const = default;
};

struct ReliefTextureSchema {
  std::string texture;
  std::vector<ReliefControl> controls;
  bool operator==(const ReliefTextureSchema&) const = default;
};

}  // namespace carvolane
