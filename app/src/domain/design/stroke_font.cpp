/*
 * Supplies the strokes and advance of a character for single-line lettering, in a cell where x
 * runs across the advance and y runs from 0 at the top to 1 at the baseline. glyphFor looks in the
 * font's own source first, either the polyline table or decoded Hershey text, then in a shared
 * Greek and Cyrillic set, and last among the few characters composed from other glyphs. Accented
 * capitals also have recipes, a base letter plus marks, whose parts are joined through glyphFor
 * and withAccents. The lookup tables are built on first use and only read afterwards.
 */
#include "domain/design/stroke_font.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "common/unicode.hpp"
#include "domain/design/hershey_glyph_data.hpp"

#include <QChar>
#include <QString>

namespace carvolane::app {

namespace {

// This and the two arrays below are indexed by the numeric value of CncTextFont, so their order
// must follow the enum. A reordered or inserted font has to be moved in all three.
constexpr std::array<std::string_view, kCncTextFontCount> kFontNames = {"technical", "wide",   "slanted", "compact",
                                                                        "classic",   "script", "gothic"};
constexpr std::array<std::string_view, kCncTextFontCount> kFontLabels = {"Technical", "Wide",   "Slanted", "Compact",
                                                                         "Classic",   "Script", "Gothic"};
// In the same font order, so script asks for 10 and gothic for 15.
constexpr std::array<double, kCncTextFontCount> kMinimumHeights = {4, 4, 5, 5, 6, 10, 15};
constexpr std::array<std::string_view, 3> kAlignmentNames = {"left", "center", "right"};

}  // namespace

std::string_view name(CncTextFont font) { return kFontNames[static_cast<std::size_t>(font)]; }

// The match is exact and takes the stored name, not the label: "wide" is found, "Wide" is not.
// Casting the index back relies on the enum counting up from 0 without gaps.
std::optional<CncTextFont> cncTextFontFromName(std::string_view text) {
  for (std::size_t i = 0; i < kFontNames.size(); ++i) {
    if (kFontNames[i] == text) return static_cast<CncTextFont>(i);
  }
  return std::nullopt;
}

std::string_view name(CncTextAlignment alignment) { return kAlignmentNames[static_cast<std::size_t>(alignment)]; }

std::optional<CncTextAlignment> cncTextAlignmentFromName(std::string_view text) {
  for (std::size_t i = 0; i < kAlignmentNames.size(); ++i) {
    if (kAlignmentNames[i] == text) return static_cast<CncTextAlignment>(i);
  }
  return std::nullopt;
}

std::string_view CncTextFontDetails::label(CncTextFont font) { return kFontLabels[static_cast<std::size_t>(font)]; }

double CncTextFontDetails::recommendedMinimumHeight(CncTextFont font) {
  return kMinimumHeights[static_cast<std::size_t>(font)];
}

// The remaining three fonts, technical, wide and slanted, share the polyline table. hersheyGlyphs
// may only be called for a font that passes this test.
bool CncTextFontDetails::usesHersheyData(CncTextFont font) {
  return font == CncTextFont::compact || font == CncTextFont::classic || font == CncTextFont::script ||
         font == CncTextFont::gothic;
}

namespace stroke_font {

namespace {

using P = GlyphPoint;
using Strokes = std::vector<GlyphStroke>;

// Each inner list is one stroke drawn without lifting, so A is an outline through its apex plus a
// separate bar. Points may leave the cell: the comma's tail reaches 1.14, below the baseline.
// There are no lower-case letters and no space here; glyphFor handles the space itself.
const std::map<char32_t, Strokes>& polylineTable() {
  static const std::map<char32_t, Strokes> table = {
      {U'A', {{P{0, 1}, {0.5, 0}, {1, 1}}, {P{0.2, 0.62}, {0.8, 0.62}}}},
      {U'B',
       {{P{0, 0}, {0, 1}},
        {P{0, 0}, {0.68, 0}, {1, 0.2}, {0.68, 0.5}, {0, 0.5}},
        {P{0, 0.5}, {0.72, 0.5}, {1, 0.72}, {0.72, 1}, {0, 1}}}},
      {U'C', {{P{1, 0.14}, {0.78, 0}, {0.22, 0}, {0, 0.2}, {0, 0.8}, {0.22, 1}, {0.78, 1}, {1, 0.86}}}},
      {U'D', {{P{0, 0}, {0, 1}}, {P{0, 0}, {0.64, 0}, {1, 0.22}, {1, 0.78}, {0.64, 1}, {0, 1}}}},
      {U'E', {{P{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {P{0, 0.5}, {0.72, 0.5}}}},
      {U'F', {{P{0, 1}, {0, 0}, {1, 0}}, {P{0, 0.5}, {0.72, 0.5}}}},
      {U'G',
       {{P{1, 0.14},
         {0.78, 0},
         {0.22, 0},
         {0, 0.2},
         {0, 0.8},
         {0.22, 1},
         {0.78, 1},
         {1, 0.84},
         {1, 0.55},
         {0.55, 0.55}}}},
      {U'H', {{P{0, 0}, {0, 1}}, {P{1, 0}, {1, 1}}, {P{0, 0.5}, {1, 0.5}}}},
      {U'I', {{P{0, 0}, {1, 0}}, {P{0.5, 0}, {0.5, 1}}, {P{0, 1}, {1, 1}}}},
      {U'J', {{P{1, 0}, {1, 0.78}, {0.78, 1}, {0.26, 1}, {0, 0.78}}, {P{0.25, 0}, {1, 0}}}},
      {U'K', {{P{0, 0}, {0, 1}}, {P{1, 0}, {0, 0.52}, {1, 1}}}},
      {U'L', {{P{0, 0}, {0, 1}, {1, 1}}}},
      {U'M', {{P{0, 1}, {0, 0}, {0.5, 0.52}, {1, 0}, {1, 1}}}},
      {U'N', {{P{0, 1}, {0, 0}, {1, 1}, {1, 0}}}},
      {U'O', {{P{0.22, 0}, {0.78, 0}, {1, 0.22}, {1, 0.78}, {0.78, 1}, {0.22, 1}, {0, 0.78}, {0, 0.22}, {0.22, 0}}}},
      {U'P', {{P{0, 1}, {0, 0}, {0.72, 0}, {1, 0.23}, {0.72, 0.5}, {0, 0.5}}}},
      {U'Q',
       {{P{0.22, 0}, {0.78, 0}, {1, 0.22}, {1, 0.78}, {0.78, 1}, {0.22, 1}, {0, 0.78}, {0, 0.22}, {0.22, 0}},
        {P{0.58, 0.6}, {1, 1}}}},
      {U'R', {{P{0, 1}, {0, 0}, {0.72, 0}, {1, 0.23}, {0.72, 0.5}, {0, 0.5}}, {P{0.52, 0.5}, {1, 1}}}},
      {U'S',
       {{P{1, 0.14},
         {0.78, 0},
         {0.22, 0},
         {0, 0.22},
         {0.22, 0.5},
         {0.78, 0.5},
         {1, 0.78},
         {0.78, 1},
         {0.22, 1},
         {0, 0.86}}}},
      {U'T', {{P{0, 0}, {1, 0}}, {P{0.5, 0}, {0.5, 1}}}},
      {U'U', {{P{0, 0}, {0, 0.78}, {0.22, 1}, {0.78, 1}, {1, 0.78}, {1, 0}}}},
      {U'V', {{P{0, 0}, {0.5, 1}, {1, 0}}}},
      {U'W', {{P{0, 0}, {0.22, 1}, {0.5, 0.52}, {0.78, 1}, {1, 0}}}},
      {U'X', {{P{0, 0}, {1, 1}}, {P{1, 0}, {0, 1}}}},
      {U'Y', {{P{0, 0}, {0.5, 0.5}, {1, 0}}, {P{0.5, 0.5}, {0.5, 1}}}},
      {U'Z', {{P{0, 0}, {1, 0}, {0, 1}, {1, 1}}}},
      {U'0',
       {{P{0.2, 0}, {0.8, 0}, {1, 0.2}, {1, 0.8}, {0.8, 1}, {0.2, 1}, {0, 0.8}, {0, 0.2}, {0.2, 0}},
        {P{0.18, 0.86}, {0.82, 0.14}}}},
      {U'1', {{P{0.25, 0.2}, {0.5, 0}, {0.5, 1}}, {P{0.2, 1}, {0.8, 1}}}},
      {U'2', {{P{0, 0.2}, {0.2, 0}, {0.8, 0}, {1, 0.22}, {1, 0.45}, {0, 1}, {1, 1}}}},
      {U'3', {{P{0, 0.16}, {0.22, 0}, {0.78, 0}, {1, 0.23}, {0.72, 0.5}, {1, 0.76}, {0.78, 1}, {0.22, 1}, {0, 0.84}}}},
      {U'4', {{P{0.78, 1}, {0.78, 0}}, {P{0.78, 0.62}, {0, 0.62}, {0.58, 0}}}},
      {U'5', {{P{1, 0}, {0.12, 0}, {0, 0.5}, {0.72, 0.5}, {1, 0.72}, {0.78, 1}, {0.22, 1}, {0, 0.84}}}},
      {U'6',
       {{P{1, 0.16},
         {0.78, 0},
         {0.22, 0},
         {0, 0.25},
         {0, 0.78},
         {0.22, 1},
         {0.78, 1},
         {1, 0.75},
         {0.78, 0.5},
         {0, 0.5}}}},
      {U'7', {{P{0, 0}, {1, 0}, {0.32, 1}}}},
      {U'8',
       {{P{0.22, 0.5},
         {0, 0.25},
         {0.22, 0},
         {0.78, 0},
         {1, 0.25},
         {0.78, 0.5},
         {0.22, 0.5},
         {0, 0.75},
         {0.22, 1},
         {0.78, 1},
         {1, 0.75},
         {0.78, 0.5}}}},
      {U'9',
       {{P{1, 0.5},
         {0.22, 0.5},
         {0, 0.25},
         {0.22, 0},
         {0.78, 0},
         {1, 0.22},
         {1, 0.75},
         {0.78, 1},
         {0.22, 1},
         {0, 0.84}}}},
      {U'-', {{P{0.12, 0.5}, {0.88, 0.5}}}},
      {U'_', {{P{0, 1}, {1, 1}}}},
      {U'.', {{P{0.45, 0.92}, {0.55, 1}}}},
      {U',', {{P{0.5, 0.92}, {0.38, 1.14}}}},
      {U':', {{P{0.45, 0.3}, {0.55, 0.38}}, {P{0.45, 0.82}, {0.55, 0.9}}}},
      {U';', {{P{0.45, 0.3}, {0.55, 0.38}}, {P{0.5, 0.82}, {0.38, 1.14}}}},
      {U'/', {{P{0, 1}, {1, 0}}}},
      {U'+', {{P{0.5, 0.18}, {0.5, 0.82}}, {P{0.18, 0.5}, {0.82, 0.5}}}},
      {U'&',
       {{P{0.82, 0.14}, {0.62, 0}, {0.24, 0}, {0.08, 0.22}, {0.22, 0.46}, {0.8, 1}},
        {P{1, 0.58}, {0.6, 0.98}, {0.2, 0.98}, {0, 0.78}, {0.2, 0.52}, {0.54, 0.52}}}},
      {U'!', {{P{0.5, 0}, {0.5, 0.7}}, {P{0.45, 0.94}, {0.55, 1}}}},
      {U'?',
       {{P{0, 0.2}, {0.22, 0}, {0.78, 0}, {1, 0.22}, {1, 0.42}, {0.5, 0.66}, {0.5, 0.76}}, {P{0.45, 0.94}, {0.55, 1}}}},
  };
  return table;
}

// Row n holds the strokes of the GlyphAccent with value n, so the rows must follow the enum. They
// share the letter's cell: marks above it have negative y, marks below it have y over 1, and the
// last two rows cross the letter itself.
const std::array<std::vector<GlyphStroke>, 18>& accentTable() {
  static const std::array<std::vector<GlyphStroke>, 18> table = {{
      {{P{0.48, -0.14}, {0.74, -0.38}}},
      {{P{0.52, -0.14}, {0.26, -0.38}}},
      {{P{0.2, -0.22}, {0.5, -0.44}, {0.8, -0.22}}},
      {{P{0.16, -0.3}, {0.34, -0.4}, {0.66, -0.2}, {0.84, -0.3}}},
      {{P{0.18, -0.32}, {0.82, -0.32}}},
      {{P{0.18, -0.38}, {0.34, -0.22}, {0.66, -0.22}, {0.82, -0.38}}},
      {{P{0.46, -0.32}, {0.54, -0.4}}},
      {{P{0.24, -0.32}, {0.32, -0.4}}, {P{0.68, -0.32}, {0.76, -0.4}}},
      {{P{0.4, -0.32}, {0.5, -0.43}, {0.6, -0.32}, {0.5, -0.22}, {0.4, -0.32}}},
      {{P{0.32, -0.14}, {0.5, -0.38}}, {P{0.62, -0.14}, {0.8, -0.38}}},
      {{P{0.2, -0.42}, {0.5, -0.2}, {0.8, -0.42}}},
      {{P{0.5, 1.02}, {0.4, 1.16}, {0.5, 1.24}, {0.62, 1.16}}},
      {{P{0.6, 1.02}, {0.46, 1.16}, {0.5, 1.28}, {0.64, 1.2}}},
      {{P{0.46, -0.18}, {0.62, -0.32}, {0.72, -0.24}, {0.6, -0.14}}},
      {{P{0.46, 1.16}, {0.54, 1.24}}},
      {{P{0.78, 0.04}, {0.96, -0.08}, {1.02, 0.08}}},
      {{P{0.04, 0.82}, {0.96, 0.18}}},
      {{P{0.02, 0.53}, {0.68, 0.53}}},
  }};
  return table;
}

// The table's keys in its order; each key's base follows from its canonical
// decomposition unless listed in kBaseOverrides.
constexpr std::u32string_view kRecipeOrder =
    U"ÀÁÂÃÄÅĀĂĄǍÇĆĈĊČĎÐĐÈÉÊËĒĔĖĘĚĜĞĠĢĤĦÌÍÎÏĨĪĬĮİǏĴĶĹĻĽŁÑŃŅŇÒÓÔÕÖØŌŎŐǑŔŖŘŚŜŞŠȘŢŤŦȚÙÚÛÜŨŪŬŮŰŲǓŴÝŶŸŹŻŽÞ"
    U"ΆΈΉΊΌΎΏΪΫЁІЇҐЎЃЌ";

// One mark and the letters that carry it; the view refers to a string literal, so nothing needs to
// own the text.
struct AccentGroup {
  GlyphAccent accent;
  std::u32string_view keys;
};

// Every letter here must also be in kRecipeOrder, or recipeTable throws when it looks the key up.
// A letter in two groups would get both marks, in group order. Þ, І and Ґ are in no group, so
// their recipes are the bare base letter.
const AccentGroup kAccentGroups[] = {
    {GlyphAccent::acute, U"ÁĆÉÍĹŃÓŔŚÚÝŹΆΈΉΊΌΎΏЃЌ"},
    {GlyphAccent::grave, U"ÀÈÌÒÙ"},
    {GlyphAccent::circumflex, U"ÂĈÊĜĤÎĴÔŜÛŴŶ"},
    {GlyphAccent::tilde, U"ÃĨÑÕŨ"},
    {GlyphAccent::macron, U"ĀĒĪŌŪ"},
    {GlyphAccent::breve, U"ĂĔĞĬŎŬЎ"},
    {GlyphAccent::dotAbove, U"ĊĖĠİŻ"},
    {GlyphAccent::diaeresis, U"ÄËÏÖÜŸΪΫЁЇ"},
    {GlyphAccent::ring, U"ÅŮ"},
    {GlyphAccent::doubleAcute, U"ŐŰ"},
    {GlyphAccent::caron, U"ǍČĎĚǏĽŇǑŘŠŤǓŽ"},
    {GlyphAccent::cedilla, U"ÇĢĶĻŅŖŞŢȘȚ"},
    {GlyphAccent::ogonek, U"ĄĘĮŲ"},
    {GlyphAccent::stroke, U"ŁØ"},
    {GlyphAccent::crossbar, U"ÐĐĦŦ"},
};

const std::pair<char32_t, char32_t> kBaseOverrides[] = {
    {U'Ł', U'L'}, {U'Ø', U'O'}, {U'Ð', U'D'}, {U'Đ', U'D'}, {U'Ħ', U'H'},
    {U'Ŧ', U'T'}, {U'Þ', U'P'}, {U'І', U'I'}, {U'Ї', U'I'}, {U'Ґ', U'Г'},
};

// The first unit of the decomposition is the letter and the rest are marks, so É, which is E
// followed by a combining acute, gives E. The invariant covers a key that does not decompose, and
// a base that needs two UTF-16 units, where the first unit alone would be no character.
char32_t baseOf(char32_t key) {
  for (const auto& [k, base] : kBaseOverrides) {
    if (k == key) return base;
  }
  const QString decomposition = QChar::decomposition(key);
  CARVOLANE_INVARIANT(!decomposition.isEmpty() && !decomposition.at(0).isSurrogate());
  return decomposition.at(0).unicode();
}

// Two passes: the first gives every key its base, the second adds the marks. The order matters
// because at() throws for a missing key, which exposes a letter listed in a group but not in
// kRecipeOrder.
const std::unordered_map<char32_t, GlyphRecipe>& recipeTable() {
  static const std::unordered_map<char32_t, GlyphRecipe> table = [] {
    std::unordered_map<char32_t, GlyphRecipe> t;
    for (char32_t key : kRecipeOrder) t[key] = GlyphRecipe{baseOf(key), {}};
    for (const AccentGroup& group : kAccentGroups) {
      for (char32_t key : group.keys) t.at(key).accents.push_back(group.accent);
    }
    return t;
  }();
  return table;
}

// Reads only the first code point of the key and ignores anything after it.
char32_t scalarOf(const char* utf8) {
  std::size_t pos = 0;
  return unicode::next_scalar(utf8, pos);
}

// The array's length is deduced as N, so the same code serves tables of different sizes and the
// reserve is exact.
template <std::size_t N>
std::vector<std::pair<char32_t, std::string_view>> entries(const hershey::GlyphText (&set)[N]) {
  std::vector<std::pair<char32_t, std::string_view>> out;
  out.reserve(N);
  for (const auto& g : set) out.emplace_back(scalarOf(g.key), g.text);
  return out;
}

using GlyphMap = std::unordered_map<char32_t, GlyphRef>;

// The built-in data always decodes; a failure here is a broken table.
GlyphMap decodedOrDie(const std::vector<std::pair<char32_t, std::string_view>>& set, HersheyMetrics metrics) {
  auto decoded = decodeHersheyFont(set, metrics);
  if (!decoded.ok()) throw InvariantError(decoded.error());
  return std::move(*decoded);
}

// The first call for any of the four fonts decodes all four sets. The index is the distance from
// compact, so compact is 0 and gothic is 3; this needs the four enum values to be consecutive in
// the order filled here, and another font would index outside the array.
const GlyphMap& hersheyGlyphs(CncTextFont font) {
  static const std::array<GlyphMap, 4> sets = [] {
    std::array<GlyphMap, 4> s;
    s[0] = decodedOrDie(entries(hershey::kCompact), *hersheyMetricsFor(CncTextFont::compact));
    s[1] = decodedOrDie(entries(hershey::kClassic), *hersheyMetricsFor(CncTextFont::classic));
    s[2] = decodedOrDie(entries(hershey::kScript), *hersheyMetricsFor(CncTextFont::script));
    s[3] = decodedOrDie(entries(hershey::kGothic), *hersheyMetricsFor(CncTextFont::gothic));
    return s;
  }();
  return sets[static_cast<std::size_t>(font) - static_cast<std::size_t>(CncTextFont::compact)];
}

// Greek goes in first and emplace does not replace an existing key, so where both sets hold a
// character the Greek glyph stays.
const GlyphMap& unicodeGlyphs() {
  static const GlyphMap map = [] {
    GlyphMap m = decodedOrDie(entries(hershey::kGreek), HersheyMetrics{-12, 11});
    for (auto& [k, g] : decodedOrDie(entries(hershey::kCyrillic), HersheyMetrics{-12, 11})) m.emplace(k, g);
    return m;
  }();
  return map;
}

// The glyph is const behind the pointer, so a table and several callers can hold the same one
// without one changing it for the others.
GlyphRef share(FontGlyph glyph) { return std::make_shared<const FontGlyph>(std::move(glyph)); }

}  // namespace

double widthScale(CncTextFont font) { return font == CncTextFont::wide ? 1.22 : 1.0; }

// Gives the advance for the polyline fonts, whose tables store shapes only. W is 0.96, or 0.96 *
// 1.22 = 1.1712 in wide; characters not named here get 0.72.
double baseAdvance(char32_t c, CncTextFont font) {
  double advance = 0.72;
  if (c == U' ') {
    advance = 0.45;
  } else if (c == U'I' || c == U'1' || c == U'!' || c == U'.' || c == U',' || c == U':' || c == U';') {
    advance = 0.35;
  } else if (c == U'M' || c == U'W') {
    advance = 0.96;
  }
  return advance * widthScale(font);
}

const std::vector<GlyphStroke>& accentStrokes(GlyphAccent accent) {
  return accentTable()[static_cast<std::size_t>(accent)];
}

// Works on a copy, so a shared glyph is not altered. The advance stays the same, so an accented
// letter takes the same space as its base, and an empty list gives a plain copy.
FontGlyph withAccents(const FontGlyph& glyph, const std::vector<GlyphAccent>& accents) {
  FontGlyph out = glyph;
  for (GlyphAccent accent : accents) {
    const auto& strokes = accentStrokes(accent);
    out.strokes.insert(out.strokes.end(), strokes.begin(), strokes.end());
  }
  return out;
}

// Scaling the advance is enough: x is a share of the advance, so the strokes widen with it and the
// points need no change.
FontGlyph styledUnicodeGlyph(const FontGlyph& glyph, CncTextFont font) {
  if (font != CncTextFont::wide) return glyph;
  FontGlyph out = glyph;
  out.advance *= widthScale(font);
  return out;
}

// Sets two glyphs side by side, overlapping by a quarter of the narrower advance, and rescales x
// to the joint advance. For Æ in technical both advances are 0.72, so d is 1.44 - 0.18 = 1.26; the
// A fills x from 0 to 0.571 and the E from 0.429 to 1. If either part is missing there is no
// ligature.
GlyphRef ligatureGlyph(CncTextFont font, char32_t first, char32_t second) {
  const GlyphRef left = glyphFor(font, first);
  const GlyphRef right = glyphFor(font, second);
  if (!left || !right) return nullptr;
  const double a = left->advance;
  const double b = right->advance;
  const double c = std::min(a, b);
  const double d = a + b - 0.25 * c;
  FontGlyph out;
  out.advance = d;
  for (const auto& stroke : left->strokes) {
    GlyphStroke s;
    // Multiplying by a turns the share of the old advance into a length, and dividing by d turns
    // it into a share of the new one.
    for (const P& p : stroke) s.push_back({p.x * a / d, p.y});
    out.strokes.push_back(std::move(s));
  }
  for (const auto& stroke : right->strokes) {
    GlyphStroke s;
    // The right glyph starts at a - 0.25 * c, so its right edge lands at d, which is x = 1.
    for (const P& p : stroke) s.push_back({(a - 0.25 * c + p.x * b) / d, p.y});
    out.strokes.push_back(std::move(s));
  }
  return share(std::move(out));
}

// Returns null when no source has the character. A Hershey font that lacks one goes on to the
// shared set and never borrows from the polyline table. Accented letters are not composed here, so
// for those it does not find, a caller needs recipeFor. Composed characters ask for plain
// capitals, which keeps the recursion one level deep.
GlyphRef glyphFor(CncTextFont font, char32_t c) {
  if (CncTextFontDetails::usesHersheyData(font)) {
    const GlyphMap& set = hersheyGlyphs(font);
    if (auto it = set.find(c); it != set.end()) return it->second;
  } else if (c == U' ') {
    // A space has no strokes, only an advance: 0.45, or 0.549 in wide. The Hershey fonts do not
    // reach this branch and take theirs from the glyph data.
    return share(FontGlyph{{}, baseAdvance(c, font)});
  } else if (auto it = polylineTable().find(c); it != polylineTable().end()) {
    return share(FontGlyph{it->second, baseAdvance(c, font)});
  }
  if (auto it = unicodeGlyphs().find(c); it != unicodeGlyphs().end()) {
    // The stored glyph is handed out as it is, except for wide, which needs its own copy with a
    // larger advance.
    if (font != CncTextFont::wide) return it->second;
    return share(styledUnicodeGlyph(*it->second, font));
  }
  if (c == U'Æ') return ligatureGlyph(font, U'A', U'E');
  if (c == U'Œ') return ligatureGlyph(font, U'O', U'E');
  if (c == U'ẞ') return ligatureGlyph(font, U'S', U'S');
  // Drawn as C with the crossbar mark through its middle, when neither the font nor the shared set
  // has it.
  if (c == U'Є') {
    const GlyphRef base = glyphFor(font, U'C');
    if (!base) return nullptr;
    return share(withAccents(*base, {GlyphAccent::crossbar}));
  }
  return nullptr;
}

// Maps a combining mark from decomposed text to its strokes' identifier. The stroke and crossbar
// accents have no mark here and come only from recipes and Є, while hookAbove, dotBelow and horn
// come only from here.
std::optional<GlyphAccent> combiningAccent(char32_t mark) {
  switch (mark) {
    case 0x0300: return GlyphAccent::grave;
    case 0x0301: return GlyphAccent::acute;
    case 0x0302: return GlyphAccent::circumflex;
    case 0x0303: return GlyphAccent::tilde;
    case 0x0304: return GlyphAccent::macron;
    case 0x0306: return GlyphAccent::breve;
    case 0x0307: return GlyphAccent::dotAbove;
    case 0x0308: return GlyphAccent::diaeresis;
    case 0x030A: return GlyphAccent::ring;
    case 0x030B: return GlyphAccent::doubleAcute;
    case 0x030C: return GlyphAccent::caron;
    case 0x0327: return GlyphAccent::cedilla;
    case 0x0328: return GlyphAccent::ogonek;
    case 0x0309: return GlyphAccent::hookAbove;
    case 0x0323: return GlyphAccent::dotBelow;
    case 0x031B: return GlyphAccent::horn;
    default: return std::nullopt;
  }
}

// Gives null for a character without a recipe, including plain letters. The pointer refers to the
// static table and remains valid after the call.
const GlyphRecipe* recipeFor(char32_t c) {
  const auto& table = recipeTable();
  const auto it = table.find(c);
  return it == table.end() ? nullptr : &it->second;
}

// Copied from the string because the recipe table is unordered and could not give the keys back in
// a fixed order.
const std::vector<char32_t>& recipeKeys() {
  static const std::vector<char32_t> keys(kRecipeOrder.begin(), kRecipeOrder.end());
  return keys;
}

Result<FontGlyph> decodeHersheyGlyph(std::string_view text, HersheyMetrics metrics) {
  if (text.size() < 5) return fail("Invalid Hershey glyph data.");
  // The casts keep bytes above 127 from turning negative where char is signed.
  const int left = static_cast<unsigned char>(text[3]);
  const int right = static_cast<unsigned char>(text[4]);
  const int width = right - left;
  // Width divides every column below, so zero has to be refused; a negative one would mirror the
  // glyph.
  if (width <= 0) return fail("Invalid Hershey glyph width.");
  const double span = metrics.baseline - metrics.top;
  FontGlyph glyph;
  GlyphStroke current;
  // Stepping in pairs with i + 1 in range means a single leftover byte at the end is ignored.
  for (std::size_t i = 5; i + 1 < text.size(); i += 2) {
    const char column = text[i];
    const char row = text[i + 1];
    // A space followed by R lifts the pen and ends the current stroke. Two in a row add no empty
    // stroke, and the clear puts the moved-from vector back into a known empty state.
    if (column == ' ' && row == 'R') {
      if (!current.empty()) glyph.strokes.push_back(std::move(current));
      current.clear();
      continue;
    }
    // The column and the left bound carry the same letter offset, which cancels in the
    // subtraction; the row has no such partner, so the value of R is taken off explicitly.
    current.push_back({static_cast<double>(static_cast<unsigned char>(column) - left) / width,
                       (static_cast<unsigned char>(row) - static_cast<int>('R') - metrics.top) / span});
  }
  // The last stroke has no lift after it and must be stored here. A text of just five bytes gives
  // a glyph with an advance and no strokes.
  if (!current.empty()) glyph.strokes.push_back(std::move(current));
  glyph.advance = width / span;
  return glyph;
}

// All or nothing: the first glyph that fails to decode ends the work with its error. If a key
// appears twice, the later glyph replaces the earlier one.
Result<std::unordered_map<char32_t, GlyphRef>> decodeHersheyFont(
    const std::vector<std::pair<char32_t, std::string_view>>& glyphs, HersheyMetrics metrics) {
  std::unordered_map<char32_t, GlyphRef> out;
  for (const auto& [key, text] : glyphs) {
    auto glyph = decodeHersheyGlyph(text, metrics);
    if (!glyph.ok()) return glyph.failure();
    out[key] = share(std::move(*glyph));
  }
  return out;
}

// The fonts accepted here must stay in step with usesHersheyData, because hersheyGlyphs reads the
// result without checking for a failure.
Result<HersheyMetrics> hersheyMetricsFor(CncTextFont font) {
  switch (font) {
    case CncTextFont::compact: return HersheyMetrics{-5, 5};
    case CncTextFont::classic: return HersheyMetrics{-12, 11};
    case CncTextFont::script:
    case CncTextFont::gothic: return HersheyMetrics{-12, 9};
    default: return fail("This font does not use Hershey glyph data.");
  }
}

}  // namespace stroke_font
}  // namespace carvolane::app
