/*
 * Drives compile_sketch_design from JSON text to SVG inside JSON and pins its messages, limits and
 * output. Tests that care about acceptance reduce the result to "ok" or the error, while those
 * that look at the drawing parse the JSON first. Limits are probed on both sides of the boundary:
 * document bytes, component count, path elements summed over the components, and finally output
 * size. One test feeds the SVG back through parse_svg to confirm that the default figures stay on
 * the canvas.
 */
#include "design/sketch_design/compiler.hpp"
#include "design/svg/svg_import.hpp"
#include "sketch_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace carvolane::sketch {
namespace {

using testing::document;
using testing::Part;

std::string compile(const std::string& text) {
  const Result<std::string> r = compile_sketch_design(text);
  return r ? "ok" : r.error();
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. On failure
// the caller gets a null JSON value after the error has been recorded.
nlohmann::json compiled(const std::string& text) {
  const Result<std::string> r = compile_sketch_design(text);
  EXPECT_TRUE(r) << r.error();
  return r ? nlohmann::json::parse(*r) : nlohmann::json();
}

struct CompileRow {
  const char* name;
  std::string text;
  std::string result;
};

class CompilerMessages : public ::testing::TestWithParam<CompileRow> {};

// Each row names the one message that must come back, so a document with several faults would
// depend on which check runs first.
TEST_P(CompilerMessages, InPipelineOrder) { EXPECT_EQ(compile(GetParam().text), GetParam().result); }

const Part kStar{"star"};

// The star document with another version number.
std::string version(char digit) {
  // Index 11 is the version digit as long as the document opens with {"version": since those
  // eleven characters fill positions 0 to 10. A change to that opening would make this overwrite
  // something else.
  std::string text = document(100, 100, {kStar});
  text[11] = digit;
  return text;
}
// The id is the fourth field, so the parameters and paths before it are given in their empty
// forms.
Part with_id(std::string id) { return Part{"star", "{}", {}, std::move(id)}; }

// Twelve copies of the same star compile, so document() must give distinct ids to parts that name
// none; an empty id therefore has to be written as raw text, in the positional array form that the
// reader also accepts. Sizes of 1 and 2000 are inside the range. The star with x 0 is centred on
// the left edge and so sticks out, and its empty label is used as it stands, which leaves the
// message starting with a space.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompilerMessages,
    ::testing::Values(
        CompileRow{"reader_fault", R"({"version":2.0})",
                   "Invalid design: invalid type: floating point `2.0`, expected u8 at line 1 column 14"},
        CompileRow{"version_3", version('3'), "Invalid design version or dimensions."},
        CompileRow{"version_1", version('1'), "Invalid design version or dimensions."},
        CompileRow{"width_2000_height_1", document(2000, 1, {{"accent", "{}", {"M 0 0 L 10 1"}}}), "ok"},
        CompileRow{"width_0_999", document(0.999, 100, {kStar}), "Invalid design version or dimensions."},
        CompileRow{"width_2000_5", document(2000.5, 100, {kStar}), "Invalid design version or dimensions."},
        CompileRow{"no_components", "[2,200,150,[]]", "Use 1\u201312 components."},
        CompileRow{"thirteen", document(100, 100, std::vector<Part>(13, kStar)), "Use 1\u201312 components."},
        CompileRow{"twelve", document(100, 100, std::vector<Part>(12, kStar)), "ok"},
        CompileRow{"ids_pass", document(100, 100, {with_id("a"), with_id("a_1"), with_id("abc123")}), "ok"},
        CompileRow{"id_upper", document(100, 100, {with_id("A")}), "Invalid or duplicate component ID."},
        CompileRow{"id_digit_first", document(100, 100, {with_id("1a")}), "Invalid or duplicate component ID."},
        CompileRow{"id_dash", document(100, 100, {with_id("a-b")}), "Invalid or duplicate component ID."},
        CompileRow{"id_33_bytes", document(100, 100, {with_id(std::string(33, 'a'))}),
                   "Invalid or duplicate component ID."},
        CompileRow{"id_32_bytes", document(100, 100, {with_id(std::string(32, 'a'))}), "ok"},
        CompileRow{"id_twice", document(100, 100, {with_id("a"), with_id("a")}), "Invalid or duplicate component ID."},
        CompileRow{"empty_id", R"([2,100,100,[["","L","star",{}]]])", "Invalid or duplicate component ID."},
        CompileRow{"unknown_kind", document(100, 100, {{"Radial"}}), "Unsupported pattern family."},
        CompileRow{"bad_value", document(100, 100, {{"radial", R"({"count":12.5})", {}, "", "Rosette"}}),
                   "Invalid Rosette: count."},
        CompileRow{"beyond_canvas", document(100, 100, {{"star", R"({"x":0})", {}, "", "Big star"}}),
                   "Big star extends beyond the canvas. Reduce size or adjust its position."},
        CompileRow{"empty_label_named", document(100, 100, {{"star", R"({"x":0})", {}, "", ""}}),
                   " extends beyond the canvas. Reduce size or adjust its position."},
        CompileRow{"lone_move", document(100, 100, {{"accent", "{}", {"M 10 10"}}}), "Empty component geometry."},
        CompileRow{"flat_box", document(100, 100, {{"accent", "{}", {"M 10 10 L 10 10"}}}),
                   "Empty component geometry."},
        CompileRow{"generator_message", document(100, 100, {{"star", R"({"inner":0.4,"outer":0.3})"}}),
                   "Inner radius must be smaller than outer radius."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Compiler, DocumentSizeIsCheckedBeforeReading) {
  std::string text = document(100, 100, {kStar});
  // Trailing spaces are valid JSON white space, so padding changes the length and nothing else.
  // Exactly 98,304 bytes pass.
  text.resize(98'304, ' ');
  EXPECT_EQ(compile(text), "ok");
  text += ' ';
  EXPECT_EQ(compile(text), "Design document is too large.");
  // These braces are also malformed JSON; the size message shows that the length is tested before
  // parsing.
  EXPECT_EQ(compile(std::string(98'305, '{')), "Design document is too large.");
}

// An accent path of `elements` elements: a move and lines back and forth.
std::string zigzag(std::size_t elements) {
  // Coordinate pairs after the move are implicit lines, so three elements give "M1 1 2 2 1 1".
  // Each element costs four bytes: 1,000 make 4,000, below the 6,000-byte path limit, so the
  // element budget is what gets tested. Alternating points keep the bounding box from being empty.
  std::string d = "M1 1";
  for (std::size_t k = 1; k < elements; ++k) d += k % 2 ? " 2 2" : " 1 1";
  return d;
}

// Sixteen paths of 1,000 elements land exactly on 16,000 and pass; one more line in the last path
// makes 16,001 and fails.
TEST(Compiler, ElementBudgetOfSixteenThousand) {
  std::vector<std::string> paths(16, zigzag(1000));
  EXPECT_EQ(compile(document(100, 100, {{"accent", "{}", paths}})), "ok");
  paths.back() = zigzag(1001);
  EXPECT_EQ(compile(document(100, 100, {{"accent", "{}", paths}})), "Design is too complex; reduce pattern counts.");
  // The budget spans components: 600 kumiko paths of four elements and a
  // spiral that crosses it.
  const Part kumiko{"kumiko", R"({"rows":10,"columns":10,"style":2,"spacing":0.09,"size":0.08})"};
  EXPECT_EQ(compile(document(200, 200, std::vector<Part>(6, kumiko))), "ok");  // 14,400
  std::vector<Part> parts(6, kumiko);
  parts.push_back({"spiral", R"({"turns":8,"arms":6,"outer":0.3})"});  // 1,554 more: 15,954
  EXPECT_EQ(compile(document(200, 200, parts)), "ok");
  // 15,954 + 49 = 16,003, which crosses the budget although this star is small by itself.
  parts.push_back({"star", R"({"points":24})"});  // 49 more
  EXPECT_EQ(compile(document(200, 200, parts)), "Design is too complex; reduce pattern counts.");
}

// The relative m, h, v and z of the second accent come out as absolute M, L and Z. Each component
// carries the full SVG head, so it can be drawn alone, while the combined SVG holds both paths in
// document order under one head.
TEST(Compiler, OutputShapeAndOrder) {
  const nlohmann::json out = compiled(document(
      100, 50, {{"accent", "{}", {"M 10 10 L 20 20"}, "first"}, {"accent", "{}", {"m 30 30 h 5 v 5 z"}, "second"}}));
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out["components"].size(), 2u);
  const std::string head =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">)"
      R"(<g fill="none" stroke="#000" stroke-width="0.1" stroke-linecap="round" stroke-linejoin="round">)";
  const std::string first = R"(<path d="M10,10 L20,20"/>)";
  const std::string second = R"(<path d="M30,30 L35,30 L35,35 Z"/>)";
  EXPECT_EQ(out["svg"], head + first + second + "</g></svg>");
  EXPECT_EQ(out["components"][0]["id"], "first");
  EXPECT_EQ(out["components"][0]["svg"], head + first + "</g></svg>");
  EXPECT_EQ(out["components"][1]["svg"], head + second + "</g></svg>");
  // The descriptors of the kind, not the resolved values.
  EXPECT_EQ(out["components"][0]["parameters"].dump(),
            R"({"mirror":["Mirror",0,1,0,"toggle","Layout"],"rotation":["Rotation",-180,180,0,"°","Layout"],)"
            R"("scale":["Size",0.1,2,1,"×","Size"],"x":["Horizontal position",0,1,0.5,"ratio","Layout"],)"
            R"("y":["Vertical position",0,1,0.5,"ratio","Layout"]})");

  const Result<std::string> text = compile_sketch_design(document(100, 50, {{"star"}}));
  ASSERT_TRUE(text);
  // Key order has to be checked on the raw text, because nlohmann::json sorts object keys when it
  // parses and would hide a different order.
  EXPECT_TRUE(text->starts_with(R"({"components":[{"id":"c0","parameters":{"inner":["Inner radius",0.01,)"));
  const std::string d = compiled(document(100, 100, {{"star"}}))["components"][0]["svg"];
  // The star's tip is 35 above the centre (50, 50), hence the start at 50,15.
  EXPECT_NE(d.find(R"(<path d="M50,15 L)"), std::string::npos);
  EXPECT_NE(d.find(R"( Z"/></g></svg>)"), std::string::npos);
}

TEST(Compiler, MirrorReflectsAboutTheVerticalCentreLine) {
  const std::string path = "M 10 10 L 20 30 C 30 10 40 10 45 20";
  const nlohmann::json plain = compiled(document(100, 100, {{"accent", "{}", {path}}}));
  const nlohmann::json mirrored = compiled(document(100, 100, {{"accent", R"({"mirror":1})", {path}}}));
  EXPECT_EQ(plain["components"][0]["svg"].get<std::string>().find("M10,10 L20,30 C30,10 40,10 45,20"),
            plain["components"][0]["svg"].get<std::string>().find("M10,10"));
  // On a canvas 100 wide, x becomes 100 - x and y stays: 10 gives 90, 45 gives 55. Control points
  // are reflected along with the ends.
  EXPECT_NE(mirrored["svg"].get<std::string>().find("M90,10 L80,30 C70,10 60,10 55,20"), std::string::npos);
  // Rotation turns clockwise on the drawing (y down): +x goes to +y.
  const nlohmann::json turned = compiled(document(100, 100, {{"accent", R"({"rotation":90})", {"M 60 50 L 70 50"}}}));
  EXPECT_NE(turned["svg"].get<std::string>().find("M50,60 L50,70"), std::string::npos);
}

TEST(Compiler, EveryKindsDefaultsCompileAndReadBackInsideTheCanvas) {
  for (const KindSchema& kind : component_schema()) {
    SCOPED_TRACE(std::string(kind.kind));
    Part part{std::string(kind.kind)};
    // An accent has no default figure and is refused without paths, so it gets one here. The path
    // includes a quadratic and an arc, so those conversions are read back too.
    if (kind.kind == "accent") part.paths = {"M 10 10 Q 60 0 90 60 A 30 30 0 0 1 30 60 Z"};
    const Result<std::string> text = compile_sketch_design(document(120, 120, {part}));
    ASSERT_TRUE(text) << text.error();
    const std::string svg = nlohmann::json::parse(*text)["svg"];
    std::size_t emitted = 0;
    // Searching on from at + 1 moves past the match just counted; without it the loop would find
    // the same tag for ever.
    for (std::size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++emitted;
    const Result<SvgGeometry> geometry = parse_svg(svg, 0.01);
    ASSERT_TRUE(geometry) << geometry.error();
    EXPECT_EQ(geometry->paths.size(), emitted);
    EXPECT_GT(emitted, 0u);
    for (const SvgPath& p : geometry->paths)
      for (const Point2D& q : p.points) {
        // The small slack admits rounding error for points that lie on the canvas edge.
        EXPECT_GE(q.x, -1e-6);
        EXPECT_LE(q.x, 120 + 1e-6);
        EXPECT_GE(q.y, -1e-6);
        EXPECT_LE(q.y, 120 + 1e-6);
      }
  }
}

TEST(Compiler, OutputSizeIsBounded) {
  // Ten of the largest spirals stay inside the element budget (15,540) but
  // their cubics need more than a megabyte of markup.
  const Part spiral{"spiral", R"({"turns":8,"arms":6,"rotation":7})"};
  // Five spirals make 5 × 1,554 = 7,770 elements and pass both limits, so the failure below comes
  // from the markup size alone.
  EXPECT_EQ(compile(document(200, 200, std::vector<Part>(5, spiral))), "ok");
  EXPECT_EQ(compile(document(200, 200, std::vector<Part>(10, spiral))), "Compiled design is too large.");
}

}  // namespace
}  // namespace carvolane::sketch
