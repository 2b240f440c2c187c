/*
 * Turns constant tables of shapes, lattices and reliefs, plus the sketch shape templates, into one
 * list of catalogue items built on first request and kept for the life of the process. Each item
 * carries a builder rather than a finished source, so listing or filtering the catalogue builds no
 * source and asks the relief engine nothing; a builder runs when a source or default draft is
 * first requested. Copies of an item share one cache, guarded by its mutex. The rest is lookup
 * over fixed tables, giving inspectors the parameters of a shape and the grouping, wording and
 * visibility of motif component parameters.
 */
#include "domain/studio/studio_catalog.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "domain/design/repeat_pattern.hpp"
#include "domain/design/sketch_shape_templates.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

// State shared by all copies of one item. The mutex can be neither copied nor moved, so the item
// holds this through a shared_ptr, which also means a source built through one copy is ready for
// the others.
struct StudioCatalogItem::Cache {
  // May be empty only when `source` is already filled, as it is for imported items.
  SourceBuilder builder;
  std::mutex mutex;
  // Empty until the builder first succeeds; source() never replaces it afterwards.
  std::optional<StudioSource> source;
};

namespace {

constexpr const char* kShapeIcon = "studio/shape";
constexpr const char* kLatticeIcon = "studio/lattice";
constexpr const char* kReliefIcon = "studio/relief";
constexpr const char* kImageIcon = "studio/image";

// One catalogue row per shape. `adjust` is called without a null check, so a shape that keeps the
// defaults still needs an empty lambda. The lambdas must stay captureless to convert to a plain
// function pointer.
struct ShapeEntry {
  CncShapeType type;
  const char* name;
  // Only the values that differ from the parameter record's own defaults.
  void (*adjust)(CncShapeParameters&);
};

using T = CncShapeType;
using Q = CncShapeParameters;

// The row order is the order of the shapes in the catalogue. The array is sized by
// kCncShapeTypeCount: too many rows fail to compile, but too few compile and leave trailing rows
// with null `name` and `adjust`, so a new shape type needs a row here as well as a case in
// shapeParameters().
const std::array<ShapeEntry, kCncShapeTypeCount>& shapeEntries() {
  static const std::array<ShapeEntry, kCncShapeTypeCount> entries = {{
      {T::rectangle, "Rectangle", [](Q&) {}},
      {T::roundedRectangle, "Rounded Rectangle", [](Q&) {}},
      {T::circle, "Circle", [](Q&) {}},
      {T::oval, "Oval", [](Q&) {}},
      {T::diamond, "Diamond", [](Q&) {}},
      {T::obroundSlot, "Obround Slot", [](Q& p) { p.height = 20; }},
      {T::polygon, "Polygon", [](Q&) {}},
      {T::ring, "Ring", [](Q& p) { p.boreDiameter = 60; }},
      {T::keyholeSlot, "Keyhole Slot", [](Q& p) { p.width = 80, p.height = 8, p.diameter = 30; }},
      {T::holeRow, "Hole Row", [](Q&) {}},
      {T::boltCircle, "Bolt Circle", [](Q& p) { p.holeCount = 6; }},
      {T::counterbore, "Counterbore", [](Q& p) { p.diameter = 20, p.boreDiameter = 8; }},
      {T::holeGrid, "Hole Grid", [](Q&) {}},
      {T::mountingPlate, "Mounting Plate", [](Q&) {}},
      {T::circularFlange, "Circular Flange", [](Q&) {}},
      {T::lPlate, "L-Plate", [](Q&) {}},
      {T::tPlate, "T-Plate", [](Q&) {}},
      {T::star, "Parametric Star", [](Q&) {}},
      {T::cross, "Cross", [](Q& p) { p.height = 100, p.armWidth = 30, p.barThickness = 30; }},
      {T::arrow, "Arrow", [](Q& p) { p.width = 120, p.barThickness = 45; }},
      {T::archPlaque, "Arch Plaque", [](Q& p) { p.width = 120, p.height = 80; }},
      {T::decorativeGear, "Decorative Gear",
       [](Q& p) { p.boreDiameter = 20, p.pointCount = 16, p.innerRatioPercent = 82; }},
      {T::decorativeSprocket, "Decorative Sprocket",
       [](Q& p) { p.boreDiameter = 20, p.pointCount = 12, p.innerRatioPercent = 76; }},
      {T::decorativeTimingPulley, "Decorative Timing Pulley",
       [](Q& p) { p.boreDiameter = 20, p.pointCount = 24, p.innerRatioPercent = 90; }},
      {T::fan, "Fan", [](Q& p) { p.boreDiameter = 16, p.pointCount = 7, p.innerRatioPercent = 35; }},
      {T::propeller, "Propeller",
       [](Q& p) { p.diameter = 120, p.boreDiameter = 12, p.pointCount = 3, p.innerRatioPercent = 28; }},
      {T::cam, "Cam", [](Q& p) { p.boreDiameter = 15, p.innerRatioPercent = 65; }},
      {T::genevaWheel, "Geneva Wheel", [](Q& p) { p.boreDiameter = 16, p.pointCount = 6, p.innerRatioPercent = 62; }},
      {T::ratchetWheel, "Ratchet Wheel",
       [](Q& p) { p.boreDiameter = 16, p.pointCount = 16, p.innerRatioPercent = 78; }},
      {T::wrench, "Wrench", [](Q& p) { p.width = 140, p.height = 36, p.boreDiameter = 18, p.armWidth = 16; }},
      {T::lobedKnob, "Lobed Knob",
       [](Q& p) { p.diameter = 90, p.boreDiameter = 12, p.pointCount = 6, p.innerRatioPercent = 78; }},
      {T::handwheel, "Handwheel", [](Q& p) { p.diameter = 120, p.boreDiameter = 18, p.innerRatioPercent = 42; }},
      {T::dialPlate, "Dial Plate",
       [](Q& p) { p.diameter = 120, p.boreDiameter = 16, p.pointCount = 24, p.innerRatioPercent = 88; }},
  }};
  return entries;
}

// Folds the shape type's own categories into the coarser ones shown in the studio: "Basic" and
// "Specialty" become "Basic Shapes", "Plates" and "Holes & Slots" become "Plates & Holes". Any
// other category, such as "Mechanical", passes through unchanged.
std::string shapeCategory(CncShapeType type) {
  const std::string_view own = category(type);
  if (own == "Basic" || own == "Specialty") return "Basic Shapes";
  if (own == "Plates" || own == "Holes & Slots") return "Plates & Holes";
  return std::string(own);
}

struct LatticeEntry {
  RepeatPatternMotif motif;
  const char* name;
};

// Scallop and chevron also occur among the reliefs; the "lattice_" and "relief_" prefixes given in
// buildItems() keep the ids apart.
constexpr std::array<LatticeEntry, kRepeatPatternMotifCount> kLattices = {{
    {RepeatPatternMotif::diamondLattice, "Diamond lattice"},
    {RepeatPatternMotif::chevron, "Chevron"},
    {RepeatPatternMotif::hexagon, "Hexagon"},
    {RepeatPatternMotif::wave, "Wave"},
    {RepeatPatternMotif::herringbone, "Herringbone"},
    {RepeatPatternMotif::scallop, "Scallop"},
    {RepeatPatternMotif::ogee, "Ogee"},
    {RepeatPatternMotif::moroccanTile, "Moroccan tile"},
    {RepeatPatternMotif::seedOfLife, "Seed of life"},
    {RepeatPatternMotif::artDecoFan, "Art deco fan"},
    {RepeatPatternMotif::greekKey, "Greek key"},
    {RepeatPatternMotif::basketWeave, "Basket weave"},
}};

// `pattern` serves twice: it is the key handed to ReliefSource::defaults() and the tail of the
// item id. Changing it therefore changes the id by which find() recognises the item.
struct ReliefEntry {
  const char* pattern;
  const char* name;
  const char* category;
  const char* description;
};

// Rows of one category need not be adjacent for categoriesOf(), but the first row of each decides
// where that category appears. The array size is written out, so it has to be raised when a row is
// added.
constexpr std::array<ReliefEntry, 19> kReliefs = {{
    {"scallop", "Scallop", "Organic & Flowing", "Overlapping shell scallops with smooth curved ridgelines."},
    {"dunes", "Dunes", "Organic & Flowing", "Sweeping sand ridges with layered, organic curves."},
    {"seafoam", "Seafoam", "Organic & Flowing", "Gentle bubbling foam texture with organic cell variations."},
    {"drape", "Drape", "Organic & Flowing", "Flowing cloth folds with cascading undulating highlights."},
    {"petals", "Petals", "Organic & Flowing", "A sculpted rosette with gently twisting layers of petals."},
    {"waves", "Waves", "Waves & Water", "Gently winding grooves for continuous ball-nose carving."},
    {"current", "Current", "Waves & Water", "Directional fluid currents creating organic wave paths."},
    {"ripples", "Water Ripples", "Waves & Water", "Interference from seeded drop points with adjustable decay."},
    {"flutes", "Flutes", "Grooves & Flutes", "Broad straight grooves with a smooth rounded profile."},
    {"rings", "Rings", "Grooves & Flutes", "Smooth concentric grooves, finished one ring at a time."},
    {"undulating", "Undulating Flutes", "Grooves & Flutes", "Winding flutes with slowly varying depth."},
    {"ribbons", "Woven Ribbons", "Weaves & Braids", "Broad interlaced ribbons with shallow over-under transitions."},
    {"rope", "Twisted Rope", "Weaves & Braids", "Crossing helical ridges for a shallow rope-like relief."},
    {"chladni", "Chladni Waves", "Geometric & Harmonics", "Symmetrical standing-wave relief with two harmonic modes."},
    {"guilloche", "Guilloch\u00e9 Rosette", "Geometric & Harmonics",
     "Interlocking radial waves with adjustable lobes."},
    {"chevron", "Twisted Chevron", "Geometric & Harmonics",
     "Alternating chevron tiles with curved, twisted interiors."},
    {"dimples", "Gouged Dimples", "Cellular & Scales", "Shallow rounded dishes with a hand-carved cellular layout."},
    {"pebbles", "Voronoi Pebbles", "Cellular & Scales", "Rounded raised cells separated by softened valleys."},
    {"scales", "Seigaiha Scales", "Cellular & Scales", "Overlapping rounded scales with stagger and tilt controls."},
}};

// Appends the four groups in the order items() promises. The lambdas capture small values by copy,
// so they stay valid after the loops end and can run at any later time.
std::vector<StudioCatalogItem> buildItems() {
  std::vector<StudioCatalogItem> items;
  // Only a capacity hint. If the number of sketch templates differs from the figure here, the
  // vector still grows as needed and the list comes out the same.
  items.reserve(kCncShapeTypeCount + 15 + kLattices.size() + kReliefs.size());
  for (const ShapeEntry& entry : shapeEntries()) {
    const std::string typeName(name(entry.type));
    // Tests the shape type's own category, not the folded one, to choose the wording that warns
    // against using the profile as a machine part.
    const bool mechanical = category(entry.type) == "Mechanical";
    items.emplace_back("shape_" + typeName, entry.name, shapeCategory(entry.type),
                       mechanical ? "Decorative profile; not an engineered machine component."
                                  : "Parametric profile with precise dimensions.",
                       StudioItemKind::cncShape, kShapeIcon, [type = entry.type, adjust = entry.adjust]() {
                         // Starts from the record's defaults and then applies the row's changes.
                         // For the ring only boreDiameter is set, to 60, and every other parameter
                         // keeps its default.
                         ShapeSource source{type, CncShapeParameters{}};
                         adjust(source.parameters);
                         return Result<StudioSource>(StudioSource(source));
                       });
  }
  for (const SketchShapeTemplate& motif : sketchShapeTemplates()) {
    items.emplace_back("motif_" + motif.id, motif.name, "Procedural Motifs", motif.description,
                       StudioItemKind::proceduralMotif, "studio/motif/" + motif.id, [id = motif.id]() {
                         // Looks the template up again by id when the source is requested, so its
                         // document is not serialised while the list is being built. The id comes
                         // from sketchShapeTemplates() itself, and the lookup has to go on finding
                         // it.
                         const SketchShapeTemplate* found = findSketchShapeTemplate(id);
                         return Result<StudioSource>(StudioSource(MotifSource(id, found->document().dump())));
                       });
  }
  for (const LatticeEntry& entry : kLattices) {
    items.emplace_back("lattice_" + std::string(name(entry.motif)), entry.name, "Lattices & Tiles",
                       "Geometric tile for single or repeated designs.", StudioItemKind::geometricLattice, kLatticeIcon,
                       [motif = entry.motif]() { return Result<StudioSource>(StudioSource(LatticeSource{motif})); });
  }
  for (const ReliefEntry& entry : kReliefs) {
    items.emplace_back(std::string("relief_") + entry.pattern, entry.name, entry.category, entry.description,
                       StudioItemKind::relief, kReliefIcon,
                       [pattern = std::string(entry.pattern)]() -> Result<StudioSource> {
                         // The one builder here that can report failure. It passes the failure on,
                         // and source() then leaves the cache empty so that a later request can
                         // succeed.
                         auto source = ReliefSource::defaults(pattern);
                         if (!source) return source.failure();
                         return StudioSource(std::move(source).value());
                       });
  }
  return items;
}

// Descriptor for a dimension in millimetres, limited to 0.1 to 2000, so zero is outside the range.
// `key` names the shape parameter, while `label` varies with the shape that uses it.
StudioParameter length(const char* key, const char* label) {
  return {key, label, std::string("mm"), 0.1, 2000.0, 1.0, false};
}
// Kept apart from length() because its range starts at 0, which leaves room for a square corner,
// and because it uses 0.5 where length() uses 1.0.
StudioParameter cornerRadius() { return {"cornerRadius", "Corner Radius", std::string("mm"), 0.0, 2000.0, 0.5, false}; }
// Descriptor for a count. It has no unit, and it alone among these helpers sets the final flag to
// true.
StudioParameter counted(const char* key, const char* label, double min, double max) {
  return {key, label, std::nullopt, min, max, 1.0, true};
}
StudioParameter percent(const char* key, const char* label, double min, double max) {
  return {key, label, std::string("%"), min, max, 1.0, false};
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The order here is the order in which advanced() lists these keys, whatever order the component
// gives them in.
constexpr std::array<std::string_view, 5> kTransformKeys = {"scale", "rotation", "mirror", "x", "y"};

}  // namespace

// ---- Items ----

StudioCatalogItem::StudioCatalogItem(std::string id, std::string name, std::string category, std::string description,
                                     StudioItemKind kind, std::string icon, SourceBuilder builder)
    : id_(std::move(id)),
      name_(std::move(name)),
      category_(std::move(category)),
      description_(std::move(description)),
      kind_(kind),
      icon_(std::move(icon)),
      cache_(std::make_shared<Cache>()) {
  // Set before the constructor returns, so no copy of the item can see the cache without its
  // builder.
  cache_->builder = std::move(builder);
}

// Wraps an imported height map as an item that is not part of items(), so find() does not return
// it. The title is the height map's name, or "Imported relief" when there is no height map or its
// name is empty.
StudioCatalogItem StudioCatalogItem::imported(const ReliefSource& source) {
  const auto& heightmap = source.design().heightmap();
  std::string title = heightmap && !heightmap->name.empty() ? heightmap->name : std::string("Imported relief");
  StudioCatalogItem item(StudioSource(source).itemId(), std::move(title), "Imported heightmap",
                         "White is highest; black is deepest.", StudioItemKind::relief, kImageIcon, nullptr);
  // Fills the cache up front because this item has no builder. Without this step source() would
  // call an empty std::function, which throws.
  item.cache_->source.emplace(source);
  return item;
}

// Returns a copy of the cached source, building it first if needed. The lock is held while the
// builder runs, so simultaneous callers wait and get the same result instead of building twice.
// The mutex is not recursive, so a builder must not ask its own item for the source. A failure
// stores nothing, and the next call runs the builder again.
Result<StudioSource> StudioCatalogItem::source() const {
  std::lock_guard lock(cache_->mutex);
  if (cache_->source) return *cache_->source;
  auto built = cache_->builder();
  if (!built) return built.failure();
  cache_->source.emplace(*built);
  return *cache_->source;
}

// Moves from the local copy that source() returned, so the cached source stays intact and each
// draft starts from the same default.
Result<StudioDraft> StudioCatalogItem::defaultDraft() const {
  auto built = source();
  if (!built) return built.failure();
  return StudioDraft(std::move(built).value());
}

// ---- Catalogue ----

const std::vector<StudioCatalogItem>& StudioCatalog::items() {
  // A function-local static is initialised once even when several threads arrive together. The
  // vector is const from then on, which is what keeps the pointers returned by find() valid.
  static const std::vector<StudioCatalogItem> all = buildItems();
  return all;
}

// Returns copies in catalogue order. They share their caches with the originals, so a source built
// through a filtered list is not built again elsewhere.
std::vector<StudioCatalogItem> StudioCatalog::of(StudioOutput output) {
  std::vector<StudioCatalogItem> matching;
  for (const auto& item : items()) {
    if (item.output() == output) matching.push_back(item);
  }
  return matching;
}

// Linear search for an exact id. The pointer refers into the static list, so callers do not own
// it, and it is null for an unknown id.
const StudioCatalogItem* StudioCatalog::find(std::string_view id) {
  for (const auto& item : items()) {
    if (item.id() == id) return &item;
  }
  return nullptr;
}

// The second test is needed because imported reliefs have no entry in items(); a relief counts as
// imported when its design holds a height map.
bool StudioCatalog::accepts(const StudioDraft& draft) {
  if (find(draft.itemId()) != nullptr) return true;
  const ReliefSource* relief = draft.source().relief();
  return relief != nullptr && relief->design().heightmap().has_value();
}

// "All" is present even when no item has the requested output, so the result is never empty.
std::vector<std::string> StudioCatalog::categoriesOf(StudioOutput output) {
  std::vector<std::string> categories{"All"};
  for (const auto& item : items()) {
    if (item.output() == output && !contains(categories, item.category())) categories.push_back(item.category());
  }
  return categories;
}

// Lists the parameters an inspector offers for a shape, in display order. One key can carry
// different labels: "diameter" is "Diameter" for a circle, "Head Diameter" for a keyhole slot and
// "Outside Diameter" for a ring. Ranges can differ too: "pointCount" runs from 3 to 32 for a star
// but from 3 to 64 for the rotary shapes.
std::vector<StudioParameter> StudioCatalog::shapeParameters(CncShapeType type) {
  const auto width = [] { return length("width", "Width"); };
  const auto height = [] { return length("height", "Height"); };
  const auto outside = [] { return length("diameter", "Outside Diameter"); };
  const auto centerBore = [] { return length("boreDiameter", "Center Bore"); };
  const auto holeDiameter = [] { return length("holeDiameter", "Hole Diameter"); };
  const auto holeCount = [] { return counted("holeCount", "Hole Count", 1, 64); };
  const auto armWidth = [] { return length("armWidth", "Arm Width"); };
  const auto profileDepth = [] { return percent("innerRatioPercent", "Profile Depth", 1, 99); };
  // Shared by the toothed, bladed and similar round shapes, which differ only in what they call
  // `pointCount`. The row defaults in shapeEntries() should stay within these limits; the
  // propeller's 3 blades sit exactly on the minimum.
  const auto rotary = [&](const char* countLabel) {
    return std::vector<StudioParameter>{outside(), centerBore(), counted("pointCount", countLabel, 3, 64),
                                        profileDepth()};
  };
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // new shape type missing here.
  switch (type) {
    case T::rectangle:
    case T::oval:
    case T::diamond:
    case T::archPlaque: return {width(), height()};
    case T::roundedRectangle: return {width(), height(), cornerRadius()};
    case T::circle: return {length("diameter", "Diameter")};
    case T::polygon: return {outside(), counted("sides", "Sides", 3, 64)};
    case T::ring: return {outside(), length("boreDiameter", "Inside Diameter")};
    case T::obroundSlot: return {length("width", "Overall Length"), length("height", "Slot Width")};
    case T::keyholeSlot:
      return {length("width", "Overall Length"), length("diameter", "Head Diameter"), length("height", "Slot Width")};
    case T::holeRow: return {holeDiameter(), length("spacing", "Center Spacing"), holeCount()};
    case T::boltCircle: return {length("boltCircleDiameter", "Bolt Circle Diameter"), holeDiameter(), holeCount()};
    case T::holeGrid:
      return {holeDiameter(), length("spacing", "Center Spacing"), counted("rowCount", "Row Count", 1, 32),
              counted("columnCount", "Column Count", 1, 32)};
    case T::counterbore:
      return {length("diameter", "Counterbore Diameter"), length("boreDiameter", "Through-hole Diameter")};
    case T::mountingPlate:
      return {width(), height(), cornerRadius(), holeDiameter(), length("holeInset", "Hole Inset")};
    case T::circularFlange:
      return {outside(), centerBore(), length("boltCircleDiameter", "Bolt Circle Diameter"), holeDiameter(),
              holeCount()};
    case T::lPlate: return {width(), height(), armWidth()};
    case T::tPlate:
    case T::cross:
    case T::arrow: return {width(), height(), armWidth(), length("barThickness", "Bar Thickness")};
    case T::star:
      return {outside(), counted("pointCount", "Point Count", 3, 32),
              percent("innerRatioPercent", "Inner Radius", 6, 94)};
    case T::decorativeGear:
    case T::decorativeSprocket:
    case T::decorativeTimingPulley: return rotary("Tooth Count");
    case T::fan:
    case T::propeller: return rotary("Blade Count");
    case T::genevaWheel:
    case T::ratchetWheel:
    case T::lobedKnob:
    case T::handwheel:
    case T::dialPlate: return rotary("Feature Count");
    case T::cam: return {outside(), centerBore(), percent("innerRatioPercent", "Minimum Radius", 1, 99)};
    case T::wrench: return {width(), height(), centerBore(), armWidth()};
  }
  // Reached only for a value that matches no case; the inspector then gets no parameters.
  return {};
}

// ---- Motif layout ----

std::optional<StudioMotifLayout> StudioMotifLayout::of(std::string_view kind) {
  struct Row {
    std::string_view kind;
    std::vector<std::string> primary;
    std::vector<std::string> detail;
  };
  // "accent" has a row with two empty lists, so it yields a layout, unlike an unknown kind, which
  // yields none. The rows are kept in static storage and the caller receives copies.
  static const std::vector<Row> rows = {
      {"star", {"points", "outer", "inner"}, {}},
      {"radial", {"count", "outer", "inner"}, {"width"}},
      {"tracery", {"lobes", "outer", "inner"}, {"cusp"}},
      {"spiral", {"arms", "turns", "outer", "inner"}, {"width"}},
      {"celticknot", {"lobes", "radius", "inner"}, {"width"}},
      {"girih", {"symmetry", "outer", "inner"}, {"strap", "ring"}},
      {"palmette", {"leaves", "spread", "outer", "inner"}, {"width"}},
      {"meander", {"cycles", "turns", "length", "height"}, {"thickness"}},
      {"kumiko", {"rows", "columns", "size", "spacing"}, {"style"}},
      {"seigaiha", {"rows", "columns", "size", "spacing"}, {"rings"}},
      {"repeat", {"rows", "columns", "size", "spacing"}, {"stagger"}},
      {"border", {"inset", "radius"}, {"ornaments", "size", "spacing"}},
      {"accent", {}, {}},
  };
  for (const Row& row : rows) {
    if (row.kind == kind) return StudioMotifLayout{row.primary, row.detail};
  }
  return std::nullopt;
}

// Collects what the layout does not place elsewhere. For kind "star" with keys "points", "x",
// "phase", "scale", the first loop adds "scale" and "x" in transform order, "points" is dropped as
// primary, and "phase" follows, giving "scale", "x", "phase". A kind without a layout, or with an
// empty one, keeps all its keys. Repeated keys appear once.
std::vector<std::string> StudioMotifLayout::advanced(std::string_view kind, const std::vector<std::string>& keys) {
  std::vector<std::string> result;
  for (std::string_view transform : kTransformKeys) {
    if (contains(keys, transform)) result.emplace_back(transform);
  }
  const auto layout = of(kind);
  for (const std::string& key : keys) {
    if (std::find(kTransformKeys.begin(), kTransformKeys.end(), key) != kTransformKeys.end()) continue;
    if (layout && (contains(layout->primary, key) || contains(layout->detail, key))) continue;
    if (!contains(result, key)) result.push_back(key);
  }
  return result;
}

// The scale label applies to every kind and so is checked first. Otherwise a row must match both
// kind and key: "size" reads "Bead diameter" for a border and "Cell size" for kumiko, while for
// seigaiha, which has no row, the engine's label is used.
std::string StudioMotifLayout::label(std::string_view kind, std::string_view key, const std::string& engineLabel) {
  if (key == "scale") return "Component scale";
  struct Row {
    std::string_view kind, key, label;
  };
  static constexpr std::array<Row, 7> rows = {{
      {"border", "size", "Bead diameter"},
      {"border", "spacing", "Bead spacing"},
      {"repeat", "size", "Leaf height"},
      {"kumiko", "size", "Cell size"},
      {"girih", "inner", "Inner radius"},
      {"girih", "outer", "Outer radius"},
      {"meander", "cycles", "Repeats along band"},
  }};
  for (const Row& row : rows) {
    if (row.kind == kind && row.key == key) return std::string(row.label);
  }
  return engineLabel;
}

// The order of the tests matters: texts for particular keys come before the general one for
// ratios, so "spacing" keeps its center-to-center wording even when its descriptor is a ratio. A
// "width" outside radial and palmette falls through to the ratio text, or to none.
std::optional<std::string> StudioMotifLayout::help(std::string_view kind, std::string_view key,
                                                   std::string_view descriptorKind) {
  if (key == "x") return "Across the design width; 50% is centered.";
  if (key == "y") return "Down the design height; 50% is centered.";
  if (key == "scale") return "Scales this component inside the design area.";
  if (key == "spacing") return "Center-to-center distance, as a percentage of the shorter design side.";
  if (key == "cusp") return "Higher values make the joins between lobes sharper.";
  if (key == "width" && kind == "radial") return "Higher values make each petal broader.";
  if (key == "width" && kind == "palmette") return "Higher values make each leaf broader.";
  if (descriptorKind == "ratio") return "Percentage of the shorter design side, before component scaling.";
  return std::nullopt;
}

// Hides parameters that have no effect until another one is set. Bead size and spacing show only
// when "ornaments" is exactly 1, and "stagger" only with more than one row, so 1 hides it and 2
// shows it. If the lookup is empty or has no value for the controlling key, these parameters stay
// hidden; all others are visible.
bool StudioMotifLayout::visible(std::string_view kind, std::string_view key, const Lookup& values) {
  if (kind == "border" && (key == "size" || key == "spacing")) {
    const auto ornaments = values ? values("ornaments") : std::nullopt;
    return ornaments && *ornaments == 1.0;
  }
  if (kind == "repeat" && key == "stagger") {
    const auto rows = values ? values("rows") : std::nullopt;
    return rows && *rows > 1.0;
  }
  return true;
}

}  // namespace carvolane::app
