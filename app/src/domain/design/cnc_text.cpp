/*
 * Lays out typed text as open strokes in millimetres, then draws it, measures its detail and names
 * its file. Text is upper-cased, split into lines and turned into tokens, each a glyph key with
 * its accents. fitScale() lays the text out once at full size to find the factor that layout()
 * then applies. toSvg() and assess() call validate() first, because they use glyphs without a null
 * check; both work from the fitted layout, so the report describes the sizes that are drawn.
 */
#include "domain/design/cnc_text.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/number_text.hpp"
#include "common/unicode.hpp"

#include <QChar>

namespace carvolane::app {

namespace {

using stroke_font::FontGlyph;
using stroke_font::GlyphRef;

std::string _number(double v) { return text::generator_number(v); }

constexpr double kSlant = 0.16;

// Extra width a slanted glyph needs because its top leans right: 3.2 mm at a height of 20 mm, and
// 0 for the other fonts.
double slantAllowance(CncTextFont font, double height) { return font == CncTextFont::slanted ? kSlant * height : 0; }

// The glyph a token draws; null only for tokens validate() refuses.
GlyphRef glyphOf(CncTextFont font, const TextToken& token) {
  GlyphRef glyph = stroke_font::glyphFor(font, token.key);
  // A glyph without accents is shared as it is; one with accents is built anew on each call.
  if (!glyph || token.accents.empty()) return glyph;
  return std::make_shared<const FontGlyph>(stroke_font::withAccents(*glyph, token.accents));
}

// Gives one line more than there are newlines, so empty text is one empty line and a final newline
// adds an empty last line, which validate() refuses. A carriage return just before a newline is
// dropped, so "A\r\nB" gives "A" and "B".
std::vector<std::u32string> splitLines(const std::u32string& text) {
  std::vector<std::u32string> lines;
  std::u32string current;
  for (char32_t c : text) {
    if (c == U'\n') {
      if (!current.empty() && current.back() == U'\r') current.pop_back();
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

// The finite test comes with the comparison because infinity would pass the comparison alone.
Status positive(double value, const char* label) {
  if (std::isfinite(value) && value > 0) return ok_status();
  return fail(std::string(label) + " must be greater than zero.");
}

Status nonNegative(double value, const char* label) {
  if (std::isfinite(value) && value >= 0) return ok_status();
  return fail(std::string(label) + " must be zero or greater.");
}

}  // namespace

std::u32string utf32Of(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  // The loop has no step of its own: next_scalar moves pos past the bytes it read.
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(unicode::next_scalar(utf8, pos));
  return out;
}

std::string utf8Of(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) unicode::append_utf8(out, c);
  return out;
}

std::u32string CncTextSpec::normalizedText() const {
  std::u32string out = utf32Of(text);
  // Each scalar is replaced in place, so the count of scalars and the line breaks stay as typed.
  for (char32_t& c : out) c = QChar::toUpper(c);
  return out;
}

std::vector<TextToken> CncTextSpec::tokensForLine(std::u32string_view line) const {
  std::vector<TextToken> tokens;
  for (char32_t c : line) {
    // A combining accent joins the character before it: E followed by U+0301 becomes one token
    // with key E, one accent and both scalars as its source. At the start of a line or after a
    // space there is no letter to carry it, so it becomes a token of its own and its key is looked
    // up like any other.
    if (const auto accent = stroke_font::combiningAccent(c)) {
      if (!tokens.empty() && tokens.back().key != U' ') {
        tokens.back().source.push_back(c);
        tokens.back().accents.push_back(*accent);
        continue;
      }
      tokens.push_back(TextToken{c, {}, std::u32string(1, c)});
      continue;
    }
    // A character with a recipe is drawn as its base glyph plus accents, yet source keeps the
    // typed form for the message in validate().
    if (const auto* recipe = stroke_font::recipeFor(c)) {
      tokens.push_back(TextToken{recipe->base, recipe->accents, std::u32string(1, c)});
    } else {
      tokens.push_back(TextToken{c, {}, std::u32string(1, c)});
    }
  }
  return tokens;
}

// Spacing goes between tokens and not after the last. Two glyphs with advance 0.5 at height 20 and
// spacing 2 measure 10 + 10 + 2 = 22; in the slanted font each adds 3.2, giving 28.4. toSvg()
// moves its pen by the same amounts, so a change here must be made there as well or alignment
// drifts.
double CncTextSpec::lineWidth(const std::vector<TextToken>& tokens, double height, double spacing) const {
  if (tokens.empty()) return 0;
  double width = 0;
  for (const TextToken& token : tokens) {
    const GlyphRef glyph = glyphOf(font, token);
    width += (glyph ? glyph->advance : 0) * height + slantAllowance(font, height);
  }
  return width + static_cast<double>(tokens.size() - 1) * spacing;
}

TextLayout CncTextSpec::layoutFor(double scale) const {
  TextLayout layout;
  const double h = letterHeight * scale;
  const double t = letterSpacing * scale;
  const double g = lineSpacing * scale;
  // The extent starts as one full letter height and grows only where strokes leave it, so an
  // accent above the first line makes minY negative.
  layout.minY = 0;
  layout.maxY = h;
  const auto lines = splitLines(normalizedText());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto tokens = tokensForLine(lines[i]);
    const double w = lineWidth(tokens, h, t);
    layout.lineWidths.push_back(w);
    layout.width = std::max(layout.width, w);
    const double top = static_cast<double>(i) * (h + g);
    for (const TextToken& token : tokens) {
      const GlyphRef glyph = glyphOf(font, token);
      if (!glyph) continue;
      for (const auto& stroke : glyph->strokes) {
        for (const auto& p : stroke) {
          // Glyph y runs from 0 at the top of the letter to 1 at its base, and top moves it down
          // to its line.
          const double y = p.y * h + top;
          layout.minY = std::min(layout.minY, y);
          layout.maxY = std::max(layout.maxY, y);
        }
      }
    }
    layout.lines.push_back(std::move(tokens));
  }
  // The margin scales as a whole, its fixed 1 included: 5 mm for 20 mm letters, 2.5 mm at scale
  // 0.5. Total width is therefore proportional to scale, and fitScale() needs one division and no
  // search.
  layout.margin = (0.2 * letterHeight + 1) * scale;
  layout.letterHeight = h;
  layout.letterSpacing = t;
  layout.lineSpacing = g;
  return layout;
}

double CncTextSpec::fitScale() const {
  if (!maximumWidth) return 1;
  const TextLayout natural = layoutFor(1);
  // The limit covers the margins too: a text 190 wide with margins of 5 takes 200, so a maximum of
  // 100 gives 0.5. The cap at 1 means text is shrunk but never enlarged.
  return std::min(1.0, *maximumWidth / (natural.width + 2 * natural.margin));
}

// The bound sits just under 1 so that rounding in the division does not count as a fit.
bool CncTextSpec::isFitted() const { return fitScale() < 0.999999999; }

Status CncTextSpec::validate() const {
  if (unicode::trim_white_space(text).empty()) return fail("Enter text to create a toolpath.");
  std::size_t units = 0;
  // Counted on the text as typed, line breaks included; a scalar above U+FFFF takes two units, as
  // in UTF-16.
  for (char32_t c : utf32Of(text)) units += c > 0xFFFF ? 2 : 1;
  if (units > kCncTextMaxLength) return fail("Use 120 characters or fewer.");
  const auto lines = splitLines(normalizedText());
  if (lines.size() > kCncTextMaxLines) return fail("Use 8 lines or fewer.");
  for (const auto& line : lines) {
    if (line.empty()) return fail("Each text line must contain at least one character.");
  }
  for (const auto& line : lines) {
    for (const TextToken& token : tokensForLine(line)) {
      // This lookup is what lets toSvg() and assess() use glyphs unchecked. The numbers are tested
      // after it, so an unsupported character is reported before a bad size.
      if (!stroke_font::glyphFor(font, token.key)) {
        std::string message = "\"";
        message += utf8Of(token.source);
        message += "\" is not supported by the ";
        message += CncTextFontDetails::label(font);
        message += " CNC stroke font. Use Latin letters with accents, Greek, or Cyrillic.";
        return fail(std::move(message));
      }
    }
  }
  if (auto s = positive(letterHeight, "Letter height"); !s.ok()) return s;
  if (auto s = nonNegative(letterSpacing, "Letter spacing"); !s.ok()) return s;
  if (auto s = nonNegative(lineSpacing, "Line spacing"); !s.ok()) return s;
  if (maximumWidth) {
    if (auto s = positive(*maximumWidth, "Maximum width"); !s.ok()) return s;
  }
  return ok_status();
}

Result<std::string> CncTextSpec::toSvg() const {
  if (auto s = validate(); !s.ok()) return s.failure();
  const TextLayout L = layout();
  const double h = L.letterHeight;
  const double slant = slantAllowance(font, h);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + _number(L.svgWidth()) + "\" height=\"" +
                    _number(L.svgHeight()) + "\" viewBox=\"0 0 " + _number(L.svgWidth()) + " " +
                    _number(L.svgHeight()) + "\">";
  out += "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
  for (std::size_t i = 0; i < L.lines.size(); ++i) {
    const double lineWidth = L.lineWidths[i];
    double pen = L.margin;
    // With a layout 100 wide and a line of 60, centring starts the pen 20 past the margin and
    // right alignment 40.
    if (alignment == CncTextAlignment::center) pen += (L.width - lineWidth) / 2;
    if (alignment == CncTextAlignment::right) pen += L.width - lineWidth;
    // Subtracting minY moves the drawing down until its highest point sits on the margin: with a
    // margin of 5 and minY of -4, the first line starts at 9.
    const double top = static_cast<double>(i) * (L.lineSpacing + h) + L.margin - L.minY;
    const auto& tokens = L.lines[i];
    for (std::size_t j = 0; j < tokens.size(); ++j) {
      const GlyphRef glyph = glyphOf(font, tokens[j]);
      const double a = glyph->advance;
      for (const auto& stroke : glyph->strokes) {
        out += "<path d=\"";
        bool first = true;
        for (const auto& p : stroke) {
          // Glyph x is a fraction of the advance, hence the product with a. The slant term is a
          // shear: full at the top, where y is 0, and nothing at the base, where y is 1.
          const double x = p.x * a * h + pen + (1 - p.y) * slant;
          const double y = top + p.y * h;
          out += first ? "M " : "L ";
          first = false;
          out += _number(x);
          out += ' ';
          out += _number(y);
          out += ' ';
        }
        out += "\"/>";
      }
      pen += a * h + slant;
      if (j + 1 < tokens.size()) pen += L.letterSpacing;
    }
  }
  out += "</g></svg>";
  return out;
}

Result<CncTextAssessment> CncTextSpec::assess() const {
  if (auto s = validate(); !s.ok()) return s.failure();
  const TextLayout L = layout();
  const double h = L.letterHeight;
  const double slant = slantAllowance(font, h);
  CncTextAssessment result;
  double shortest = std::numeric_limits<double>::infinity();
  for (const auto& tokens : L.lines) {
    for (const TextToken& token : tokens) {
      const GlyphRef glyph = glyphOf(font, token);
      const double a = glyph->advance;
      for (const auto& stroke : glyph->strokes) {
        if (stroke.empty()) continue;
        ++result.strokeCount;
        for (std::size_t k = 1; k < stroke.size(); ++k) {
          const auto& p0 = stroke[k - 1];
          const auto& p1 = stroke[k];
          // Both ends share the same pen position, which cancels out, so the segment can be
          // measured without placing the line. The shear stays in because it changes the length.
          const double dx = (p1.x - p0.x) * a * h + (1 - p1.y) * slant - (1 - p0.y) * slant;
          const double dy = (p1.y - p0.y) * h;
          ++result.segmentCount;
          shortest = std::min(shortest, std::sqrt(dx * dx + dy * dy));
        }
      }
    }
  }
  const double minimum = CncTextFontDetails::recommendedMinimumHeight(font);
  // h is the height after fitting, so text shrunk to a maximum width can earn this note although
  // the requested height was sufficient.
  if (h < minimum) {
    result.notes.push_back(std::string(CncTextFontDetails::label(font)) + " is most legible at " + _number(minimum) +
                           " mm or taller.");
  }
  if (result.segmentCount > 0 && shortest < 0.75) {
    result.notes.push_back("Smallest detail is " + _number(shortest) + " mm. Verify it against the cutter diameter.");
  }
  if (font == CncTextFont::gothic) {
    result.notes.emplace_back("Gothic uses dense detail and will produce a longer engraving toolpath.");
  }
  // Without segments shortest is still infinity, so 0 is reported instead.
  result.minimumDetail = result.segmentCount > 0 ? shortest : 0;
  return result;
}

std::string designTextSlug(std::u32string_view text, bool keepLowerCase) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string slug;
  for (char32_t c : text) {
    // Lower-case letters become hyphens unless keepLowerCase is set; CncTextSpec::filename() can
    // leave it off because it passes upper-cased text.
    const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || (keepLowerCase && c >= U'a' && c <= U'z');
    if (kept) {
      slug += static_cast<char>(c);
    } else if (c > 127) {
      char hex[9];
      int n = 0;
      // Digits come out lowest first and are then written in reverse, so U+00C4 gives "uc4". A
      // 32-bit value has at most eight of them, which fits the buffer.
      for (char32_t v = c; v != 0; v >>= 4) hex[n++] = kHex[v & 0xF];
      slug.push_back('u');
      while (n > 0) slug.push_back(hex[--n]);
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  // Hyphens at both ends are cut, so "A B!" becomes "a-b"; text that leaves nothing but hyphens,
  // or nothing at all, is named "text".
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "text";
  slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  for (char& c : slug) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return slug.substr(0, 32);
}

std::string CncTextSpec::filename() const {
  return "text-" + std::string(name(font)) + "-" + designTextSlug(normalizedText(), false) + ".svg";
}

nlohmann::ordered_json CncTextSpec::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["text"] = text;
  out["font"] = std::string(name(font));
  out["alignment"] = std::string(name(alignment));
  out["letterHeight"] = letterHeight;
  out["letterSpacing"] = letterSpacing;
  out["lineSpacing"] = lineSpacing;
  // The key is left out when there is no limit, so readers must treat it as optional.
  if (maximumWidth) out["maximumWidth"] = *maximumWidth;
  return out;
}

// Covers the same fields as the defaulted equality. A field mixed here but ignored by equality
// would let equal specs hash differently. An unset maximum width mixes in a constant of its own.
std::size_t CncTextSpec::hash() const {
  std::size_t seed = 0;
  const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::string>{}(text));
  mix(static_cast<std::size_t>(font));
  mix(static_cast<std::size_t>(alignment));
  mix(std::hash<double>{}(letterHeight));
  mix(std::hash<double>{}(letterSpacing));
  mix(std::hash<double>{}(lineSpacing));
  mix(maximumWidth ? std::hash<double>{}(*maximumWidth) : 0x51ed27u);
  return seed;
}

}  // namespace carvolane::app
