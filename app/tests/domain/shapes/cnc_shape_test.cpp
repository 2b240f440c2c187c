/*
 * Pins down the CNC shape generator from parameters to SVG text. Parameters come from defaults, a
 * test's edits or JSON; generateGeometry then validates them and returns either a document or the
 * message of the first broken rule. Reading JSON checks only the kind of a value and whether it
 * fits its field, while ranges are left to the generator. Documents and messages are compared as
 * exact text, so a change in number formatting, attribute order or wording fails here even when
 * the drawing looks the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/shapes/cnc_shape_svg_generator.hpp"

namespace carvolane::app {
namespace {

using Json = nlohmann::ordered_json;

// Builds the shell the generator puts around its elements. It has to match byte for byte; size
// carries the width, height and viewBox attributes, and content the elements inside the group.
std::string wrap(const std::string& size, const std::string& content) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size +
         "><g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\">" + content + "</g></svg>";
}

// On failure this records the error and returns an empty string, so the calling test goes on and
// may report a second mismatch caused by the first.
std::string svg_of(CncShapeType type, const CncShapeParameters& p = {}) {
  auto g = CncShapeSvgGenerator::generateGeometry(type, p);
  EXPECT_TRUE(g.ok()) << toString(type) << ": " << (g.ok() ? "" : g.error());
  return g.ok() ? g->svg : std::string();
}

TEST(CncShapeType, LabelsCategoriesAndNames) {
  EXPECT_EQ(allCncShapeTypes().size(), 33u);
  int plates = 0;
  for (CncShapeType t : allCncShapeTypes()) {
    // Name and lookup must be inverses for each type, since a name is what a stored or requested
    // shape is found by.
    EXPECT_EQ(cncShapeTypeFromName(name(t)), t);
    if (category(t) == "Plates") ++plates;
  }
  EXPECT_EQ(plates, 4);
  EXPECT_EQ(category(CncShapeType::obroundSlot), "Holes & Slots");
  EXPECT_EQ(displayLabel(CncShapeType::decorativeTimingPulley), "Timing Pulley");
  EXPECT_EQ(toString(CncShapeType::lPlate), "CncShapeType.lPlate");
  // The lookup is case-sensitive and answers an unknown name with nullopt instead of a fallback
  // shape.
  EXPECT_EQ(cncShapeTypeFromName("Rectangle"), std::nullopt);
}

TEST(CncShapeGenerator, GoldenDocuments) {
  EXPECT_EQ(svg_of(CncShapeType::rectangle),
            wrap("width=\"100\" height=\"60\" viewBox=\"0 0 100 60\"",
                 "<rect x=\"0\" y=\"0\" width=\"100\" height=\"60\" rx=\"0\" ry=\"0\"/>"));
  EXPECT_EQ(svg_of(CncShapeType::circle),
            wrap("width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"", "<circle cx=\"50\" cy=\"50\" r=\"50\"/>"));
  // Six sides on a radius of 50 around (50, 50), starting at the top in steps of 60 degrees. The
  // second vertex is x = 50 + 50 sin 60 = 93.30127 and y = 50 - 50 cos 60 = 25. Numbers carry at
  // most six decimals, with trailing zeros removed.
  EXPECT_EQ(svg_of(CncShapeType::polygon),
            wrap("width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"",
                 "<polygon points=\"50,0 93.30127,25 93.30127,75 50,100 6.69873,75 6.69873,25\"/>"));
  CncShapeParameters keyhole;
  // The default width equals the default diameter, which leaves no room for a slot, so a valid
  // keyhole needs its own sizes.
  keyhole.diameter = 30, keyhole.height = 8, keyhole.width = 80;
  // The head has radius 15 around (15, 15) and the slot is 8 high, so its edges lie at y = 11 and
  // 19. They meet the head at x = 15 + sqrt(15 * 15 - 4 * 4) = 29.456832, and the rounded end
  // starts at 80 - 4 = 76. The second arc sets the large-arc flag to go the long way round the
  // head.
  EXPECT_EQ(svg_of(CncShapeType::keyholeSlot, keyhole),
            wrap("width=\"80\" height=\"30\" viewBox=\"0 0 80 30\"",
                 "<path d=\"M 29.456832 11 L 76 11 A 4 4 0 0 1 76 19 L 29.456832 19 "
                 "A 15 15 0 1 1 29.456832 11 Z\"/>"));
  std::string spokes;
  for (int i = 0; i < 5; ++i) {
    // Each spoke runs from y = 14 to 14 + 24.75 = 38.75, which is the top of the 11.25 circle (50
    // - 11.25). Five spokes are 72 degrees apart, a whole number, so to_string prints the angle as
    // the generator does.
    spokes += "<rect x=\"48.5\" y=\"14\" width=\"3\" height=\"24.75\" transform=\"rotate(" + std::to_string(i * 72) +
              " 50 50)\"/>";
  }
  EXPECT_EQ(svg_of(CncShapeType::handwheel),
            wrap("width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"",
                 "<circle cx=\"50\" cy=\"50\" r=\"50\"/><circle cx=\"50\" cy=\"50\" r=\"38\"/>"
                 "<circle cx=\"50\" cy=\"50\" r=\"11.25\"/><circle cx=\"50\" cy=\"50\" r=\"15\"/>" +
                     spokes));
  EXPECT_EQ(svg_of(CncShapeType::diamond),
            wrap("width=\"100\" height=\"60\" viewBox=\"0 0 100 60\"", "<polygon points=\"50,0 100,30 50,60 0,30\"/>"));
  CncShapeParameters wide;
  wide.width = 100.5, wide.height = 100.0000001;
  // 100.0000001 differs from 100 only past the sixth decimal and is therefore written as 100,
  // while 100.5 keeps its fraction.
  EXPECT_NE(svg_of(CncShapeType::rectangle, wide).find("width=\"100.5\" height=\"100\""), std::string::npos);
}

// The inner radius is the default 45 percent of the outer 50, which is 22.5. The second vertex
// lies 36 degrees on: x = 50 + 22.5 sin 36 = 63.225168.
TEST(CncShapeGenerator, StarAlternatesRadiiAndPulleyIsTheGear) {
  const std::string star = svg_of(CncShapeType::star);
  // 10 vertices, the first at the top, the second on the inner radius 22.5.
  EXPECT_NE(star.find("<polygon points=\"50,0 63.225168,31.797118 "), std::string::npos);
  // Each vertex is written as "x,y" and the rest of the document has no comma, so commas count
  // vertices: 5 points give 10.
  EXPECT_EQ(std::count(star.begin(), star.end(), ','), 10);
  EXPECT_EQ(svg_of(CncShapeType::decorativeGear), svg_of(CncShapeType::decorativeTimingPulley));
}

// One row of the validation table: an edit applied to the default parameters, and the exact
// message it must produce.
struct RuleCase {
  const char* name;
  CncShapeType type;
  // A plain function pointer is enough because the lambdas in the table capture nothing; one with
  // a capture would not convert.
  void (*edit)(CncShapeParameters&);
  const char* message;  // nullptr: passes
};

TEST(CncShapeGenerator, ValidationRulesInOrderWithTheirEqualityCases) {
  using T = CncShapeType;
  // Some rows need arithmetic. Flange holes on a circle of 95 reach 47.5 + 2.5 = 50, the flange
  // edge, and on 35 they start at 17.5 - 2.5 = 15, the bore edge; both are refused. A keyhole of
  // length 33 puts the end centre at 33 - 4 = 29, before the slot leaves the head at 29.456832, so
  // no straight part remains. Rows with two bad fields fix the order of the rules.
  const RuleCase cases[] = {
      {"width NaN", T::rectangle, [](auto& p) { p.width = NAN; }, "Width must be greater than zero."},
      {"width and height bad: width first", T::oval, [](auto& p) { p.width = 0, p.height = -1; },
       "Width must be greater than zero."},
      {"height inf", T::cross, [](auto& p) { p.height = INFINITY; }, "Height must be greater than zero."},
      {"rectangle ignores the diameter", T::rectangle, [](auto& p) { p.diameter = -1; }, nullptr},
      {"diameter", T::circle, [](auto& p) { p.diameter = 0; }, "Diameter must be greater than zero."},
      {"hole row ignores the diameter", T::holeRow, [](auto& p) { p.diameter = 0; }, nullptr},
      {"corner negative", T::roundedRectangle, [](auto& p) { p.cornerRadius = -0.1; },
       "Corner radius must fit within the shape."},
      {"corner half the shorter side", T::mountingPlate, [](auto& p) { p.cornerRadius = 30, p.holeInset = 5; },
       nullptr},
      {"corner beyond", T::roundedRectangle, [](auto& p) { p.cornerRadius = 30.000001; },
       "Corner radius must fit within the shape."},
      {"sides 2", T::polygon, [](auto& p) { p.sides = 2; }, "Polygon sides must be between 3 and 64."},
      {"sides 65", T::polygon, [](auto& p) { p.sides = 65; }, "Polygon sides must be between 3 and 64."},
      {"ring bore equal", T::ring, [](auto& p) { p.boreDiameter = 100; },
       "Inner diameter must be smaller than the ring."},
      {"ring bore 0", T::ring, [](auto& p) { p.boreDiameter = 0; }, "Inner diameter must be greater than zero."},
      {"counterbore", T::counterbore, [](auto& p) { p.boreDiameter = 120; },
       "Through-hole diameter must be smaller than the counterbore."},
      {"keyhole short", T::keyholeSlot, [](auto& p) { p.diameter = 30, p.height = 8, p.width = 30; },
       "Overall length must exceed the head diameter."},
      {"keyhole slot wide", T::keyholeSlot, [](auto& p) { p.diameter = 30, p.height = 30, p.width = 80; },
       "Slot width must be smaller than the keyhole head."},
      {"keyhole no straight", T::keyholeSlot, [](auto& p) { p.diameter = 30, p.height = 8, p.width = 33; },
       "Overall length must leave room for the straight slot."},
      {"hole row of 1 ignores spacing", T::holeRow, [](auto& p) { p.holeCount = 1, p.spacing = 1; }, nullptr},
      {"two touching holes", T::holeRow, [](auto& p) { p.holeCount = 2, p.spacing = 5; }, nullptr},
      {"overlapping holes", T::holeRow, [](auto& p) { p.holeCount = 2, p.spacing = 4.9; },
       "Hole spacing must prevent overlapping holes."},
      {"hole count 65", T::boltCircle, [](auto& p) { p.holeCount = 65; }, "Hole count must be between 1 and 64."},
      {"grid 33 rows", T::holeGrid, [](auto& p) { p.rowCount = 33; },
       "Grid rows and columns must be between 1 and 32."},
      {"grid hole count 0", T::holeGrid, [](auto& p) { p.holeCount = 0; }, "Hole count must be between 1 and 64."},
      {"bolt circle 0", T::boltCircle, [](auto& p) { p.boltCircleDiameter = 0; },
       "Bolt circle diameter must be greater than zero."},
      {"plate holes", T::mountingPlate, [](auto& p) { p.holeInset = 28; },
       "Mounting holes do not fit within the plate."},
      {"plate inset 0", T::mountingPlate, [](auto& p) { p.holeInset = 0; }, "Hole inset must be greater than zero."},
      {"flange bolt holes out", T::circularFlange, [](auto& p) { p.boltCircleDiameter = 95; },
       "Bolt holes must fit within the flange."},
      {"flange bolt holes in bore", T::circularFlange, [](auto& p) { p.boltCircleDiameter = 35; },
       "Bolt holes must not overlap the center bore."},
      {"flange bore", T::circularFlange, [](auto& p) { p.boreDiameter = 100; },
       "Bore diameter must be smaller than the flange."},
      {"L arm", T::lPlate, [](auto& p) { p.armWidth = 60; }, "Arm width must be smaller than the plate."},
      {"T members", T::tPlate, [](auto& p) { p.barThickness = 60; }, "T-plate members must fit within the plate."},
      {"T stem", T::tPlate, [](auto& p) { p.armWidth = 0; }, "Stem width must be greater than zero."},
      {"star 5 percent", T::star, [](auto& p) { p.innerRatioPercent = 5; }, "Inner radius must be between 5% and 95%."},
      {"star 95 percent", T::star, [](auto& p) { p.innerRatioPercent = 95; },
       "Inner radius must be between 5% and 95%."},
      {"star 33 points", T::star, [](auto& p) { p.pointCount = 33; }, "Star points must be between 3 and 32."},
      {"cross arms", T::cross, [](auto& p) { p.armWidth = 100; }, "Cross arms must fit within the overall size."},
      {"arrow", T::arrow, [](auto& p) { p.armWidth = 60; }, "Arrow shaft and head must fit the overall size."},
      {"feature count", T::fan, [](auto& p) { p.pointCount = 2; }, "Feature count must be between 3 and 64."},
      {"bore equals diameter", T::decorativeGear, [](auto& p) { p.boreDiameter = 100; },
       "Bore diameter must fit within the shape."},
      {"wrench bore against height", T::wrench, [](auto& p) { p.boreDiameter = 60; },
       "Bore diameter must fit within the shape."},
      {"wrench bore ignores diameter", T::wrench, [](auto& p) { p.boreDiameter = 50, p.diameter = 10; }, nullptr},
      {"cam bore 0", T::cam, [](auto& p) { p.boreDiameter = 0; }, "Bore diameter must be greater than zero."},
      // Rules added for parameters the table leaves open.
      {"gear depth 0", T::decorativeGear, [](auto& p) { p.innerRatioPercent = 0; },
       "Profile depth must be between 0% and 100%."},
      {"handwheel depth 145", T::handwheel, [](auto& p) { p.innerRatioPercent = 145; },
       "Profile depth must be between 0% and 100%."},
      {"cam depth NaN", T::cam, [](auto& p) { p.innerRatioPercent = NAN; },
       "Profile depth must be between 0% and 100%."},
      {"feature count before depth", T::fan, [](auto& p) { p.pointCount = 1, p.innerRatioPercent = 0; },
       "Feature count must be between 3 and 64."},
      {"depth 99.9", T::genevaWheel, [](auto& p) { p.innerRatioPercent = 99.9; }, nullptr},
      {"wrench shank 0", T::wrench, [](auto& p) { p.armWidth = 0; }, "Shank width must be greater than zero."},
      {"wrench shank as high as the head", T::wrench, [](auto& p) { p.armWidth = 60; },
       "Shank width must be smaller than the head height."},
      {"wrench too short", T::wrench, [](auto& p) { p.width = 38.4; }, "Wrench length must leave room for both heads."},
  };
  for (const RuleCase& c : cases) {
    // Fresh defaults for each row, so an edit cannot leak into the next one and the message
    // depends on that row alone.
    CncShapeParameters p;
    c.edit(p);
    auto g = CncShapeSvgGenerator::generateGeometry(c.type, p);
    if (c.message == nullptr) {
      EXPECT_TRUE(g.ok()) << c.name << ": " << (g.ok() ? "" : g.error());
    } else {
      // Stops the test if a bad value was accepted, because the next line reads the error, which
      // exists only on failure.
      ASSERT_FALSE(g.ok()) << c.name;
      EXPECT_EQ(g.error(), c.message) << c.name;
    }
  }
}

TEST(CncShapeParameters, JsonReadsNumbersTruncatesIntegersAndRejectsOtherKinds) {
  // Absent fields keep their defaults, so an empty object is valid input.
  EXPECT_EQ(*CncShapeParameters::fromJson(Json::object()), CncShapeParameters{});
  auto p =
      CncShapeParameters::fromJson(Json::parse(R"({"sides": 7.9, "holeCount": -2.5, "width": null, "extra": "x"})"));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->sides, 7);
  // Truncation goes toward zero, so -2.5 becomes -2 and not -3. The negative count is kept here,
  // as ranges are the generator's concern.
  EXPECT_EQ(p->holeCount, -2);
  // A null counts as absent and leaves the default 100; the unknown key "extra" is ignored even
  // though it holds text.
  EXPECT_EQ(p->width, 100);
  // Refused are text, a boolean, an array and numbers too large for the integer field: 1e300, and
  // 18446744073709551615, which is 2^64 - 1 and beyond a signed 64-bit value.
  for (const char* bad : {R"({"holeCount": "4"})", R"({"holeCount": 1e300})", R"({"sides": 18446744073709551615})",
                          R"({"width": true})", R"({"width": [1]})"}) {
    auto r = CncShapeParameters::fromJson(Json::parse(bad));
    ASSERT_FALSE(r.ok()) << bad;
    // The message quotes the field name, so a quote character must appear whichever value was
    // refused.
    EXPECT_NE(r.error().find('"'), std::string::npos) << r.error();
  }
  EXPECT_EQ(CncShapeParameters::fromJson(Json::parse(R"({"holeCount": "4"})")).error(),
            "Shape parameter \"holeCount\" must be a number, not a text.");
  // Integer fields are written as integers, in field order.
  EXPECT_EQ(CncShapeParameters{}.toJson().dump(),
            R"({"width":100.0,"height":60.0,"diameter":100.0,"cornerRadius":8.0,"sides":6,)"
            R"("holeDiameter":5.0,"holeInset":10.0,"boreDiameter":30.0,"boltCircleDiameter":70.0,)"
            R"("holeCount":4,"spacing":20.0,"armWidth":20.0,"barThickness":20.0,"pointCount":5,)"
            R"("innerRatioPercent":45.0,"rowCount":3,"columnCount":4})");
}

TEST(CncShapeParameters, RoundTripKeepsEqualityAndHash) {
  // A fixed seed makes the 200 parameter sets the same on each run, so a failure can be repeated.
  std::mt19937_64 rng(20261215);
  // The range includes negative sizes the generator would refuse; conversion to and from JSON must
  // carry them unchanged.
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::uniform_int_distribution<std::int64_t> whole(-1000000, 1000000);
  for (int i = 0; i < 200; ++i) {
    CncShapeParameters p;
    p.width = real(rng), p.height = real(rng), p.diameter = real(rng), p.cornerRadius = real(rng);
    p.sides = whole(rng), p.holeDiameter = real(rng), p.holeInset = real(rng);
    p.boreDiameter = real(rng), p.boltCircleDiameter = real(rng), p.holeCount = whole(rng);
    p.spacing = real(rng), p.armWidth = real(rng), p.barThickness = real(rng);
    p.pointCount = whole(rng), p.innerRatioPercent = real(rng), p.rowCount = whole(rng);
    p.columnCount = whole(rng);
    // Goes through the dumped text, not just the JSON object, so the printed digits must restore
    // each double exactly.
    const auto back = CncShapeParameters::fromJson(Json::parse(p.toJson().dump()));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, p);
    EXPECT_EQ(back->hash(), p.hash());
  }
  CncShapeParameters plus, minus;
  // 0.0 and -0.0 compare equal but differ in their bits. Equal parameters must hash equal, so the
  // hash cannot be taken from the raw bits alone.
  plus.width = 0.0, minus.width = -0.0;
  EXPECT_EQ(plus, minus);
  EXPECT_EQ(plus.hash(), minus.hash());
  CncShapeParameters nan;
  nan.width = NAN;
  // Equality follows floating-point rules: a set holding NaN differs even from itself, so it would
  // not be found again by an equality lookup.
  EXPECT_NE(nan, nan);
}

}  // namespace
}  // namespace carvolane::app
