#pragma once

// The glyphs of single-line ("stroke") text: open polylines in a cell that is
// one letter height tall, from the built-in polyline table or decoded Hershey
// data, with accents and ligatures composed on top. Glyph values are
// immutable and shared between all texts.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "domain/models/studio_cache_models.hpp"

namespace carvolane::app {

inline constexpr int kCncTextFontCount = 7;
inline constexpr std::array<CncTextFont, kCncTextFontCount> kCncTextFonts = {
    CncTextFont::technical, CncTextFont::wide,   CncTextFont::slanted, CncTextFont::compact,
    CncTextFont::classic,   CncTextFont::script, CncTextFont::gothic};

std::string_view name(CncTextFont font);
std::optional<CncTextFont> cncTextFontFromName(std::string_view name);
std::string_view name(CncTextAlignment alignment);
std::optional<CncTextAlignment> cncTextAlignmentFromName(std::string_view name);

// The details the sheet and the assessment show of a font.
struct CncTextFontDetails {
  static std::string_view label(CncTextFont font);
  static double recommendedMinimumHeight(CncTextFont font);
  static bool usesHersheyData(CncTextFont font);
};

namespace stroke_font {

// x from 0 (left edge) to 1 (right edge of the advance); y from 0 (cap line)
// to 1 (baseline), downwards, both in the cell.
struct GlyphPoint {
  double x = 0;
  double y = 0;
  bool operator==(const GlyphPoint&) const = default;
};
using GlyphStroke = std::vector<GlyphPoint>;

struct FontGlyph {
  std::vector<GlyphStroke> strokes;
  double advance = 0;  // cell width in letter heights
  bool operator==(const FontGlyph&) const = default;
};
using GlyphRef = std::shared_ptr<const FontGlyph>;

// Hershey rows (character code minus that of "R") of the cap line and baseline.
struct HersheyMetrics {
  double top = 0;
  double baseline = 0;
};

enum class GlyphAccent {
  acute,
  grave,
  circumflex,
  tilde,
  macron,
  breve,
  dotAbove,
  diaeresis,
  ring,
  doubleAcute,
  caron,
  cedilla,
  ogonek,
  hookAbove,
  dotBelow,
  horn,
  stroke,
  crossbar,
};

struct GlyphRecipe {
  char32_t base = 0;
  std::vector<GlyphAccent> accents;
};

// The lookup's chain: a Hershey font's own set, else the polyline table, then
// the Greek and Cyrillic capitals, the ligatures and Є. None when the font
// cannot draw the (already upper-cased) character.
GlyphRef glyphFor(CncTextFont font, char32_t character);

FontGlyph withAccents(const FontGlyph& glyph, const std::vector<GlyphAccent>& accents);
const std::vector<GlyphStroke>& accentStrokes(GlyphAccent accent);
GlyphRef ligatureGlyph(CncTextFont font, char32_t first, char32_t second);
FontGlyph styledUnicodeGlyph(const FontGlyph& glyph, CncTextFont font);
double baseAdvance(char32_t character, CncTextFont font);
double widthScale(CncTextFont font);

// The accent a combining mark stands for, if it is one of the sixteen.
std::optional<GlyphAccent> combiningAccent(char32_t mark);
// The recipe of a precomposed capital, if it has one.
const GlyphRecipe* recipeFor(char32_t character);
// Every precomposed capital with a recipe, in the table's order.
const std::vector<char32_t>& recipeKeys();

Result<FontGlyph> decodeHersheyGlyph(std::string_view text, HersheyMetrics metrics);
Result<std::unordered_map<char32_t, GlyphRef>> decodeHersheyFont(
    const std::vector<std::pair<char32_t, std::string_view>>& glyphs, HersheyMetrics metrics);
// Fails with "This font does not use Hershey glyph data." for the polyline fonts.
Result<HersheyMetrics> hersheyMetricsFor(CncTextFont font);

}  // namespace stroke_font
}  // namespace carvolane::app
