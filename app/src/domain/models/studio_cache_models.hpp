#pragma once

// The text and sketch sheets' last states, as the studio cache keeps them
// between runs. Readers are lenient: a missing member takes its default, an
// unknown font, alignment or mode name the first of its kind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

enum class CncTextFont { technical, wide, slanted, compact, classic, script, gothic };
enum class CncTextAlignment { left, center, right };
enum class CncTextMode { stroke, outline };

struct SketchPoint {
  double x = 0;
  double y = 0;
  bool operator==(const SketchPoint&) const = default;
};

struct SketchStudioState {
  std::vector<std::vector<SketchPoint>> strokes;
  double width = 120;
  double height = 120;
  double simplification = 0.35;

  static Result<SketchStudioState> fromJson(const json::Value& value);
  json::Json toJson() const;
  bool operator==(const SketchStudioState&) const = default;
};

struct TextStudioState {
  std::string text = "CARVOLANE";
  CncTextFont font = CncTextFont::technical;
  CncTextAlignment alignment = CncTextAlignment::center;
  CncTextMode mode = CncTextMode::stroke;
  double letterHeight = 20;
  double tracking = 2;
  double lineSpacing = 8;
  bool fitToWidth = false;
  double maxWidth = 150;
  std::string outlineFontName = "Noto Sans";
  // The loaded outline font file; never stored, compared by identity.
  std::shared_ptr<const std::vector<std::uint8_t>> outlineFontData;

  static Result<TextStudioState> fromJson(const json::Value& value);
  json::Json toJson() const;
  bool operator==(const TextStudioState&) const = default;
};

}  // namespace carvolane::app
