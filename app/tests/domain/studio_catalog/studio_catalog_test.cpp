// The studio catalogue without the engine: its item list, lookups, shape
// descriptors, motif templates and motif component layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>

#include <map>
#include <set>
#include <string>

#include "domain/design/sketch_shape_templates.hpp"
#include "domain/studio/relief/relief_control_parameter.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

// Reads a whole file from the directory given by CARVOLANE_RELIEF_DATA. The helper returns a
// value, so it cannot use ASSERT: a file that does not open is reported by name and the read then
// gives an empty string.
std::string fixture(const char* name) {
  QFile file(QString::fromUtf8(CARVOLANE_RELIEF_DATA) + "/" + QString::fromUtf8(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll().toStdString();
}

// Both the parse and the read are unwrapped without a check of their own, so callers must pass
// well-formed source text. An unknown template id still reads here, which lets a test hand
// accepts() a draft that it has to refuse.
StudioDraft draftOf(const std::string& sourceText) {
  return StudioDraft(StudioSource::fromJson(json::parse(sourceText)->view()).value());
}

// A height-map relief read from its stored form, image included.
ReliefDesign heightmapDesign(const std::string& imageName) {
  // The image name travels with the source into the design and later becomes the name of the
  // imported catalogue item.
  auto image = HeightmapSource::fromPng(fixture("grey8.png"), imageName).value();
  json::Json design = json::parse(R"({"version":1,"pattern":"heightmap","width":80,"height":80,"depth":2,"scale":1,)"
                                  R"("distortion":0,"direction":0,"seed":1,"border":0,"parameters":{}})")
                          .value();
  // The literal above has every member but the image. It is added as a tree, in the form
  // HeightmapSource itself writes, so the two stay in step.
  design.set("heightmap", image.toJson());
  // The design goes through the reader instead of being put together by hand, so it has passed the
  // checks that a stored design passes.
  auto read = ReliefDesign::fromJson(design.view());
  EXPECT_TRUE(read.ok()) << read.error();
  return read.value();
}

// Pins the size, the order and the uniqueness of the list. The totals must agree with each other:
// 33 shapes, 15 motifs and 12 lattices make the 60 vector items, and 19 reliefs bring the list to
// 79. Adding an item means changing its kind's count, the total for its output and the overall
// total.
TEST(StudioCatalog, ItemsByOutputKindAndOrder) {
  const auto& items = StudioCatalog::items();
  ASSERT_EQ(items.size(), 79u);
  const auto vector = StudioCatalog::of(StudioOutput::vector);
  const auto surface = StudioCatalog::of(StudioOutput::surface);
  ASSERT_EQ(vector.size(), 60u);
  ASSERT_EQ(surface.size(), 19u);
  EXPECT_EQ(vector.front().name(), "Rectangle");
  EXPECT_EQ(surface.front().name(), "Scallop");
  EXPECT_EQ(surface.back().id(), "relief_scales");

  // Counted by hand from the items, so the kinds are checked independently of the filter by output
  // above.
  std::map<StudioItemKind, int> kinds;
  std::set<std::string> ids;
  for (const auto& item : items) {
    ++kinds[item.kind()];
    // insert() answers false in its second member when the id is already there, so a duplicate id
    // fails and is named.
    EXPECT_TRUE(ids.insert(item.id()).second) << item.id();
    // One check covers three strings: a single empty name, description or icon is enough to fail
    // the item.
    EXPECT_FALSE(item.name().empty() || item.description().empty() || item.icon().empty()) << item.id();
  }
  EXPECT_EQ(kinds[StudioItemKind::cncShape], 33);
  EXPECT_EQ(kinds[StudioItemKind::proceduralMotif], 15);
  EXPECT_EQ(kinds[StudioItemKind::geometricLattice], 12);
  EXPECT_EQ(kinds[StudioItemKind::relief], 19);
  // Kinds come in blocks: shapes, motifs, lattices, reliefs.
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Equal neighbours are allowed inside a block, and a step down fails. The comparison uses the
    // numeric values of StudioItemKind, so reordering that enum breaks this test even if the list
    // itself is untouched.
    EXPECT_LE(static_cast<int>(items[i - 1].kind()), static_cast<int>(items[i].kind())) << items[i].id();
  }
  // The positions follow from the block sizes: shapes fill 0 to 32, motifs 33 to 47 and lattices
  // 48 to 59. These four checks therefore hold the first and last motif and the first and last
  // lattice in place.
  EXPECT_EQ(items[33].id(), "motif_star");
  EXPECT_EQ(items[47].id(), "motif_framed_girih");
  EXPECT_EQ(items[48].id(), "lattice_diamondLattice");
  EXPECT_EQ(items[59].name(), "Basket weave");
}

// Looks items up by id and compares the texts a user would read. The rows take ids from all four
// kinds, including names that cannot be had by splitting the id, such as motif_tracery, which is
// shown as Gothic Quatrefoil.
TEST(StudioCatalog, FindGivesTheListedItem) {
  struct Row {
    const char* id;
    const char* name;
    const char* category;
    const char* description;
  } rows[] = {
      {"shape_decorativeTimingPulley", "Decorative Timing Pulley", "Mechanical",
       "Decorative profile; not an engineered machine component."},
      {"shape_star", "Parametric Star", "Basic Shapes", "Parametric profile with precise dimensions."},
      {"shape_obroundSlot", "Obround Slot", "Plates & Holes", "Parametric profile with precise dimensions."},
      {"shape_tPlate", "T-Plate", "Plates & Holes", "Parametric profile with precise dimensions."},
      {"motif_tracery", "Gothic Quatrefoil", "Procedural Motifs", "Cathedral cusped four-lobe tracery."},
      {"motif_framed_celtic", "Celtic Plaque", "Procedural Motifs", "Frame surrounding an interlocking Celtic knot."},
      {"lattice_seedOfLife", "Seed of life", "Lattices & Tiles", "Geometric tile for single or repeated designs."},
      {"relief_guilloche", "Guilloch\u00e9 Rosette", "Geometric & Harmonics",
       "Interlocking radial waves with adjustable lobes."},
      {"relief_ripples", "Water Ripples", "Waves & Water",
       "Interference from seeded drop points with adjustable decay."},
  };
  for (const Row& row : rows) {
    const StudioCatalogItem* item = StudioCatalog::find(row.id);
    // ASSERT stops the test here, because the lines below dereference the pointer.
    ASSERT_NE(item, nullptr) << row.id;
    EXPECT_EQ(item->name(), row.name) << row.id;
    EXPECT_EQ(item->category(), row.category) << row.id;
    EXPECT_EQ(item->description(), row.description) << row.id;
  }
  // An imported height map has this id but no entry in the list, so the lookup must miss. The
  // accepts() test below relies on the same fact.
  EXPECT_EQ(StudioCatalog::find("relief_heightmap"), nullptr);
  // The listed id is shape_rectangle, so a difference in case alone is enough to miss.
  EXPECT_EQ(StudioCatalog::find("shape_Rectangle"), nullptr);
  EXPECT_EQ(StudioCatalog::find(""), nullptr);
}

// Whole vectors are compared, so the order counts as well as the names. "All" leads both lists,
// and the others follow the item list: moving the first item of a category can change the result.
TEST(StudioCatalog, CategoriesInOrderOfFirstAppearance) {
  EXPECT_EQ(StudioCatalog::categoriesOf(StudioOutput::vector),
            (std::vector<std::string>{"All", "Basic Shapes", "Plates & Holes", "Mechanical", "Procedural Motifs",
                                      "Lattices & Tiles"}));
  EXPECT_EQ(StudioCatalog::categoriesOf(StudioOutput::surface),
            (std::vector<std::string>{"All", "Organic & Flowing", "Waves & Water", "Grooves & Flutes",
                                      "Weaves & Braids", "Geometric & Harmonics", "Cellular & Scales"}));
}

TEST(StudioCatalog, DefaultSourcesOfVectorItems) {
  // Every vector item builds its source without the engine, and the source
  // names the item back.
  for (const auto& item : StudioCatalog::of(StudioOutput::vector)) {
    auto draft = item.defaultDraft();
    ASSERT_TRUE(draft.ok()) << item.id() << ": " << draft.error();
    // The id is worked out from the source, so this ties the item to the source it builds: a shape
    // listed with another shape's source would fail here.
    EXPECT_EQ(draft->itemId(), item.id());
    EXPECT_EQ(draft->source().kind(), item.kind());
    // A fresh draft is not repeated, yet it still has a repeat record, and that record must equal
    // a default-constructed one.
    EXPECT_FALSE(draft->repeated());
    EXPECT_EQ(draft->repeat(), StudioRepeat{});
    // What the catalogue hands out it must also take back.
    EXPECT_TRUE(StudioCatalog::accepts(*draft)) << item.id();
  }
  // Each row is the full parameter record, including values that the shape does not show. The
  // keyhole slot differs from the rectangle in width 80, height 8 and diameter 30; the propeller
  // in diameter 120, bore 12, point count 3 and inner ratio 28. All else is the same in the three
  // rows.
  struct Row {
    const char* id;
    const char* parameters;
  } rows[] = {
      {"shape_rectangle",
       R"({"width":100.0,"height":60.0,"diameter":100.0,"cornerRadius":8.0,"sides":6,"holeDiameter":5.0,)"
       R"("holeInset":10.0,"boreDiameter":30.0,"boltCircleDiameter":70.0,"holeCount":4,"spacing":20.0,)"
       R"("armWidth":20.0,"barThickness":20.0,"pointCount":5,"innerRatioPercent":45.0,"rowCount":3,"columnCount":4})"},
      {"shape_keyholeSlot",
       R"({"width":80.0,"height":8.0,"diameter":30.0,"cornerRadius":8.0,"sides":6,"holeDiameter":5.0,)"
       R"("holeInset":10.0,"boreDiameter":30.0,"boltCircleDiameter":70.0,"holeCount":4,"spacing":20.0,)"
       R"("armWidth":20.0,"barThickness":20.0,"pointCount":5,"innerRatioPercent":45.0,"rowCount":3,"columnCount":4})"},
      {"shape_propeller",
       R"({"width":100.0,"height":60.0,"diameter":120.0,"cornerRadius":8.0,"sides":6,"holeDiameter":5.0,)"
       R"("holeInset":10.0,"boreDiameter":12.0,"boltCircleDiameter":70.0,"holeCount":4,"spacing":20.0,)"
       R"("armWidth":20.0,"barThickness":20.0,"pointCount":3,"innerRatioPercent":28.0,"rowCount":3,"columnCount":4})"},
  };
  for (const Row& row : rows) {
    auto source = StudioCatalog::find(row.id)->source().value();
    // The comparison is on text, so key order and number form matter: a length is written 100.0
    // and a count 6, and swapping the two forms would fail.
    EXPECT_EQ(source.shape()->parameters.toJson().dump(), row.parameters) << row.id;
  }
  // Two more shapes with defaults of their own: 6 holes where the rows above have 4, and an arm
  // width of 16 where they have 20.
  EXPECT_EQ(StudioCatalog::find("shape_boltCircle")->source()->shape()->parameters.holeCount, 6);
  EXPECT_EQ(StudioCatalog::find("shape_wrench")->source()->shape()->parameters.armWidth, 16);
  EXPECT_EQ(StudioCatalog::find("lattice_greekKey")->source()->lattice()->motif, RepeatPatternMotif::greekKey);
}

// Compares the document text exactly, so the order of components and parameters is part of what is
// held fixed, along with the ids, the labels and the empty paths list.
TEST(StudioCatalog, MotifDocumentsAreWrittenInTemplateOrder) {
  auto star = StudioCatalog::find("motif_star")->source().value();
  EXPECT_EQ(star.motif()->templateId(), "star");
  EXPECT_EQ(star.motif()->documentText(),
            R"({"version":2,"width":120.0,"height":120.0,"components":[{"id":"star_motif","label":"Star",)"
            R"("kind":"star","parameters":{"points":5,"inner":0.14,"outer":0.35},"paths":[]}]})");
  // Compositions keep their frame first; counts stay integers, the rest reals.
  auto girih = StudioCatalog::find("motif_framed_girih")->source().value();
  EXPECT_EQ(girih.motif()->documentText(),
            R"({"version":2,"width":120.0,"height":120.0,"components":[)"
            R"({"id":"frame","label":"Frame","kind":"border","parameters":{"inset":0.05,"radius":0.04,)"
            R"("size":0.02,"spacing":0.08,"ornaments":0.0},"paths":[]},)"
            R"({"id":"girih_center","label":"Girih Rosette","kind":"girih","parameters":{"symmetry":8,)"
            R"("inner":0.12,"outer":0.34,"strap":0.018,"ring":1.0},"paths":[]}]})");
  auto kumiko = StudioCatalog::find("motif_kumiko")->source().value();
  // Only a fragment is searched for, enough to show both number forms side by side: rows and
  // columns are written as 4, while style is written as 0.0 although its value is whole.
  EXPECT_NE(kumiko.motif()->documentText().find(R"("rows":4,"columns":4,"spacing":0.16,"size":0.08,"style":0.0)"),
            std::string::npos);

  const auto& templates = sketchShapeTemplates();
  ASSERT_EQ(templates.size(), 15u);
  int compositions = 0;
  // Counts by group name. The 15 templates match the 15 motif items of the catalogue, and 3 of
  // them are compositions.
  for (const auto& entry : templates) compositions += entry.group == "Compositions" ? 1 : 0;
  EXPECT_EQ(compositions, 3);
  // With three compositions at the end of fifteen templates, index 11 is the last place left for a
  // plain motif.
  EXPECT_EQ(templates[11].group, "Motifs");
  // Reads the second parameter by position, so reordering the palette of parameters in this
  // template breaks the line even when the values stay the same.
  EXPECT_EQ(findSketchShapeTemplate("palmette")->components[0].parameters[1].value, 140.0);
  EXPECT_EQ(findSketchShapeTemplate("leaf"), nullptr);
}

// Acceptance is wider than the list: a draft passes when its item is known, and an imported height
// map passes although find() does not know it.
TEST(StudioCatalog, AcceptsKnownItemsAndImportedHeightmaps) {
  EXPECT_TRUE(StudioCatalog::accepts(draftOf(R"({"kind":"lattice","motif":"ogee"})")));
  EXPECT_TRUE(StudioCatalog::accepts(
      draftOf(R"({"kind":"motif","template":"spiral","document":{"version":2,"components":[]}})")));
  // This draft differs from the one above only in its template id, so the id decides the answer.
  // The empty component list did not stop the spiral from being accepted.
  EXPECT_FALSE(StudioCatalog::accepts(
      draftOf(R"({"kind":"motif","template":"leaf","document":{"version":2,"components":[]}})")));

  const ReliefDesign design = heightmapDesign("walnut.png");
  const StudioDraft imported{StudioSource(ReliefSource(design))};
  // The three checks belong together: the draft has an id, the id is not listed, and the draft is
  // accepted all the same.
  EXPECT_EQ(imported.itemId(), "relief_heightmap");
  EXPECT_EQ(StudioCatalog::find(imported.itemId()), nullptr);
  EXPECT_TRUE(StudioCatalog::accepts(imported));

  // The item is built from the draft's own relief source instead of being looked up. It takes its
  // name from the image, while category and description are fixed texts.
  const StudioCatalogItem item = StudioCatalogItem::imported(*imported.source().relief());
  EXPECT_EQ(item.id(), "relief_heightmap");
  EXPECT_EQ(item.name(), "walnut.png");
  EXPECT_EQ(item.category(), "Imported heightmap");
  EXPECT_EQ(item.description(), "White is highest; black is deepest.");
  EXPECT_EQ(item.kind(), StudioItemKind::relief);
  EXPECT_EQ(item.output(), StudioOutput::surface);
  // The round trip closes here: draft to source, source to item, and the item's default draft
  // equals the draft it began with.
  EXPECT_TRUE(*item.defaultDraft() == imported);
  // The image is the very one the draft holds, not a copy.
  EXPECT_TRUE(item.source()->relief()->design().heightmap()->png.sharesWith(design.heightmap()->png));
  // An image without a name would leave the item nameless, so a fixed name takes its place.
  EXPECT_EQ(StudioCatalogItem::imported(ReliefSource(heightmapDesign(""))).name(), "Imported relief");
}

// The values in each descriptor are key, label, unit, minimum, maximum, step and whether the value
// is an integer. They are compared as a list, so the order in which the parameters are shown is
// held fixed too.
TEST(StudioCatalog, ShapeParameterDescriptors) {
  using Params = std::vector<StudioParameter>;
  // Typed as optional so that they fit the unit member directly. Counts have no unit and pass
  // std::nullopt instead.
  const std::optional<std::string> mm = std::string("mm");
  const std::optional<std::string> pct = std::string("%");
  // A corner radius may be 0, which means square corners, while width and height start at 0.1.
  EXPECT_EQ(StudioCatalog::shapeParameters(CncShapeType::roundedRectangle),
            (Params{{"width", "Width", mm, 0.1, 2000, 1, false},
                    {"height", "Height", mm, 0.1, 2000, 1, false},
                    {"cornerRadius", "Corner Radius", mm, 0, 2000, 0.5, false}}));
  EXPECT_EQ(StudioCatalog::shapeParameters(CncShapeType::holeGrid),
            (Params{{"holeDiameter", "Hole Diameter", mm, 0.1, 2000, 1, false},
                    {"spacing", "Center Spacing", mm, 0.1, 2000, 1, false},
                    {"rowCount", "Row Count", std::nullopt, 1, 32, 1, true},
                    {"columnCount", "Column Count", std::nullopt, 1, 32, 1, true}}));
  EXPECT_EQ(StudioCatalog::shapeParameters(CncShapeType::star),
            (Params{{"diameter", "Outside Diameter", mm, 0.1, 2000, 1, false},
                    {"pointCount", "Point Count", std::nullopt, 3, 32, 1, true},
                    {"innerRatioPercent", "Inner Radius", pct, 6, 94, 1, false}}));
  // The cam shares the key innerRatioPercent with the star above, but labels it Minimum Radius and
  // allows 1 to 99 instead of 6 to 94. Label and range therefore depend on the shape as well as on
  // the key.
  EXPECT_EQ(StudioCatalog::shapeParameters(CncShapeType::cam),
            (Params{{"diameter", "Outside Diameter", mm, 0.1, 2000, 1, false},
                    {"boreDiameter", "Center Bore", mm, 0.1, 2000, 1, false},
                    {"innerRatioPercent", "Minimum Radius", pct, 1, 99, 1, false}}));

  // Only labels are compared in these rows. The vector comparison still catches a parameter that
  // is missing, added or out of order.
  struct Row {
    CncShapeType type;
    std::vector<std::string> labels;
  } rows[] = {
      {CncShapeType::keyholeSlot, {"Overall Length", "Head Diameter", "Slot Width"}},
      {CncShapeType::circularFlange,
       {"Outside Diameter", "Center Bore", "Bolt Circle Diameter", "Hole Diameter", "Hole Count"}},
      {CncShapeType::decorativeSprocket, {"Outside Diameter", "Center Bore", "Tooth Count", "Profile Depth"}},
      {CncShapeType::propeller, {"Outside Diameter", "Center Bore", "Blade Count", "Profile Depth"}},
      {CncShapeType::dialPlate, {"Outside Diameter", "Center Bore", "Feature Count", "Profile Depth"}},
      {CncShapeType::wrench, {"Width", "Height", "Center Bore", "Arm Width"}},
      {CncShapeType::arrow, {"Width", "Height", "Arm Width", "Bar Thickness"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> labels;
    for (const auto& parameter : StudioCatalog::shapeParameters(row.type)) labels.push_back(parameter.label);
    EXPECT_EQ(labels, row.labels) << name(row.type);
  }
  // Every descriptor's key is a key of the parameter record.
  const auto keys = CncShapeParameters{}.toJson();
  // Runs over every shape type, so a type added to that list without descriptors fails here at
  // once, as does a key that is misspelt.
  for (CncShapeType type : allCncShapeTypes()) {
    const auto parameters = StudioCatalog::shapeParameters(type);
    EXPECT_FALSE(parameters.empty()) << name(type);
    for (const auto& parameter : parameters) EXPECT_TRUE(keys.contains(parameter.key)) << parameter.key;
  }
}

// A layout holds two lists of keys for a motif kind. advanced() gives the keys that are in neither
// of them, and label() and help() supply wording by kind and key.
TEST(StudioMotifLayout, AdvancedKeysLabelsAndHelp) {
  EXPECT_EQ(StudioMotifLayout::of("girih"), (StudioMotifLayout{{"symmetry", "outer", "inner"}, {"strap", "ring"}}));
  // A known kind may have an empty layout, which is not the same as the unknown kind below, which
  // has none.
  EXPECT_EQ(StudioMotifLayout::of("accent"), (StudioMotifLayout{{}, {}}));
  EXPECT_FALSE(StudioMotifLayout::of("leaf").has_value());

  using Keys = std::vector<std::string>;
  // points, inner and outer drop out because the star's layout has them. Of the rest, scale,
  // rotation, x and y come out in that order whatever the input order, and twist follows.
  EXPECT_EQ(StudioMotifLayout::advanced("star", {"points", "y", "inner", "twist", "scale", "outer", "x", "rotation"}),
            (Keys{"scale", "rotation", "x", "y", "twist"}));
  // With no layout for the kind nothing drops out, and the keys still come back in an order other
  // than the one given.
  EXPECT_EQ(StudioMotifLayout::advanced("leaf", {"size", "mirror", "veins"}), (Keys{"mirror", "size", "veins"}));
  // All five keys are placed by the border's layout, so nothing is left over.
  EXPECT_EQ(StudioMotifLayout::advanced("border", {"inset", "radius", "ornaments", "size", "spacing"}), Keys{});

  struct LabelRow {
    const char* kind;
    const char* key;
    const char* expected;
  } labels[] = {
      {"border", "size", "Bead diameter"},         {"border", "spacing", "Bead spacing"},
      {"repeat", "size", "Leaf height"},           {"kumiko", "size", "Cell size"},
      {"girih", "inner", "Inner radius"},          {"girih", "outer", "Outer radius"},
      {"meander", "cycles", "Repeats along band"}, {"spiral", "scale", "Component scale"},
      {"star", "inner", "Engine label"},           {"seigaiha", "size", "Engine label"},
  };
  // The same key reads differently by kind: size is a bead diameter, a leaf height or a cell size.
  // Without wording of its own, as for seigaiha, the label passed in is returned.
  for (const LabelRow& row : labels) {
    EXPECT_EQ(StudioMotifLayout::label(row.kind, row.key, "Engine label"), row.expected) << row.kind << row.key;
  }

  struct HelpRow {
    const char* kind;
    const char* key;
    const char* descriptor;
    std::optional<std::string> expected;
  } helps[] = {
      {"star", "x", "ratio", "Across the design width; 50% is centered."},
      {"star", "y", "count", "Down the design height; 50% is centered."},
      {"star", "scale", "ratio", "Scales this component inside the design area."},
      {"kumiko", "spacing", "ratio", "Center-to-center distance, as a percentage of the shorter design side."},
      {"tracery", "cusp", "ratio", "Higher values make the joins between lobes sharper."},
      {"radial", "width", "ratio", "Higher values make each petal broader."},
      {"palmette", "width", "ratio", "Higher values make each leaf broader."},
      {"spiral", "width", "ratio", "Percentage of the shorter design side, before component scaling."},
      {"spiral", "turns", "count", std::nullopt},
  };
  // Help depends on kind, key and descriptor. The star's y keeps its sentence even as a count,
  // width reads differently for radial, palmette and spiral, and the spiral's turns get no help at
  // all.
  for (const HelpRow& row : helps) {
    EXPECT_EQ(StudioMotifLayout::help(row.kind, row.key, row.descriptor), row.expected) << row.kind << row.key;
  }
}

TEST(StudioMotifLayout, VisibilityFollowsCurrentValues) {
  // Makes a lookup that knows two keys and answers nullopt for others. The inner lambda captures
  // by value because it outlives the call whose parameters it uses; references would dangle.
  const auto values = [](double ornaments, double rows) {
    return [=](std::string_view key) -> std::optional<double> {
      if (key == "ornaments") return ornaments;
      if (key == "rows") return rows;
      return std::nullopt;
    };
  };
  // Without ornaments there are no beads, so both bead settings are hidden. The inset, checked
  // below, does not depend on them.
  EXPECT_FALSE(StudioMotifLayout::visible("border", "size", values(0, 1)));
  EXPECT_FALSE(StudioMotifLayout::visible("border", "spacing", values(0, 1)));
  EXPECT_TRUE(StudioMotifLayout::visible("border", "size", values(1, 1)));
  EXPECT_TRUE(StudioMotifLayout::visible("border", "spacing", values(1, 1)));
  EXPECT_TRUE(StudioMotifLayout::visible("border", "inset", values(0, 1)));
  // Staggering needs a second row: hidden at 1 row, shown at 2.
  EXPECT_FALSE(StudioMotifLayout::visible("repeat", "stagger", values(0, 1)));
  EXPECT_TRUE(StudioMotifLayout::visible("repeat", "stagger", values(0, 2)));
  // Another kind's keys of the same names are always shown.
  EXPECT_TRUE(StudioMotifLayout::visible("kumiko", "size", values(0, 1)));
  EXPECT_TRUE(StudioMotifLayout::visible("seigaiha", "stagger", values(0, 0)));
  // A lookup with no value for ornaments hides the bead size just as 0 does.
  EXPECT_FALSE(StudioMotifLayout::visible("border", "size", [](std::string_view) { return std::nullopt; }));
}

// Converts a relief control to a studio parameter, with optional bounds that replace the control's
// own. The default value and the choices set here have no counterpart in the expected parameter.
TEST(ReliefControlParameter, TakesTheControlUnlessNarrowed) {
  ReliefControl control;
  control.key = "width";
  control.label = "Width";
  control.unit = "mm";
  control.min = 20;
  control.max = 600;
  control.step = 0.5;
  control.defaultValue = 150;
  control.choices = {{1, "One"}};
  EXPECT_EQ(ReliefControlParameter::toStudioParameter(control),
            (StudioParameter{"width", "Width", std::string("mm"), 20, 600, 0.5, false}));
  // Only the maximum is given, so the minimum stays at the control's 20: each bound is replaced on
  // its own.
  EXPECT_EQ(ReliefControlParameter::toStudioParameter(control, {.max = 300}),
            (StudioParameter{"width", "Width", std::string("mm"), 20, 300, 0.5, false}));
  // Changes the same control, so the last check sees an integer without a unit. The step is still
  // 0.5 there, because it is carried over as it stands.
  control.integer = true;
  control.unit.reset();
  EXPECT_EQ(ReliefControlParameter::toStudioParameter(control, {.min = 40, .max = 80}),
            (StudioParameter{"width", "Width", std::nullopt, 40, 80, 0.5, true}));
}

}  // namespace
}  // namespace carvolane::app
