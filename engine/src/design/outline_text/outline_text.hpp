#pragma once

// Outline text: lines of text in a TrueType or OpenType font turned into an
// SVG document of filled glyph outlines, sized in millimetres.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace carvolane {

// ---- Limits ----
inline constexpr std::size_t kOutlineFontMaxBytes = 33'554'432;
inline constexpr std::size_t kOutlineTextMaxCharacters = 120;
inline constexpr std::size_t kOutlineTextMaxLines = 8;
inline constexpr std::size_t kOutlineTextMaxGlyphs = 4'096;
inline constexpr std::size_t kOutlineSvgMaxBytes = 8'388'608;

// Receives one glyph outline in font units and writes it as SVG path data in
// millimetres, flipping y; every point (control points too) widens the box.
struct SvgPathPen {
  std::string out;
  double scale = 1.0;  // millimetres per font unit
  double dx = 0.0;     // font units
  double dy = 0.0;     // font units
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();

 private:
  void point(float x, float y);
};

// One text line: its path elements and its box in line coordinates
// (baseline at y = 0, y downward), and its translation in the document.
struct TextLine {
  std::string paths;
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();
  double shiftX = 0.0;
  double shiftY = 0.0;
};

// The SVG document of `text` set in the font (face 0 of `font`), or the
// sentence saying which input to change. Lines break at CR LF and LF.
Result<std::string> outline_text_svg(const std::vector<std::uint8_t>& font, std::string_view text, double letterHeight,
                                     double letterSpacing, double lineSpacing, std::optional<double> maxWidth,
                                     std::string_view alignment);

}  // namespace carvolane
