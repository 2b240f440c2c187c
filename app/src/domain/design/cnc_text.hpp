#pragma once

// Single-line text as a millimetre SVG of open centre-line paths: its input
// rules, its layout in lines with alignment and an optional fit to a width,
// the drawing, a machinability report and the file name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"
#include "domain/design/stroke_font.hpp"

namespace carvolane::app {

// One drawable character of a line.
struct TextToken {
  char32_t key = 0;                               // the glyph looked up
  std::vector<stroke_font::GlyphAccent> accents;  // added to that glyph
  std::u32string source;                          // what was typed, for messages
  bool operator==(const TextToken&) const = default;
};

struct TextLayout {
  std::vector<std::vector<TextToken>> lines;
  std::vector<double> lineWidths;
  double width = 0;
  double minY = 0;  // drawn extent below the first cap line
  double maxY = 0;
  double margin = 0;
  double letterHeight = 0;
  double letterSpacing = 0;
  double lineSpacing = 0;

  double svgWidth() const { return width + 2 * margin; }
  double svgHeight() const { return maxY - minY + 2 * margin; }
};

struct CncTextAssessment {
  int strokeCount = 0;
  int segmentCount = 0;
  double minimumDetail = 0;  // mm; 0 without segments
  std::vector<std::string> notes;
  bool operator==(const CncTextAssessment&) const = default;
};

inline constexpr std::size_t kCncTextMaxLength = 120;  // UTF-16 units
inline constexpr std::size_t kCncTextMaxLines = 8;

struct CncTextSpec {
  std::string text;  // UTF-8, as typed
  CncTextFont font = CncTextFont::technical;
  CncTextAlignment alignment = CncTextAlignment::center;
  double letterHeight = 20;
  double letterSpacing = 2;
  double lineSpacing = 8;
  std::optional<double> maximumWidth;

  // The sentence of the first rule the text breaks.
  Status validate() const;
  // The simple one-to-one upper-case mapping of every scalar (ß stays).
  std::u32string normalizedText() const;
  std::vector<TextToken> tokensForLine(std::u32string_view line) const;
  TextLayout layoutFor(double scale) const;
  TextLayout layout() const { return layoutFor(fitScale()); }
  double lineWidth(const std::vector<TextToken>& tokens, double height, double spacing) const;

  // The size getters and filename do not validate; validate first.
  double fitScale() const;
  bool isFitted() const;
  double effectiveLetterHeight() const { return letterHeight * fitScale(); }
  double svgWidth() const { return layout().svgWidth(); }
  double svgHeight() const { return layout().svgHeight(); }

  Result<std::string> toSvg() const;
  Result<CncTextAssessment> assess() const;
  std::string filename() const;
  nlohmann::ordered_json toJson() const;

  bool operator==(const CncTextSpec&) const = default;
  std::size_t hash() const;
};

// The file name's slug of `text`: kept letters and digits, others as "u" and
// their hexadecimal code above 127, "-" below; at most 32, "text" when empty.
std::string designTextSlug(std::u32string_view text, bool keepLowerCase);

// The scalars of UTF-8 text, malformed bytes read as U+FFFD.
std::u32string utf32Of(std::string_view utf8);
std::string utf8Of(std::u32string_view text);

}  // namespace carvolane::app
