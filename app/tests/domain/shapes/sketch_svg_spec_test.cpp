/*
 * Checks SketchSvgSpec, which turns freehand strokes into an SVG of a given size, and the cache
 * that spares it repeated work. Strokes are validated, thinned by a tolerance, then scaled and
 * centred in the box, and the tests take these stages up separately. Expected text is exact, down
 * to the space that ends each path. The last test drives one cache through a series of edits and
 * holds every result against the uncached spec.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/design/sketch_svg_spec.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The group tag between the opening svg tag and the first path. It is kept apart so that the tests
// can compare the paths alone.
const std::string kHead =
    "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";

// Returns just the path elements, and checks on the way that the document closes as it should.
std::string paths_of(const std::string& svg) {
  const auto at = svg.find(kHead);
  EXPECT_NE(at, std::string::npos) << svg;
  const std::string tail = "</g></svg>";
  EXPECT_EQ(svg.substr(svg.size() - tail.size()), tail);
  return svg.substr(at + kHead.size(), svg.size() - at - kHead.size() - tail.size());
}

SketchSvgSpec one_stroke(SketchStroke stroke, double w = 120, double h = 120, double s = 0.35) {
  // The inner braces make a list holding this one stroke; the rest fill width, height and
  // simplification by position.
  return SketchSvgSpec{{std::move(stroke)}, w, h, s};
}

TEST(SketchSvgSpec, WorkedExampleIsTheWholeDocument) {
  // The margin is 7.2, 6 percent of 120, which leaves 105.6. The sketch spans 0.8 by 0.4, so its
  // width decides the scale: 105.6 / 0.8 = 132. The height becomes 52.8 and is centred: (120 -
  // 52.8) / 2 = 33.6, ending at 86.4.
  const auto svg = one_stroke({{0.1, 0.1}, {0.9, 0.5}}).toSvg();
  ASSERT_TRUE(svg.ok()) << svg.error();
  EXPECT_EQ(*svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"120\" viewBox=\"0 0 120 120\">" +
                      kHead + "<path d=\"M 7.2 33.6 L 112.8 86.4 \"/></g></svg>");
}

TEST(SketchSvgSpec, FittingCentresLinesAndKeepsProportions) {
  struct Case {
    const char* name;
    SketchStroke stroke;
    double w, h;
    std::string paths;
  };
  // The margin is 6 percent of the shorter side: 4.8 for 80, 3 for 50 and 6 for 100. In the square
  // case the scale is 100 - 12 = 88, and the width is centred at (200 - 88) / 2 = 56. A line
  // without width or height must not lead to a division by zero.
  const std::vector<Case> cases = {
      // Spans only the height: centred across, the height less two 4.8 mm margins.
      {"vertical", {{0.3, 0.1}, {0.3, 0.9}}, 120, 80, "<path d=\"M 60 4.8 L 60 75.2 \"/>"},
      // Scaled by its width alone and drawn at mid-height.
      {"horizontal", {{0.2, 0.7}, {0.6, 0.7}}, 100, 50, "<path d=\"M 3 25 L 97 25 \"/>"},
      // A square sketch in a wide box: the height decides, centred across.
      {"square in wide box", {{0, 0}, {1, 0}, {1, 1}}, 200, 100, "<path d=\"M 56 6 L 144 6 L 144 94 \"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto svg = one_stroke(c.stroke, c.w, c.h, 0).toSvg();
    ASSERT_TRUE(svg.ok()) << svg.error();
    EXPECT_EQ(paths_of(*svg), c.paths);
  }
}

TEST(SketchSvgSpec, SimplificationToleranceDecidesANearlyStraightMiddlePoint) {
  // The middle point lies 0.0015 from the chord: above 0.001, below 0.021.
  const SketchStroke bend = {{0.1, 0.5}, {0.5, 0.5015}, {0.9, 0.5}};
  struct Case {
    double simplification;
    std::size_t points;
  };
  // Strength 0 allows a deviation of 0.001, so the point at 0.0015 stays. At 0.35 the limit is
  // 0.008, and the point goes.
  for (const Case c : {Case{0, 3}, Case{0.35, 2}, Case{1, 2}}) {
    SCOPED_TRACE(c.simplification);
    const auto out = one_stroke(bend, 120, 120, c.simplification).simplifiedStrokes();
    ASSERT_TRUE(out.ok()) << out.error();
    // Guards the calls to front() below, which need a stroke to be there.
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ(out->front().size(), c.points);
    // The ends are compared exactly: simplification picks points from the input and does not move
    // them.
    EXPECT_EQ(out->front().front(), bend.front());
    EXPECT_EQ(out->front().back(), bend.back());
  }
  // The tolerance grows evenly from 0.001 to 0.021: 0.001 + 0.02 * 0.35 = 0.008.
  EXPECT_DOUBLE_EQ(SketchSvgSpec::tolerance(0.35), 0.008);
}

TEST(SketchSvgSpec, SimplifyKeepsEndsDropsRepeatsAndKeepsCorners) {
  SketchStroke line;
  // Fifty points on one straight line. Rounding puts them off it by far less than 0.001, so even
  // the weakest setting leaves just the two ends.
  for (int i = 0; i < 50; ++i) line.push_back({0.1 + i * 0.016, 0.2 + i * 0.01});
  for (double s : {0.0, 0.35, 1.0}) {
    const SketchStroke out = SketchSvgSpec::simplifyStroke(line, SketchSvgSpec::tolerance(s));
    EXPECT_EQ(out, (SketchStroke{line.front(), line.back()})) << s;
  }
  // Two distinct points stay as they are, also after their repeats go.
  EXPECT_EQ(SketchSvgSpec::simplifyStroke({{0, 0}, {1, 1}}, 0.021), (SketchStroke{{0, 0}, {1, 1}}));
  // Points 0.00001 apart count as repeats, and the first of them is kept. The stroke is down to
  // two points before any distance from a chord matters.
  EXPECT_EQ(SketchSvgSpec::simplifyStroke({{0, 0}, {0, 0.00001}, {1, 1}, {1, 1}}, 0.021),
            (SketchStroke{{0, 0}, {1, 1}}));
  // An L keeps its corner at any strength.
  EXPECT_EQ(SketchSvgSpec::simplifyStroke({{0, 0}, {0.25, 0}, {0.5, 0}, {0.5, 0.25}, {0.5, 0.5}}, 0.021),
            (SketchStroke{{0, 0}, {0.5, 0}, {0.5, 0.5}}));
}

TEST(SketchSvgSpec, ValidationRulesInOrderWithInclusiveLimits) {
  const SketchStroke ok = {{0.1, 0.1}, {0.9, 0.5}};
  // 300 strokes of two points make 600 points, far below the point limit, so these cases test the
  // stroke count alone.
  std::vector<SketchStroke> many(300, ok);
  // Filled as a raster of 100 by 100 points: number 250 lies at (0.5, 0.02). It holds exactly the
  // 10000 points allowed, so one more lone point in another stroke is too many.
  SketchStroke dense;
  // NOLINTNEXTLINE(bugprone-integer-division): a point's row is the whole quotient
  for (int i = 0; i < 10000; ++i) dense.push_back({(i % 100) / 100.0, (i / 100) / 100.0});
  struct Case {
    const char* name;
    SketchSvgSpec spec;
    const char* message;  // nullptr: valid
  };
  // Rows with two faults fix the order: a width of 0 is reported before a height of 5000. Widths
  // that are NaN or infinite get the sentence for the lower limit. Four points within 0.0001 of
  // each other merge into one, which leaves nothing to draw, while empty and lone strokes do no
  // harm beside a real one.
  const std::vector<Case> cases = {
      {"smallest", one_stroke(ok, 1, 1), nullptr},
      {"largest", one_stroke(ok, 2000, 2000), nullptr},
      {"simplification ends", one_stroke(ok, 120, 120, 0), nullptr},
      {"simplification top", one_stroke(ok, 120, 120, 1), nullptr},
      {"width 0.5", one_stroke(ok, 0.5, 120), "Width must be at least 1 mm."},
      {"width NaN", one_stroke(ok, kNaN, 120), "Width must be at least 1 mm."},
      {"width inf", one_stroke(ok, kInf, 120), "Width must be at least 1 mm."},
      {"width 2000.5", one_stroke(ok, 2000.5, 120), "Width must be 2000 mm or less."},
      {"both wrong", one_stroke(ok, 0, 5000), "Width must be at least 1 mm."},
      {"height 0.99", one_stroke(ok, 120, 0.99), "Height must be at least 1 mm."},
      {"height 2001", one_stroke(ok, 120, 2001), "Height must be 2000 mm or less."},
      {"simplification below", one_stroke(ok, 120, 120, -0.01), "Simplification must be between 0 and 1."},
      {"simplification above", one_stroke(ok, 120, 120, 1.01), "Simplification must be between 0 and 1."},
      {"simplification NaN", one_stroke(ok, 120, 120, kNaN), "Simplification must be between 0 and 1."},
      {"300 strokes", SketchSvgSpec{many, 120, 120, 0.35}, nullptr},
      {"301 strokes",
       [&] {
         // Works on a copy, so the list of exactly 300 strokes stays as it is.
         auto more = many;
         more.push_back(ok);
         return SketchSvgSpec{more, 120, 120, 0.35};
       }(),
       "Use 300 strokes or fewer."},
      {"10000 points", one_stroke(dense), nullptr},
      {"10001 points", SketchSvgSpec{{dense, {{0, 0}}}, 120, 120, 0.35}, "Use 10000 sketch points or fewer."},
      {"NaN point", SketchSvgSpec{{ok, {{0.2, kNaN}, {0.3, 0.3}}}, 120, 120, 0.35},
       "Sketch points must be finite numbers."},
      {"infinite point", one_stroke({{kInf, 0.2}, {0.3, 0.3}}), "Sketch points must be finite numbers."},
      {"no strokes", SketchSvgSpec{{}, 120, 120, 0.35}, "Draw at least one stroke before creating an SVG."},
      {"a dot and a lone point", SketchSvgSpec{{{{0.5, 0.5}}, {}}, 120, 120, 0.35},
       "Draw at least one stroke before creating an SVG."},
      {"collapses to a point", one_stroke({{0.5, 0.5}, {0.50005, 0.5}, {0.5, 0.50007}, {0.50007, 0.50007}}),
       "Draw at least one stroke before creating an SVG."},
      {"empty and lone strokes beside a real one", SketchSvgSpec{{{}, {{0.3, 0.3}}, ok}, 120, 120, 0.35}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = c.spec.validate();
    if (c.message == nullptr) {
      EXPECT_TRUE(status.ok()) << status.error();
      EXPECT_TRUE(c.spec.toSvg().ok());
    } else {
      // Must hold before error() is read, hence the assertion that stops the test.
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.message);
      // Every output refuses with the same sentence.
      EXPECT_EQ(c.spec.toSvg().error(), c.message);
      EXPECT_EQ(c.spec.outputPointCount().error(), c.message);
      EXPECT_EQ(c.spec.simplifiedStrokes().error(), c.message);
    }
  }
}

TEST(SketchSvgSpec, CountsAndOnlyDrawableStrokesReachTheDocument) {
  const SketchSvgSpec spec{
      {{{0.2, 0.2}, {0.2, 0.2}, {0.8, 0.8}}, {{0.4, 0.4}}, {}, {{0.1, 0.9}, {0.9, 0.9}}}, 120, 80, 0.35};
  // The source count takes the points as drawn, 3 + 1 + 0 + 2. The output count loses the repeated
  // point and the lone one: 2 + 2.
  EXPECT_EQ(spec.sourcePointCount(), 6u);
  EXPECT_EQ(*spec.outputPointCount(), 4u);
  const std::string svg = *spec.toSvg();
  // Two of the four strokes can be drawn; the others must leave no empty path behind.
  std::size_t paths = 0;
  for (auto at = svg.find("<path "); at != std::string::npos; at = svg.find("<path ", at + 1)) ++paths;
  EXPECT_EQ(paths, 2u);
}

TEST(SketchSvgSpec, FileNameUsesTheDocumentsNumbers) {
  const SketchStroke ok = {{0.1, 0.1}, {0.9, 0.5}};
  EXPECT_EQ(one_stroke(ok, 120, 80).filename(), "sketch-120x80.svg");
  // Sizes are rounded to four decimals and lose their trailing zeros, so 3.14159 becomes 3.1416.
  EXPECT_EQ(one_stroke(ok, 12.5, 3.14159).filename(), "sketch-12.5x3.1416.svg");
  // The tiny remainders of floating-point arithmetic disappear in the same rounding and do not
  // reach the file name.
  EXPECT_EQ(one_stroke(ok, 7.200000000000006, 100.00000000001).filename(), "sketch-7.2x100.svg");
  const auto svg = one_stroke(ok, 120, 80).toSvg();
  EXPECT_EQ(
      svg->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">", 0),
      0u);
}

TEST(SketchSvgSpec, JsonIsTheStudioStatesForm) {
  // The empty second stroke is deliberate input: it must survive writing and reading back,
  // although it would not be drawn.
  const SketchSvgSpec spec{{{{0.25, 0.5}, {1, 0}}, {}}, 120.5, 80, 0.35};
  EXPECT_EQ(
      spec.toJson().dump(),
      R"({"strokes":[[{"x":0.25,"y":0.5},{"x":1.0,"y":0.0}],[]],"width":120.5,"height":80.0,"simplification":0.35})");
  // Built from the same four values, the studio state has to give the same text, so either type's
  // JSON can be loaded as a state.
  const SketchStudioState same{spec.strokes, spec.width, spec.height, spec.simplification};
  EXPECT_EQ(same.toJson().dump(), spec.toJson().dump());
  const auto parsed = json::parse(spec.toJson().dump());
  ASSERT_TRUE(parsed.ok());
  // Reads through a view of the parsed document, so parsed has to stay alive for this call.
  const auto state = SketchStudioState::fromJson(parsed->view());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->strokes, spec.strokes);
  EXPECT_EQ(state->width, spec.width);
  EXPECT_EQ(state->simplification, spec.simplification);
}

// A wobbly stroke of `n` points, deterministic.
SketchStroke wobble(std::size_t n, double phase) {
  SketchStroke s;
  for (std::size_t i = 0; i < n; ++i) {
    // Runs from 0 to just below 1. The casts prevent an integer division, which would give 0 for
    // each point.
    const double t = static_cast<double>(i) / static_cast<double>(n);
    // x stays between 0.05 and 0.95 and y between 0.2 and 0.8, inside the drawing area. Different
    // phases give different strokes.
    s.push_back({0.05 + 0.9 * t, 0.5 + 0.3 * std::sin(t * 17 + phase) * std::cos(t * 5)});
  }
  return s;
}

// The steps share one cache and build on each other: the count expected at a step depends on what
// earlier steps left in the cache, so their order matters.
TEST(SketchSimplificationCache, MatchesTheUncachedSpecThroughEveryEdit) {
  SketchSimplificationCache cache;
  SketchSvgSpec spec;
  std::vector<SketchStroke> finished;
  // Builds once through the cache and once without it and demands the same result. settled is the
  // number of leading strokes that are finished; simplifiedNow, where given, is how many strokes
  // this build may simplify afresh.
  auto check = [&](const char* step, const std::vector<SketchStroke>& strokes, std::size_t settled,
                   double simplification, std::optional<std::size_t> simplifiedNow = {}) {
    SCOPED_TRACE(step);
    spec.strokes = strokes;
    spec.simplification = simplification;
    const auto got = cache.build(spec, settled);
    const auto svg = spec.toSvg();
    ASSERT_EQ(got.ok(), svg.ok());
    // Both sides fail together here, with the same sentence. Returning avoids reading a result
    // that does not exist.
    if (!svg.ok()) {
      EXPECT_EQ(got.error(), svg.error());
      return;
    }
    EXPECT_EQ(got->svg, *svg);
    EXPECT_EQ(got->outputPointCount, *spec.outputPointCount());
    if (simplifiedNow) {
      EXPECT_EQ(cache.lastSimplifiedCount(), *simplifiedNow);
    }
  };

  // Nothing to draw is an error, so the cache starts with a failed build and must still work
  // afterwards.
  check("empty", {}, 0, 0.35);
  for (int s = 0; s < 5; ++s) finished.push_back(wobble(200 + 37 * s, s));
  // Makes six strokes, but a lone point needs no simplifying, which is why the first build counts
  // five.
  finished.insert(finished.begin() + 2, SketchStroke{{0.4, 0.4}});  // a lone point among them
  check("first build", finished, finished.size(), 0.35, 5);
  check("again", finished, finished.size(), 0.35, 0);
  // Drawing: only the active stroke is simplified at each move.
  SketchStroke active;
  // At the first move the active stroke is a single point and counts 0; from the second point on
  // it is simplified at each move. It lies behind the settled strokes, which come from the cache.
  for (int i = 0; i < 40; ++i) {
    active.push_back({0.1 + i * 0.02, 0.2 + 0.1 * std::sin(i * 0.7)});
    auto shown = finished;
    shown.push_back(active);
    check("drawing", shown, finished.size(), 0.35, active.size() >= 2 ? 1 : 0);
  }
  // The stroke now counts as settled, so it is simplified once more and kept; the build after it
  // needs no work.
  finished.push_back(active);
  check("finished", finished, finished.size(), 0.35, 1);
  check("settled", finished, finished.size(), 0.35, 0);
  // Dropping the last stroke leaves the others valid, so undo costs nothing.
  finished.pop_back();
  check("undo", finished, finished.size(), 0.35, 0);
  // A new strength means a new tolerance, which makes the five stored results useless.
  check("slider", finished, finished.size(), 0.9, 5);
  // The number of strokes is unchanged, so the cache has to notice the different content and redo
  // this stroke alone.
  finished[1] = wobble(99, 3.3);
  check("replaced by a loaded state", finished, finished.size(), 0.9, 1);
  // Each remaining stroke moves down one place. The count is left open here, but the output must
  // not mix up strokes with their old positions.
  finished.erase(finished.begin());
  check("shifted", finished, finished.size(), 0.9);
  check("cleared", {}, 0, 0.9);
  // 1.5 is out of range and fails. The next step shows that a refused build leaves no wrong
  // results behind.
  check("invalid", finished, finished.size(), 1.5);
  check("after invalid", finished, finished.size(), 0.9);
}

}  // namespace
}  // namespace carvolane::app
