/*
 * Turns a toolpath and its settings into a G-code program, or into a failure text for the first
 * problem found. write_gcode_program drives a fixed order: check_values tests tool and material,
 * check_moves tests the moves against stock, safe Z and flute length, plan_gcode_items builds the
 * item list, check_gcode_plan replays that list, and only then is it rendered. The planner
 * validates nothing itself and relies on the two checks before it. The flute length found by the
 * first check is handed to the second. Move checks, planner and replay share one tolerance, so
 * they agree on borderline heights.
 */
#include "gcode/writer.hpp"

#include <cmath>
#include <optional>
#include <sstream>

#include "common/number_text.hpp"
#include "common/unicode.hpp"
#include "gcode/dialect.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {
namespace {

constexpr double kTolerance = 0.000001;
constexpr const char* kWebsite = "https://carvolane.app";

// Decides which programs open by selecting the XY plane and cancelling compensation and cycles;
// Grbl and Marlin programs go without that line.
bool dialect_has_machine_setup_line(PostProcessorType d) {
  return d == PostProcessorType::linuxCnc || d == PostProcessorType::mach3 || d == PostProcessorType::fanuc;
}

// Latin-1 letters U+00C0..U+00FF by their plain-letter spelling.
constexpr const char* kLatin1Letters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E",  "E",  "E", "E", "I", "I", "I", "I", "D",  "N", "O",  "O", "O", "O",
    "O", "x", "O", "U", "U", "U", "U",  "Y", "Th", "ss", "a", "a", "a", "a", "a", "a", "ae", "c", "e",  "e", "e", "e",
    "i", "i", "i", "i", "d", "n", "o",  "o", "o",  "o",  "o", "/", "o", "u", "u", "u", "u",  "y", "th", "y"};

// The ASCII a reader would write for `c`, or null when there is none.
const char* ascii_spelling(char32_t c, char32_t next) {
  // Only the very next character counts: a slashed O directly before "6" gives "D6", while inside
  // a word it stays an O. At the end of the text `next` is 0, so the letter form is used.
  const bool before_digit = next >= U'0' && next <= U'9';
  switch (c) {
    case U'\u00D8': return before_digit ? "D" : "O";  // a diameter sign when a size follows
    case U'\u00F8': return before_digit ? "D" : "o";
    case U'\u2300': return "D";
    case U'\u00A0': return " ";
    case U'\u00B0': return "deg";
    case U'\u00B1': return "+/-";
    case U'\u00B5':
    case U'\u03BC': return "u";
    case U'\u00B7':
    case U'\u2022':
    case U'\u22C5': return "-";  // separators between a name's parts
    case U'\u00BC': return "1/4";
    case U'\u00BD': return "1/2";
    case U'\u00BE': return "3/4";
    case U'\u2010':
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2015':
    case U'\u2212': return "-";
    case U'\u2018':
    case U'\u2019':
    case U'\u2032': return "'";
    case U'\u201C':
    case U'\u201D':
    case U'\u2033': return "\"";
    case U'\u2026': return "...";
    default: break;
  }
  // The table starts at U+00C0, so U+00E9 is entry 41, "e". It also covers the multiplication sign
  // as "x" and the division sign as "/". The slashed O letters never get this far, as the switch
  // has already answered them.
  if (c >= 0xC0 && c <= 0xFF) return kLatin1Letters[c - 0xC0];
  return nullptr;
}

// Tool names come from catalogues in many languages ("\u2013 \u00D86.35 mm");
// the header stays ASCII, so letters and signs take their usual ASCII
// spelling instead of becoming "?". What has none is left for the comment
// sanitiser.
std::string ascii_transliteration(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t n = unicode::scalar_at(text, pos, c);
    // A character of one byte is copied as it is. Advancing by one byte even when `n` is 0 keeps
    // the loop moving.
    if (n <= 1) {
      out += text[pos++];
      continue;
    }
    char32_t next = 0;
    if (pos + n < text.size()) unicode::scalar_at(text, pos + n, next);
    if (const char* spelling = ascii_spelling(c, next)) out += spelling;
    else out.append(text.substr(pos, n));
    pos += n;
  }
  return out;
}

// The tool name for the header comment: safe characters, single spaces.
std::string header_tool_name(const std::string& name) {
  // Transliteration has to come first, because the sanitiser turns each non-ASCII character into
  // "?". Reading word by word then drops the runs of spaces that the sanitiser leaves: "6 mm (2F);
  // up" becomes "6 mm 2F up". A blank name gives an empty string.
  std::istringstream words(sanitize_comment_text(ascii_transliteration(name)));
  std::string word, joined;
  while (words >> word) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// Fills `flute_length` only after the flute and shank check has passed. If it is left empty,
// check_moves applies no flute limit.
Status check_values(const GeneratorSettings& settings, std::optional<double>& flute_length) {
  if (auto st = validate_tool_values(settings); !st) return st;
  const Tool& tool = settings.tool;
  const Material& material = settings.material;
  const std::pair<double, const char*> finite_values[] = {
      {tool.diameter, "tool diameter"},     {tool.feedRate, "feed rate"},
      {tool.plungeRate, "plunge rate"},     {tool.spindleSpeed, "spindle speed"},
      {tool.spindleDelay, "spindle delay"}, {material.width, "material width"},
      {material.height, "material height"}, {material.thickness, "material thickness"},
      {material.safeZ, "safe Z"},
  };
  // Has to run before the sign tests below: a comparison with NaN is false, so `NaN <= 0` would
  // let a NaN diameter or feed through.
  for (const auto& [value, label] : finite_values) {
    if (!std::isfinite(value)) return fail(std::string("Invalid ") + label + ": value must be finite");
  }
  // The sign is not tested, because the planner prints only the magnitude in the header and takes
  // the cutting depths from the moves.
  if (!std::isfinite(settings.engraveDepth)) return fail("Invalid target depth: value must be finite");
  if (material.safeZ <= 0) return fail("Safe Z must be above the stock surface (greater than 0 mm)");
  if (tool.feedRate <= 0 || tool.plungeRate <= 0) return fail("Feed and plunge rates must be greater than zero");
  if (tool.diameter <= 0) return fail("Tool diameter must be greater than zero");
  auto flute = validate_flute_and_shank(tool);
  if (!flute) return flute.failure();
  flute_length = *flute;
  if (tool.spindleSpeed <= 0) return fail("Spindle speed must be greater than zero");
  // Zero is allowed and means that no dwell line is planned.
  if (tool.spindleDelay < 0) return fail("Spindle startup delay cannot be negative");
  return ok_status();
}

Status check_moves(const std::vector<Move>& moves, const GeneratorSettings& settings,
                   const std::optional<double>& flute_length) {
  if (moves.empty()) return fail("Cannot generate G-code: the toolpath is empty");
  const double thickness = settings.material.thickness;
  const double safe_z = settings.material.safeZ;
  const double max_depth = thickness + kTolerance;
  const double max_height = safe_z + kTolerance;
  // Becomes true once a feed move goes below the stock surface at Z0. A path that stays at or
  // above the surface is refused at the end.
  bool cutting = false;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    const std::string number = std::to_string(i + 1);
    // A rapid's own `z` and `feed` are not examined, since the planner copies only X and Y from it
    // and sets the height itself.
    if (m.is_rapid()) {
      if (!std::isfinite(m.x) || !std::isfinite(m.y)) {
        return fail("Move " + number + " contains a non-finite rapid coordinate");
      }
      continue;
    }
    if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z) || !std::isfinite(m.feed)) {
      return fail("Move " + number + " contains a non-finite value");
    }
    if (m.feed <= 0) return fail("Move " + number + " has a non-positive feed rate");
    // The depth limits apply only below the surface. The tolerance keeps a move at Z-0.0000005
    // from counting as a cut.
    if (m.z < -kTolerance) {
      if (std::fabs(m.z) > max_depth) {
        return fail("Move " + number + " cuts to Z" + text::fixed(m.z, 4) + ", below the " + text::fixed(thickness, 4) +
                    " mm stock thickness");
      }
      if (flute_length && std::fabs(m.z) > *flute_length + kTolerance) {
        return fail("Move " + number + " exceeds the tool flute length (" + text::fixed(*flute_length, 4) + " mm)");
      }
      cutting = true;
    }
    // Feed moves may travel above the stock, but no higher than safe Z plus the tolerance.
    if (m.z > max_height) {
      return fail("Move " + number + " rises above configured safe Z (" + text::fixed(safe_z, 4) + " mm)");
    }
  }
  if (!cutting) return fail("Cannot generate G-code: the toolpath contains no cutting moves");
  return ok_status();
}

GcodeItem text_item(GcodeItemKind kind, std::string text) {
  GcodeItem item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

GcodeItem simple_item(GcodeItemKind kind) {
  GcodeItem item;
  item.kind = kind;
  return item;
}

GcodeItem retract_item(double safe_z) {
  GcodeItem item = simple_item(GcodeItemKind::retract);
  item.z = safe_z;
  return item;
}

}  // namespace

// Builds the program in the order that check_gcode_plan demands: retract, spindle start, moves,
// retract, spindle stop, end. Each feed move becomes one cut item, and each rapid becomes one XY
// item with a retract before it where the tool is too low.
std::vector<GcodeItem> plan_gcode_items(const std::vector<Move>& moves, const GeneratorSettings& settings) {
  const Tool& tool = settings.tool;
  const Material& material = settings.material;
  const PostProcessorType dialect = settings.postProcessor;
  const double safe_z = material.safeZ;
  using K = GcodeItemKind;

  std::vector<GcodeItem> items;
  // An estimate with room for one retract per four moves and for the fixed lines; a longer program
  // only makes the vector grow.
  items.reserve(moves.size() + moves.size() / 4 + 24);
  items.push_back(text_item(K::comment, "Generated by Carvolane v0.1.0 - CNC Toolpath & G-Code Generator"));
  items.push_back(text_item(K::comment, std::string("Website: ") + kWebsite));
  items.push_back(text_item(K::comment, "Dialect: " + std::string(dialect_display_name(dialect))));
  // The tool name is the one piece of free text in the program; the other header lines hold fixed
  // words and numbers.
  items.push_back(text_item(K::comment, "Tool: " + header_tool_name(tool.name)));
  items.push_back(text_item(K::comment, "Tool Diameter: " + text::shortest(tool.diameter) + " mm"));
  items.push_back(text_item(K::comment, "Material: " + text::shortest(material.width) + " x " +
                                            text::shortest(material.height) + " x " +
                                            text::shortest(material.thickness) + " mm"));
  items.push_back(text_item(K::comment, "Safe Z: " + text::shortest(safe_z) + " mm"));
  // The depth may carry either sign. Taking the magnitude avoids a double minus, so 3 and -3 give
  // the same header line.
  items.push_back(text_item(K::comment, "Target Depth: -" + text::shortest(std::fabs(settings.engraveDepth)) + " mm"));

  if (dialect_has_machine_setup_line(dialect)) {
    items.push_back(text_item(K::setupLine, "G17 G40 G49 G80 ; Setup (XY plane, cancel compensation/cycles)"));
  }
  items.push_back(text_item(K::setupLine, "G21 ; Units: Millimeters"));
  items.push_back(text_item(K::setupLine, "G90 ; Coordinate System: Absolute"));
  if (dialect != PostProcessorType::marlin) {
    items.push_back(text_item(K::setupLine, "G94 ; Feed Mode: Units per Minute"));
  }

  // Comes before the spindle start, so that the tool is clear of the stock when it begins to turn;
  // the replay refuses the opposite order.
  items.push_back(retract_item(safe_z));
  GcodeItem spindle = simple_item(K::spindleOn);
  spindle.counterClockwise = tool.spindleReverse;
  spindle.value = tool.spindleSpeed;
  items.push_back(std::move(spindle));
  // Follows the spindle start directly, so the wait is over before the first move.
  if (tool.spindleDelay > 0) {
    GcodeItem dwell = simple_item(K::dwell);
    dwell.value = tool.spindleDelay;
    items.push_back(std::move(dwell));
  }
  if (settings.coolant != CoolantType::none) {
    GcodeItem coolant = simple_item(K::coolantOn);
    coolant.flood = settings.coolant == CoolantType::flood;
    items.push_back(std::move(coolant));
  }

  // A rapid needs the tool at safe Z. The retract is planned on the same
  // tolerance as the safety check below, so a toolpath that ends a cut just
  // under safe Z is retracted rather than refused by the writer's own check.
  const double lowest_rapid_height = safe_z - kTolerance;
  // Tracks the height the tool will have when the program runs; the retract above has put it at
  // safe Z. With safe Z at 5, a cut that ends at 4.9999995 needs no retract before a rapid, and
  // one that ends at 4.99 does.
  double current_z = safe_z;
  for (const Move& m : moves) {
    if (m.is_rapid()) {
      if (current_z < lowest_rapid_height) {
        items.push_back(retract_item(safe_z));
        current_z = safe_z;
      }
      GcodeItem rapid = simple_item(K::rapidXY);
      rapid.x = m.x;
      rapid.y = m.y;
      items.push_back(std::move(rapid));
    } else {
      GcodeItem cut = simple_item(K::cut);
      cut.x = m.x;
      cut.y = m.y;
      cut.z = m.z;
      cut.feed = m.feed;
      // A move flagged as both tab and lead is marked as a tab.
      cut.mark = m.isTab ? CutMark::tab : (m.isLead ? CutMark::lead : CutMark::plain);
      items.push_back(std::move(cut));
      current_z = m.z;
    }
  }

  // Added even when the tool is already at safe Z, so the spindle stops clear of the stock
  // whatever the last move was.
  items.push_back(retract_item(safe_z));
  if (settings.coolant != CoolantType::none) items.push_back(simple_item(K::coolantOff));
  items.push_back(simple_item(K::spindleOff));
  items.push_back(simple_item(K::programEnd));
  return items;
}

// Follows height and spindle state through the items alone, without looking at the moves, so a
// mistake in the planner shows up here before any text exists.
Status check_gcode_plan(const std::vector<GcodeItem>& items, double safe_z) {
  const double lowest = safe_z - kTolerance;
  // Empty until the first retract or cut, so a rapid or a spindle start that comes before any Z
  // move is refused.
  std::optional<double> known_z;
  bool spindle_on = false;
  bool cutting_seen = false;
  for (const GcodeItem& item : items) {
    switch (item.kind) {
      // Takes the item's own height rather than `safe_z`, so a retract planned too low fails at
      // the next rapid.
      case GcodeItemKind::retract: known_z = item.z; break;
      case GcodeItemKind::rapidXY:
        if (!known_z || *known_z < lowest) {
          return fail("Internal safety check failed: XY rapid was planned below safe Z");
        }
        break;
      case GcodeItemKind::cut:
        known_z = item.z;
        // Feed moves at or above the surface may run with the spindle stopped, and they do not
        // count as cutting.
        if (item.z < -kTolerance) {
          if (!spindle_on) return fail("Internal safety check failed: cutting begins with spindle stopped");
          cutting_seen = true;
        }
        break;
      case GcodeItemKind::spindleOn:
        if (!known_z || *known_z < lowest) {
          return fail("Internal safety check failed: spindle starts before safe-Z retract");
        }
        spindle_on = true;
        break;
      case GcodeItemKind::spindleOff: spindle_on = false; break;
      case GcodeItemKind::programEnd:
        if (spindle_on) return fail("Internal safety check failed: program ends with spindle running");
        break;
      // Listed by name instead of under a default, so compilers that warn about unhandled
      // enumerators point here when a kind is added.
      case GcodeItemKind::comment:
      case GcodeItemKind::setupLine:
      case GcodeItemKind::dwell:
      case GcodeItemKind::coolantOn:
      case GcodeItemKind::coolantOff: break;
    }
  }
  if (!cutting_seen) return fail("Internal safety check failed: program contains no cutting motion");
  return ok_status();
}

// Each step returns its failure at once, so a caller gets either a whole program or an error, not
// partial text.
Result<std::string> write_gcode_program(const std::vector<Move>& moves, const GeneratorSettings& settings) {
  std::optional<double> flute_length;
  if (auto st = check_values(settings, flute_length); !st) return st.failure();
  if (auto st = check_moves(moves, settings, flute_length); !st) return st.failure();
  const std::vector<GcodeItem> items = plan_gcode_items(moves, settings);
  if (auto st = check_gcode_plan(items, settings.material.safeZ); !st) return st.failure();
  return render_gcode_program(items, settings.postProcessor);
}

Result<std::string> generate_gcode(const Toolpath& toolpath, const GeneratorSettings& settings) {
  return write_gcode_program(toolpath.moves, settings);
}

}  // namespace carvolane
