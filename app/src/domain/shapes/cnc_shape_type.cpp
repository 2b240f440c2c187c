/*
 * Maps each shape type to its persisted name, display label and category through one compile-time
 * table, and maps a name back to its type. Rows are found by the enum's integer value, so they
 * must follow the declaration order, and a static_assert stops the build when they do not. Lookups
 * by type go through info(), while the reverse lookup scans the names.
 */
#include "domain/shapes/cnc_shape_type.hpp"

namespace carvolane::app {

namespace {

struct TypeInfo {
  CncShapeType type;
  const char* name;
  const char* label;
  const char* category;
};

constexpr const char* kBasic = "Basic";
constexpr const char* kHoles = "Holes & Slots";
constexpr const char* kPlates = "Plates";
constexpr const char* kSpecialty = "Specialty";
constexpr const char* kMechanical = "Mechanical";

using T = CncShapeType;
// The size is fixed by kCncShapeTypeCount, so an extra row fails to compile. A missing row leaves
// a zeroed entry at the end whose type is 0, which the order check below rejects.
constexpr std::array<TypeInfo, kCncShapeTypeCount> kTypes = {{
    {T::rectangle, "rectangle", "Rectangle", kBasic},
    {T::roundedRectangle, "roundedRectangle", "Rounded Rectangle", kBasic},
    {T::circle, "circle", "Circle", kBasic},
    {T::oval, "oval", "Oval", kBasic},
    {T::diamond, "diamond", "Diamond", kBasic},
    {T::obroundSlot, "obroundSlot", "Obround Slot", kHoles},
    {T::polygon, "polygon", "Polygon", kBasic},
    {T::ring, "ring", "Ring", kHoles},
    {T::keyholeSlot, "keyholeSlot", "Keyhole Slot", kHoles},
    {T::holeRow, "holeRow", "Hole Row", kHoles},
    {T::boltCircle, "boltCircle", "Bolt Circle", kHoles},
    {T::counterbore, "counterbore", "Counterbore", kHoles},
    {T::holeGrid, "holeGrid", "Hole Grid", kHoles},
    {T::mountingPlate, "mountingPlate", "Mounting Plate", kPlates},
    {T::circularFlange, "circularFlange", "Circular Flange", kPlates},
    {T::lPlate, "lPlate", "L-Plate", kPlates},
    {T::tPlate, "tPlate", "T-Plate", kPlates},
    {T::star, "star", "Parametric Star", kSpecialty},
    {T::cross, "cross", "Cross", kSpecialty},
    {T::arrow, "arrow", "Arrow", kSpecialty},
    {T::archPlaque, "archPlaque", "Arch Plaque", kSpecialty},
    {T::decorativeGear, "decorativeGear", "Decorative Gear", kMechanical},
    {T::decorativeSprocket, "decorativeSprocket", "Decorative Sprocket", kMechanical},
    {T::decorativeTimingPulley, "decorativeTimingPulley", "Timing Pulley", kMechanical},
    {T::fan, "fan", "Fan", kMechanical},
    {T::propeller, "propeller", "Propeller", kMechanical},
    {T::cam, "cam", "Cam", kMechanical},
    {T::genevaWheel, "genevaWheel", "Geneva Wheel", kMechanical},
    {T::ratchetWheel, "ratchetWheel", "Ratchet Wheel", kMechanical},
    {T::wrench, "wrench", "Wrench", kMechanical},
    {T::lobedKnob, "lobedKnob", "Lobed Knob", kMechanical},
    {T::handwheel, "handwheel", "Handwheel", kMechanical},
    {T::dialPlate, "dialPlate", "Dial Plate", kMechanical},
}};

// Row i must hold the enumerator whose value is i: roundedRectangle is 1 and sits in the second
// row.
constexpr bool table_in_enum_order() {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (static_cast<std::size_t>(kTypes[i].type) != i) return false;
  }
  return true;
}
static_assert(table_in_enum_order());

// at() throws std::out_of_range for a value cast from outside the table, such as 33, instead of
// reading past the end.
const TypeInfo& info(CncShapeType type) { return kTypes.at(static_cast<std::size_t>(type)); }

}  // namespace

const std::array<CncShapeType, kCncShapeTypeCount>& allCncShapeTypes() {
  // Built on the first call. Initialisation of a local static is thread safe, and the returned
  // reference stays valid until the program exits.
  static const auto all = [] {
    std::array<CncShapeType, kCncShapeTypeCount> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = kTypes[i].type;
    return a;
  }();
  return all;
}

std::string_view name(CncShapeType type) { return info(type).name; }

// The match is exact, case included: "lPlate" is found, while "lplate" and the label "L-Plate"
// give nothing.
std::optional<CncShapeType> cncShapeTypeFromName(std::string_view text) {
  for (const TypeInfo& t : kTypes) {
    if (text == t.name) return t.type;
  }
  return std::nullopt;
}

std::string toString(CncShapeType type) { return std::string("CncShapeType.") + info(type).name; }

std::string_view displayLabel(CncShapeType type) { return info(type).label; }

std::string_view category(CncShapeType type) { return info(type).category; }

}  // namespace carvolane::app
