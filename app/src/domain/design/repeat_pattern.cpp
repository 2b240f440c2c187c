/*
 * Fills a canvas with copies of a built-in motif or of a supplied SVG design and returns the
 * drawing as SVG text. validate() bounds the sizes and the grid, and the methods that place tiles
 * run it first because for_each_placed() converts the grid counts to integers. That walk alone
 * decides which cells are used and where, so the tile count, the motif drawing and the custom
 * drawing agree. Each visited cell adds its markup to one string, after the optional border, and
 * document() wraps the result.
 */
#include "domain/design/repeat_pattern.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "common/math_constants.hpp"
#include "common/number_text.hpp"
#include "ground/utils/svg_path_data.hpp"
#include "ground/utils/value_hash.hpp"

namespace carvolane::app {

namespace {

// Slack for the edge test in for_each_placed(), so that rounding does not drop a tile that ends
// exactly on the canvas edge.
constexpr double kTolerance = 1e-9;

std::string _number(double v) { return text::generator_number(v); }

// An integer factor as that integer, any other as ECMAScript writes it.
std::string scale_text(double v) {
  // Negative zero equals zero, so it is replaced to keep a minus sign out of the text. From 1e21
  // on ECMAScript writes an exponent, so those values go to the other branch.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e21) return text::fixed(v == 0 ? 0.0 : v, 0);
  return text::ecmascript_number(v);
}

bool positive(double v) { return std::isfinite(v) && v > 0; }

struct ModeInfo {
  const char* name;
  const char* label;
};
// Rows are found by the enumerator's numeric value, so their order must follow the enum. The first
// string is the name that toJson() writes and repeatPatternModeFromName() reads back; the second
// is for display.
constexpr std::array<ModeInfo, kRepeatPatternModeCount> kModes = {
    {{"grid", "Grid"}, {"brick", "Brick offset"}, {"halfDrop", "Half-drop"}, {"mirrored", "Mirrored"}}};

// Indexed by enumerator like kModes, with the same need for matching order.
constexpr std::array<ModeInfo, kRepeatPatternMotifCount> kMotifs = {{
    {"diamondLattice", "Diamond lattice"},
    {"chevron", "Chevron"},
    {"hexagon", "Hexagon"},
    {"wave", "Wave"},
    {"herringbone", "Herringbone"},
    {"scallop", "Scallop"},
    {"ogee", "Ogee"},
    {"moroccanTile", "Moroccan tile"},
    {"seedOfLife", "Seed of life"},
    {"artDecoFan", "Art deco fan"},
    {"greekKey", "Greek key"},
    {"basketWeave", "Basket weave"},
}};

// Path data tokens: numbers through _number, joined by single spaces; a
// point inside a curve command other than its last is followed by a comma.
using PathData = SvgPathData<&_number>;

std::string path_element(const std::string& d) { return "<path d=\"" + d + "\"/>"; }

// Two half-turn arcs, from the right side to the left and back, because an SVG arc that ends where
// it starts draws nothing.
std::string circle_path(double x, double y, double r) {
  PathData d;
  d.op("M").pt(x + r, y).op("A").pt(r, r).op("0 1 0").pt(x - r, y).op("A").pt(r, r).op("0 1 0").pt(x + r, y).op("Z");
  return path_element(d.str());
}

// The viewBox repeats the width and height, so one unit in the content is one unit of the drawing.
std::string document(double W, double H, const std::string& content) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + _number(W) + "\" height=\"" + _number(H) +
         "\" viewBox=\"0 0 " + _number(W) + " " + _number(H) +
         "\"><g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\">" +
         content + "</g></svg>";
}

// Whole tiles that fit, and at least 1. The count stays a double so that validate() can test a
// huge quotient before anything converts it.
double columns_of(const RepeatPatternSpec& s) { return std::max(1.0, std::floor(s.width / s.tileWidth)); }
double rows_of(const RepeatPatternSpec& s) { return std::max(1.0, std::floor(s.height / s.tileHeight)); }

// Visits cells row by row with the top left corner of each. The grid is centred: on a canvas 100
// wide, tiles of 30 give 3 columns and start at 5. Brick mode shifts odd rows by half a tile, so
// their last tile would run from 80 to 110 and is skipped, leaving two in that row. Half-drop does
// the same downwards for odd columns. The spec must have passed validate(), which keeps both
// counts small enough to convert.
template <class Visit>
void for_each_placed(const RepeatPatternSpec& s, Visit visit) {
  const auto columns = static_cast<std::size_t>(columns_of(s));
  const auto rows = static_cast<std::size_t>(rows_of(s));
  const double tw = s.tileWidth, th = s.tileHeight;
  const double x0 = (s.width - static_cast<double>(columns) * tw) / 2;
  const double y0 = (s.height - static_cast<double>(rows) * th) / 2;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      double x = static_cast<double>(j) * tw + x0;
      double y = static_cast<double>(i) * th + y0;
      if (s.mode == RepeatPatternMode::brick && i % 2 == 1) x += tw / 2;
      if (s.mode == RepeatPatternMode::halfDrop && j % 2 == 1) y += th / 2;
      if (x >= -kTolerance && y >= -kTolerance && x + tw <= s.width + kTolerance && y + th <= s.height + kTolerance) {
        visit(i, j, x, y);
      }
    }
  }
}

std::string motif_path(const RepeatPatternSpec& s, double x, double y) {
  const double tw = s.tileWidth, th = s.tileHeight, g = s.gapPercent;
  // Half the gap goes to each side, hence 200: a tile of 30 with a gap of 10 percent loses 1.5 on
  // each side and leaves 27. The validated gap stays under 45 percent, so more than half of the
  // tile is left to draw in.
  const double ix = x + tw * g / 200, iy = y + g * th / 200;
  const double iw = tw - 2 * (tw * g / 200), ih = th - 2 * (g * th / 200);
  const double cx = ix + iw / 2, cy = iy + ih / 2, rx = ix + iw, by = iy + ih;
  PathData d;
  using M = RepeatPatternMotif;
  switch (s.motif) {
    case M::diamondLattice:
      d.op("M").pt(cx, iy).op("L").pt(rx, cy).op("L").pt(cx, by).op("L").pt(ix, cy).op("Z");
      break;
    case M::chevron: d.op("M").pt(ix, cy).op("L").pt(cx, iy + 0.15 * ih).op("L").pt(rx, cy); break;
    case M::hexagon:
      for (int k = 0; k < 6; ++k) {
        // Corners sit at steps of 60 degrees. Both radii are under half the cell, so the shape
        // stays inside it.
        const double a = k * 60 * kPi / 180;
        d.op(k == 0 ? "M" : "L").pt(cx + 0.42 * iw * std::cos(a), cy + 0.45 * ih * std::sin(a));
      }
      d.op("Z");
      break;
    case M::wave:
      // Starts and ends at mid-height on the cell's sides, so neighbours in a row join into one
      // line when the gap is 0.
      d.op("M").pt(ix, cy).op("C").cpt(ix + 0.25 * iw, iy + 0.08 * ih).cpt(ix + 0.75 * iw, iy + 0.92 * ih).pt(rx, cy);
      break;
    case M::herringbone:
      d.op("M").pt(ix, iy).op("L").pt(cx, cy).op("L").pt(ix, by).op("M").pt(cx, iy).op("L").pt(rx, cy).op("L").pt(cx,
                                                                                                                  by);
      break;
    case M::scallop:
      d.op("M")
          .pt(ix, by)
          .op("C")
          .cpt(ix + 0.18 * iw, iy + 0.2 * ih)
          .cpt(ix + 0.82 * iw, iy + 0.2 * ih)
          .pt(rx, by)
          .op("M")
          .pt(cx, by)
          .op("L")
          .pt(cx, iy + 0.55 * ih);
      break;
    case M::ogee:
      // One stroke through the centre twice: down by the left bulge and then the right one, and
      // back up by the left and then the right. It ends at its starting point, so no closing
      // command is needed.
      d.op("M")
          .pt(cx, iy)
          .op("C")
          .cpt(ix, iy)
          .cpt(ix, cy)
          .pt(cx, cy)
          .op("C")
          .cpt(rx, cy)
          .cpt(rx, by)
          .pt(cx, by)
          .op("C")
          .cpt(ix, by)
          .cpt(ix, cy)
          .pt(cx, cy)
          .op("C")
          .cpt(rx, cy)
          .cpt(rx, iy)
          .pt(cx, iy);
      break;
    case M::moroccanTile: {
      const double dx = 0.23 * iw, dy = 0.23 * ih;
      d.op("M")
          .pt(cx, iy)
          .op("Q")
          .cpt(cx + dx, cy - dy)
          .pt(rx, cy)
          .op("Q")
          .cpt(cx + dx, cy + dy)
          .pt(cx, by)
          .op("Q")
          .cpt(cx - dx, cy + dy)
          .pt(ix, cy)
          .op("Q")
          .cpt(cx - dx, cy - dy)
          .pt(cx, iy)
          .op("Z");
      break;
    }
    case M::seedOfLife: {
      // The outer circles are centred one radius from the middle and reach two radii out, 0.44 of
      // the shorter side, which stays within the cell. For a cell of 27 the radius is 5.94 and the
      // reach 11.88, against 13.5 available.
      const double r = 0.22 * std::min(iw, ih);
      std::string out = circle_path(cx, cy, r);
      for (int k = 0; k < 6; ++k) {
        const double a = k * 60 * kPi / 180;
        out += circle_path(cx + r * std::cos(a), cy + r * std::sin(a), r);
      }
      // Returns here because each circle is already a complete path element, while the other
      // motifs collect their data in d.
      return out;
    }
    case M::artDecoFan:
      // Four arches on the base line around one centre. A quadratic curve rises to half the height
      // of its control point, so the largest peaks at 0.41 of the cell height.
      for (double f : {0.32, 0.55, 0.78, 1.0}) {
        d.op("M").pt(cx - 0.48 * iw * f, by).op("Q").cpt(cx, by - 0.82 * ih * f).pt(cx + 0.48 * iw * f, by);
      }
      d.op("M").pt(cx, by).op("L").pt(ix, iy + 0.34 * ih).op("M").pt(cx, by).op("L").pt(rx, iy + 0.34 * ih);
      break;
    case M::greekKey:
      d.op("M")
          .pt(ix, iy + ih / 4)
          .op("L")
          .pt(rx, iy + ih / 4)
          .op("L")
          .pt(rx, iy + ih - ih / 4)
          .op("L")
          .pt(ix + iw / 4, iy + ih - ih / 4)
          .op("L")
          .pt(ix + iw / 4, iy + 2 * (ih / 4))
          .op("L")
          .pt(rx - iw / 4, iy + 2 * (ih / 4));
      break;
    case M::basketWeave:
      d.op("M")
          .pt(ix, iy + ih / 3)
          .op("L")
          .pt(rx, iy + ih / 3)
          .op("M")
          .pt(ix, iy + 2 * (ih / 3))
          .op("L")
          .pt(rx, iy + 2 * (ih / 3))
          .op("M")
          .pt(ix + iw / 3, iy)
          .op("L")
          .pt(ix + iw / 3, by)
          .op("M")
          .pt(ix + 2 * (iw / 3), iy)
          .op("L")
          .pt(ix + 2 * (iw / 3), by);
      break;
  }
  return path_element(d.str());
}

// Added before the tiles, so they are drawn over it; without a border the content starts empty.
std::string border(const RepeatPatternSpec& s) {
  if (!s.includeBorder) return {};
  return "<rect x=\"0\" y=\"0\" width=\"" + _number(s.width) + "\" height=\"" + _number(s.height) + "\"/>";
}

}  // namespace

std::string_view name(RepeatPatternMode m) { return kModes.at(static_cast<std::size_t>(m)).name; }
std::string_view displayLabel(RepeatPatternMode m) { return kModes.at(static_cast<std::size_t>(m)).label; }
std::string toString(RepeatPatternMode m) { return std::string("RepeatPatternMode.") + std::string(name(m)); }
// Matches the stored name exactly, case included; a display label such as "Brick offset" gives
// nullopt.
std::optional<RepeatPatternMode> repeatPatternModeFromName(std::string_view text) {
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    if (text == kModes[i].name) return static_cast<RepeatPatternMode>(i);
  }
  return std::nullopt;
}

std::string_view name(RepeatPatternMotif m) { return kMotifs.at(static_cast<std::size_t>(m)).name; }
std::string_view displayLabel(RepeatPatternMotif m) { return kMotifs.at(static_cast<std::size_t>(m)).label; }
std::string toString(RepeatPatternMotif m) { return std::string("RepeatPatternMotif.") + std::string(name(m)); }
std::optional<RepeatPatternMotif> repeatPatternMotifFromName(std::string_view text) {
  for (std::size_t i = 0; i < kMotifs.size(); ++i) {
    if (text == kMotifs[i].name) return static_cast<RepeatPatternMotif>(i);
  }
  return std::nullopt;
}

Status RepeatPatternSpec::validate() const {
  if (!positive(width)) return fail("Canvas width must be greater than zero.");
  if (!positive(height)) return fail("Canvas height must be greater than zero.");
  if (!positive(tileWidth)) return fail("Tile width must be greater than zero.");
  if (!positive(tileHeight)) return fail("Tile height must be greater than zero.");
  // Written as a negated range, as are the two tests below, so that a value which fails to
  // compare, such as NaN, is refused.
  if (!(std::isfinite(gapPercent) && gapPercent >= 0 && gapPercent < 45)) {
    return fail("Gap must be between 0 and 44 percent.");
  }
  if (!(tileWidth <= width && tileHeight <= height)) return fail("A tile must fit within the canvas.");
  // In doubles: 1e300 / 1e-300 tiles would not fit any integer type.
  if (!(columns_of(*this) * rows_of(*this) <= 1024)) {
    return fail("Pattern is too dense. Use fewer than 1024 tiles.");
  }
  return ok_status();
}

// Does not validate, so an infinite or enormous count is possible and is capped before the
// conversion, which would be undefined for a value outside the integer's range. Cells that an
// offset mode later skips are included.
std::size_t RepeatPatternSpec::tileCount() const {
  const double count = columns_of(*this) * rows_of(*this);
  constexpr double kMax = 9007199254740992.0;  // 2^53, exact in both types
  if (!(count < kMax)) return static_cast<std::size_t>(kMax);
  return static_cast<std::size_t>(count);
}

// Runs the same walk as the drawing. A canvas of 100 by 60 with tiles of 30 in brick mode places 3
// + 2 = 5, where tileCount() gives 6.
Result<std::size_t> RepeatPatternSpec::placedTileCount() const {
  if (Status v = validate(); !v.ok()) return v.failure();
  std::size_t placed = 0;
  for_each_placed(*this, [&](std::size_t, std::size_t, double, double) { ++placed; });
  return placed;
}

Result<std::string> RepeatPatternSpec::toSvg() const {
  if (Status v = validate(); !v.ok()) return v.failure();
  std::string content = border(*this);
  for_each_placed(*this, [&](std::size_t i, std::size_t j, double x, double y) {
    const std::string motif = motif_path(*this, x, y);
    // Odd cells of a checkerboard are flipped about their own vertical centre line. The transforms
    // apply from right to left: move the centre to 0, negate x, move back. With a tile at 5 and
    // width 30 the centre is 20, so a point at 8 lands on 32.
    if (mode == RepeatPatternMode::mirrored && (i + j) % 2 == 1) {
      const double C = x + tileWidth / 2;
      content += "<g transform=\"translate(" + _number(C) + " 0) scale(-1,1) translate(" + _number(-C) + " 0)\">" +
                 motif + "</g>";
    } else {
      content += motif;
    }
  });
  return document(width, height, content);
}

Result<std::string> RepeatPatternSpec::toCustomSvg(std::string_view designSvg, double designWidth, double designHeight,
                                                   double viewBoxMinX, double viewBoxMinY, bool preserveSize) const {
  if (Status v = validate(); !v.ok()) return v.failure();
  if (!positive(designWidth) || !positive(designHeight) || !std::isfinite(viewBoxMinX) || !std::isfinite(viewBoxMinY)) {
    return fail("Invalid source dimensions.");
  }
  // The design is compared with the whole cell, because at its own size it is centred in the tile
  // and the gap changes neither its size nor its place.
  if (preserveSize && (tileWidth < designWidth || tileHeight < designHeight)) {
    return fail("The design must fit inside a repeat cell.");
  }
  const std::string inner = extractSvgInner(designSvg);
  // A first walk counts the copies so that an oversized result is refused before it is built. The
  // limit is divided by the count because multiplying the sizes could overflow.
  std::size_t placed = 0;
  for_each_placed(*this, [&](std::size_t, std::size_t, double, double) { ++placed; });
  if (placed > 0 && inner.size() > kRepeatPatternMaxBytes / placed) {
    return fail("The design is too large to repeat this many times. Use a simpler design or fewer tiles.");
  }
  const double mx = tileWidth * gapPercent / 200, my = gapPercent * tileHeight / 200;
  const double innerW = tileWidth - 2 * mx, innerH = tileHeight - 2 * my;
  // The smaller ratio keeps the proportions: a design of 54 by 30 in a space of 27 by 27 is scaled
  // by 0.5, not 0.9.
  const double fitScale = std::min(innerW / designWidth, innerH / designHeight);
  // Brings the middle of the design's view box to the origin: a left edge of 10 and a width of 54
  // give -37. Scaling then happens about that middle, and the outer translate carries it to the
  // centre of the cell.
  const double ox = -viewBoxMinX - designWidth / 2, oy = -viewBoxMinY - designHeight / 2;
  const double sy = preserveSize ? 1.0 : fitScale;
  std::string content = border(*this);
  // Reserves room for the copies and their wrappers up front; the string can still grow past it.
  content.reserve(content.size() + placed * (inner.size() + 96));
  for_each_placed(*this, [&](std::size_t i, std::size_t j, double x, double y) {
    // The design is centred on the origin when it is scaled, so a negative x factor mirrors it in
    // place without further shifts.
    const double sx = mode == RepeatPatternMode::mirrored && (i + j) % 2 == 1 ? -sy : sy;
    content += "<g transform=\"translate(" + _number(x + mx + innerW / 2) + " " + _number(y + my + innerH / 2) +
               ") scale(" + scale_text(sx) + " " + scale_text(sy) + ") translate(" + _number(ox) + " " + _number(oy) +
               ")\">";
    content += inner;
    content += "</g>";
  });
  return document(width, height, content);
}

// Works on the text without parsing it. Everything up to the end of the first opening svg tag
// goes, an XML declaration before it included, and so does everything from the last closing svg
// tag on. Searching from the end keeps nested svg elements whole. Text without these tags comes
// back trimmed but otherwise unchanged.
std::string RepeatPatternSpec::extractSvgInner(std::string_view text) {
  const auto trim = [](std::string_view t) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && ws(t.front())) t.remove_prefix(1);
    while (!t.empty() && ws(t.back())) t.remove_suffix(1);
    return t;
  };
  std::string_view t = trim(text);
  if (const auto open = t.find("<svg"); open != std::string_view::npos) {
    if (const auto close = t.find('>', open); close != std::string_view::npos) t.remove_prefix(close + 1);
  }
  if (const auto end = t.rfind("</svg>"); end != std::string_view::npos) t = t.substr(0, end);
  return std::string(trim(t));
}

// Motif and mode are written by name, so stored values do not depend on the numbering of the
// enums.
nlohmann::ordered_json RepeatPatternSpec::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["motif"] = std::string(name(motif));
  j["mode"] = std::string(name(mode));
  j["width"] = width;
  j["height"] = height;
  j["tileWidth"] = tileWidth;
  j["tileHeight"] = tileHeight;
  j["gapPercent"] = gapPercent;
  j["includeBorder"] = includeBorder;
  return j;
}

// Mixes the same eight fields that toJson() writes, each into the seed left by the one before.
std::size_t RepeatPatternSpec::hash() const {
  using value_hash::hashOf;
  using value_hash::mix;
  std::size_t seed = mix(hashOf(motif), hashOf(mode));
  for (double v : {width, height, tileWidth, tileHeight, gapPercent}) seed = mix(seed, hashOf(v));
  return mix(seed, hashOf(includeBorder));
}

}  // namespace carvolane::app
