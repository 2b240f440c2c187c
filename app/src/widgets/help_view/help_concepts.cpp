/*
 * Supplies the help glossary from fixed tables and works out which entries to show and in which
 * column. Raw search text goes through normalizeHelpQuery once, its result and a category id go to
 * filterHelpConcepts, and the list that returns goes to splitHelpColumns. What travels along this
 * path are positions in the helpConcepts() table, not copies of entries, so they mean something
 * only against that table. Both tables are built on first use and stay constant afterwards, and
 * the functions keep no other state.
 */
#include "widgets/help_view/help_concepts.hpp"

#include <QString>

namespace carvolane::app {

// The position of an entry here is the index that filterHelpConcepts hands out, and no index is
// written down elsewhere in this code, so moving an entry changes only the display order. The
// third string of an entry must equal an id from helpCategories() letter for letter. An entry with
// a different spelling would still show under "all" but under none of the other chips.
const std::vector<HelpConcept>& helpConcepts() {
  // The entries hold string views onto literals, which live as long as the program. Text put
  // together at run time would need storage that outlives this table. Being a function static, the
  // table is initialised once, even if several threads make the first call together.
  static const std::vector<HelpConcept> kConcepts = {
      {"Safe Z Height",
       "The height (in mm) above the material surface where the CNC tool can safely perform rapid movements (G0) "
       "without striking clamps, jigs, or raw stock. Increase this if your hold-down clamps are tall.",
       "setup", std::nullopt},
      {"Origin Position (X0, Y0)",
       "Defines the reference coordinate origin (0, 0) for the toolpath. Center origin is ideal for "
       "circular/symmetrical stock, while Bottom-Left origin is standard for rectangular stock sheets.",
       "setup", std::nullopt},
      {"Material Thickness (Z=0)",
       "Defines the thickness of the raw stock material. Z=0 represents the top surface of the material, meaning "
       "cutting depths are negative numbers descending below the surface.",
       "setup", std::nullopt},
      {"Clearance Height",
       "An intermediate safe height above the material where the cutter retracts between separate machining sections, "
       "allowing faster moves than cutting speeds but with additional clearance.",
       "setup", std::nullopt},
      {"Tool Diameter",
       "The actual width of the cutter. The toolpath generator automatically offsets the cutter center by half of this "
       "diameter (the tool radius) during Profile or Pocket operations to ensure accurate dimensions.",
       "tooling", std::nullopt},
      {"V-Bit Angle",
       "The included angle of a pointed V-bit engraving tool (commonly 60° or 90°). Used in V-Carving and Prism "
       "carving to calculate exact depths based on vector boundary widths.",
       "tooling", std::nullopt},
      {"Feed Rate (XY)",
       "The horizontal speed (in mm/min) at which the cutter moves laterally through the material. Slower feeds "
       "prevent tool breakage in harder materials.",
       "tooling", std::nullopt},
      {"Plunge Rate (Z)",
       "The vertical speed at which the tool descends into the material. Slower plunge rates are critical to avoid "
       "dulling or snapping the tip of the tool.",
       "tooling", std::nullopt},
      {"Spindle Speed",
       "The rotational speed of the CNC spindle or router motor, measured in Revolutions Per Minute (RPM). Balanced "
       "speed is crucial to avoid burning wood or melting plastics.",
       "tooling", std::nullopt},
      {"Spindle Direction",
       "Controls whether the spindle rotates clockwise (standard CW `M3`) or counter-clockwise (reverse CCW `M4`). "
       "Reverse rotation is necessary for left-hand/reverse-flute cutters or specific industrial tapping cycles.",
       "tooling", std::nullopt},
      {"Spindle Delay",
       "The dwell/wait time after starting the spindle before movement begins. This ensures the spindle reaches full "
       "RPM before plunge cuts, preventing tool breakage, stalling, or entry blemishes.",
       "tooling", std::nullopt},
      {"Coolant Control",
       "Toggles mist or flood coolant to reduce heat buildup and clear chips, particularly important when machining "
       "metals like aluminum or brass.",
       "tooling", std::nullopt},
      {"Ball Nose End Mills",
       "Cutters with a hemispherical round nose, designed for 3D contouring and sculpted relief textures. The stepover "
       "percentage directly determines surface finish and scallop ridges (typically 8–15% cutter diameter for smooth "
       "wood/plastic surfaces).",
       "tooling", std::nullopt},
      {"3D Relief Textures & Surfacing",
       "Sculpts organic, parametric 3D textures (Scallop, Waves, Dunes, Petals, Flutes, Woven Ribbons) across material "
       "stock. Generates continuous pattern-following or raster finish passes with precise stepover and scallop height "
       "control.",
       "operations", std::nullopt},
      {"Profile Contouring",
       "Follows the vector outlines exactly. Can be placed directly \"On-Path\" (engraving), \"Outside\" (cutting out "
       "a piece), or \"Inside\" (creating holes).",
       "operations", std::nullopt},
      {"Pocket Clearing",
       "Hollows out closed regions with concentric, continuous spiral, raster, adaptive, or morphing paths. Direction, "
       "entry move, finishing allowance, and previous-tool rest cleanup can be configured.",
       "operations", std::nullopt},
      {"Roughing & Finishing",
       "Profiles, pockets, and inlays can leave radial or axial roughing stock, then cut final geometry at a dedicated "
       "finish feed. Spring passes repeat the final contour to compensate for tool or material deflection.",
       "operations", std::nullopt},
      {"Adaptive Clearing",
       "Steers the cutter through the pocket so its engagement stays near the angle implied by the stepover, avoiding "
       "full-width slotting. Preview and verify feeds for the selected cutter and material.",
       "operations", std::nullopt},
      {"V-Carve Engraving",
       "Creates a 3D bevel or engraving. The V-bit centers itself between vectors, and the cutting depth scales "
       "automatically with the width of the shape, creating sharp, tapering corners.",
       "operations", std::nullopt},
      {"Inlay Pairs (Male/Female)",
       "Generates interlocking wood or acrylic parts. It cuts a recessed Female pocket and a mirrored Male plug. An "
       "inlay clearance parameter provides a perfect snug fit.",
       "operations", std::nullopt},
      {"Prism Carving",
       "Creates raised 3D lettering or shapes. A V-bit runs along the outside of the shape, carving beveled slopes "
       "downwards, leaving a raised prism that stands proud.",
       "operations", std::nullopt},
      {"G0 - Rapid Positioning",
       "Moves the tool at maximum machine speed to the target coordinates. Used exclusively for non-cutting traversals "
       "above the material.",
       "gcode", std::string_view("G0 X10.0 Y20.0 Z5.0")},
      {"G1 - Linear Interpolation",
       "Moves the tool in a straight line at the specified Feed Rate (F). This is the primary command used for actual "
       "cutting sweeps.",
       "gcode", std::string_view("G1 X10.0 Y20.0 Z-2.0 F1200")},
      {"G2 & G3 - Arc Movements",
       "Controls clockwise (G2) or counter-clockwise (G3) helical or circular arc cuts. Reduces G-code file size "
       "compared to numerous tiny linear segments.",
       "gcode", std::string_view("G2 X15.0 Y15.0 I5.0 J0.0 F1000")},
      {"M3, M4 & M5 - Spindle Control",
       "M3 starts the spindle rotating clockwise (CW), M4 starts it rotating counter-clockwise (CCW), and M5 stops the "
       "spindle completely.",
       "gcode", std::string_view("M3 S18000 ; Start CW\nM4 S18000 ; Start CCW\n...\nM5 ; Stop Spindle")},
      {"G4 - Dwell / Wait",
       "Pauses movement for a duration to allow the spindle to reach full speed. Depending on the post-processor "
       "dialect, P specifies seconds (GRBL, LinuxCNC, Mach3) or milliseconds (Marlin, Fanuc).",
       "gcode", std::string_view("G4 P2.5 ; Wait 2.5s (GRBL)\nG4 P2500 ; Wait 2500ms (Marlin)")},
      {"M8 & M9 - Coolant Control",
       "M8 turns on the coolant system (mist/flood). M9 turns off all coolant. Marlin uses M106 S255 to turn on and "
       "M107 to turn off.",
       "gcode", std::string_view("M8 ; Coolant ON\n...\nM9 ; Coolant OFF")},
      {"Post-Processor Dialects",
       "CNC controllers interpret instructions differently. Post-processors translate paths to specific dialects: GRBL "
       "(Mist/Flood, CW), Marlin (ms dwells, M106/M107 coolant, no G94), LinuxCNC & Mach3 (setup cancel block "
       "G17/G40/G49/G80, G30 homes), or Fanuc / Haas (percent wrappers %, sequence numbers N10, safe Z-first G28 "
       "homing).",
       "gcode", std::nullopt},
  };
  return kConcepts;
}

// HelpView makes one chip per entry in this order and later pairs chip i with entry i by position,
// so the order must stay the same from call to call. A new id also needs concepts that carry it,
// otherwise its chip leads to the empty state.
const std::vector<HelpCategory>& helpCategories() {
  // The id "all" is compared literally in filterHelpConcepts and is the category HelpView starts
  // with, so renaming it means changing those places too.
  static const std::vector<HelpCategory> kCategories = {
      {"all", "All Topics"},        {"setup", "Setup & Material"}, {"tooling", "Tool & Speeds"},
      {"operations", "Operations"}, {"gcode", "G-Code"},
  };
  return kCategories;
}

namespace {

// Lower-cases through QString so that letters outside ASCII fold as well, which a byte-wise
// conversion of UTF-8 would not do. The length is passed explicitly because a string view need not
// end in a null character.
QString lower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

}  // namespace

// Spaces are removed at the two ends only: "  Feed Rate " becomes "feed rate", while a double
// space inside stays and then matches no single one. Text made only of spaces becomes empty, which
// the filter takes as no restriction.
std::string normalizeHelpQuery(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower().toStdString();
}

// The query is one substring, not a list of words: "feed rate" finds "Feed Rate (XY)", but "rate
// feed" does not. It can also match inside the body, so "g0" finds Safe Z Height through its
// "(G0)". A query with capitals finds nothing, because the texts are lowered and the query is not.
// A category id that no concept carries gives an empty list.
std::vector<std::size_t> filterHelpConcepts(const std::string& query, std::string_view category) {
  // Converted once here rather than for every concept.
  const QString q = QString::fromStdString(query);
  std::vector<std::size_t> shown;
  const auto& concepts = helpConcepts();
  for (std::size_t i = 0; i < concepts.size(); ++i) {
    const HelpConcept& c = concepts[i];
    // The category is tested first because it is a plain comparison, while the text test builds
    // lower-case copies.
    if (category != "all" && category != c.category) continue;
    // An empty query is contained in every title, so each concept of the category passes. The
    // example is tested for presence before it is dereferenced, since many concepts have none.
    const bool match =
        lower(c.title).contains(q) || lower(c.body).contains(q) || (c.example && lower(*c.example).contains(q));
    // Indices are added in ascending order, which keeps the glossary's own order in the result.
    if (match) shown.push_back(i);
  }
  return shown;
}

// Dealing the entries out alternately keeps the filtered order when the cards are read row by row.
// For example {0, 3, 5} at width 701 gives left {0, 5} and right {3}. The left column is as long
// as the right or one longer.
HelpColumns splitHelpColumns(const std::vector<std::size_t>& shown, int availableWidth) {
  HelpColumns columns;
  // Exactly 700 still means one column. HelpView repeats this test as "greater than" to record its
  // column count, so the two must change together. The right list stays empty here.
  if (availableWidth <= kHelpTwoColumnWidth) {
    columns.left = shown;
    return columns;
  }
  // The parity is that of the position in the filtered list, not of the concept's index, so the
  // columns stay balanced whatever the filter leaves.
  for (std::size_t i = 0; i < shown.size(); ++i) (i % 2 == 0 ? columns.left : columns.right).push_back(shown[i]);
  return columns;
}

}  // namespace carvolane::app
