/*
 * Checks the path data reader in two forms: one builds a path vector, the other keeps the text and
 * reads it again when walked. Table cases fix the grammar and how much survives an error, and a
 * round trip checks the writer. The kept form is then flattened beside the built one, and sink
 * text, errors and budget use must match.
 */
#include "curves/path_data.hpp"

#include <2geom/transforms.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace carvolane::curves {
namespace {

// After an error, complete is false, but the counts and the last point still describe what was
// read before it.
struct ReadCase {
  std::string name;
  std::string data;
  bool complete;
  std::size_t subpaths;
  std::size_t segments;  // open segments over all subpaths
  Geom::Point last;      // final point of the last subpath
};

class PathDataRead : public testing::TestWithParam<ReadCase> {};

TEST_P(PathDataRead, GivesTheSubpathsAndEnds) {
  const ReadCase& c = GetParam();
  const auto read = read_path_data(c.data);
  EXPECT_EQ(read.complete, c.complete);
  ASSERT_EQ(read.paths.size(), c.subpaths);
  std::size_t segments = 0;
  for (const auto& p : read.paths) segments += p.size_open();
  EXPECT_EQ(segments, c.segments);
  // An empty result has no last subpath to ask for its final point.
  if (c.subpaths > 0) {
    EXPECT_NEAR(Geom::distance(read.paths.back().finalPoint(), c.last), 0, 1e-9);
  }
}

// In relative_lines the pen reaches (20, 20), but z brings the final point back to (10, 10), and
// the closing edge is not among the 2 open segments. In arc_flags_packed "1020" is read as flags 1
// and 0 followed by x = 20, so the arc ends at (30, 80). A repeated line with one number missing
// is dropped whole, and the pairs before it stay.
INSTANTIATE_TEST_SUITE_P(
    Grammar, PathDataRead,
    testing::Values(ReadCase{"relative_lines", "m 10 10 l 10 0 0 10 z", true, 1, 2, {10, 10}},
                    ReadCase{"horizontal_vertical", "M 10 10 H 50 V 40 h -5 v -5", true, 1, 4, {45, 35}},
                    ReadCase{"smooth_cubic", "M 0 0 C 10 10 20 10 30 0 S 50 -10 60 0", true, 1, 2, {60, 0}},
                    ReadCase{"smooth_quadratic_rel", "M 0 0 q 10 10 20 0 t 20 0", true, 1, 2, {40, 0}},
                    ReadCase{"arc_flags_packed", "M 10 80 a25 25 0 1020 0", true, 1, 1, {30, 80}},
                    ReadCase{"implicit_lines_after_move", "M 0 0 10 0 10 10", true, 1, 2, {10, 10}},
                    ReadCase{"two_subpaths", "M 0 0 L 1 1 M 5 5 L 6 6", true, 2, 2, {6, 6}},
                    ReadCase{"draws_after_close_from_start", "M 1 1 L 2 1 Z L 1 5", true, 2, 2, {1, 5}},
                    ReadCase{"error_keeps_what_came_before", "M 10 10 L 20 20 L 30", false, 1, 1, {20, 20}},
                    ReadCase{"error_in_a_repeat_keeps_whole_groups", "M 10 10 L 20 20 30", false, 1, 1, {20, 20}},
                    ReadCase{"error_at_the_start", "L 10 10", false, 0, 0, {0, 0}},
                    ReadCase{"signs_and_points_separate_numbers", "M10-20L.5.5", true, 1, 1, {0.5, 0.5}},
                    ReadCase{"bad_arc_flag_stops_there", "M 0 0 L 5 5 A 5 5 0 2 1 10 10", false, 1, 1, {5, 5}},
                    ReadCase{"lone_move", "M 5 5", true, 1, 0, {5, 5}}, ReadCase{"empty", "", true, 0, 0, {0, 0}}),
    [](const auto& param_info) { return param_info.param.name; });

// Reading stops at 1e400: the first line is kept, the bad one dropped and the valid one after it
// never reached. 1e-400 is too small rather than too large and still counts as finite.
TEST(PathData, NumberBeyondDoubleRangeEndsTheDataAndIsReported) {
  const auto read = read_path_data("M 0 0 L 10 0 L 1e400 0 L 20 20");
  EXPECT_FALSE(read.complete);
  EXPECT_FALSE(read.finite);
  ASSERT_EQ(read.paths.size(), 1u);
  EXPECT_EQ(read.paths[0].size_open(), 1u);
  EXPECT_TRUE(read_path_data("M 0 0 L 1e-400 0").finite);
}

TEST(PathData, WrittenDataReadsBackToTheSamePath) {
  const auto first = read_path_data("M 0 0 L 10 0 Q 15 5 10 10 C 5 15 0 15 0 10 A 5 5 0 0 1 0 0 Z");
  ASSERT_TRUE(first.complete);
  const auto again = read_path_data(write_path_data(first.paths));
  ASSERT_TRUE(again.complete);
  ASSERT_EQ(again.paths.size(), 1u);
  // The loop below indexes both paths together, so their counts must match first.
  ASSERT_EQ(again.paths[0].size_open(), first.paths[0].size_open());
  for (std::size_t i = 0; i < first.paths[0].size_open(); ++i) {
    // Both curves are taken at the same t, so a segment has to keep its parametrisation as well as
    // its shape.
    for (double t : {0.0, 0.3, 0.7, 1.0}) {
      EXPECT_NEAR(Geom::distance(first.paths[0][i].pointAt(t), again.paths[0][i].pointAt(t)), 0, 1e-4);
    }
  }
  EXPECT_TRUE(again.paths[0].closed());
}

// What flattening hands a sink, element by element.
class RecordingSink final : public FlattenSink {
 public:
  void move_to(Point2D p) override { add('M', p); }
  void line_to(Point2D p) override { add('L', p); }
  void close() override { text += "Z "; }
  std::string text;

 private:
  void add(char kind, Point2D p) {
    char element[64];
    // 17 significant digits tell any two doubles apart, so equal text means equal points. At most
    // 24 characters per number, with the letter, separators and terminator, come to 52, which fits
    // in the buffer.
    std::snprintf(element, sizeof element, "%c%.17g,%.17g ", kind, p.x, p.y);
    text += element;
  }
};

// Path data kept as text and read again at each walk gives what the built
// path vector gives, point for point and budget for budget: closes that end
// on a final line, chord-like arcs, drawing on after a close, data that stops
// at an error or at an arc the library refuses.
TEST(PathData, CurvesKeptAsTextWalkAsTheBuiltPathVector) {
  const std::vector<std::string> cases = {
      "M 0 0 L 10 0 L 10 10 L 0 0 Z",
      "M 0 0 L 10 0 L 10 10 Z",
      "M 0 0 L 10 0 A 0 5 0 0 1 0 0 Z",
      "M 0 0 L 10 0 A 5 5 0 0 1 0 0 z",
      "M 0 0 Q 5 5 10 0 L 0 0 Z",
      "m 1 1 l 10 0 0 10 -10 -10 z l 5 5 z m 20 20 c 1 2 3 4 5 6 s 7 8 9 10",
      "M 1 1 L 2 1 Z L 1 5",
      "M 10 10 L 20 20 L 30",
      "M 0 0 L 5 5 A 5 5 0 2 1 10 10",
      "M 0 0 L 1 1 A 1e300 1e-300 45 0 1 1e300 -1e300 L 3 3",
      "M 0 0 L 1e308 0 A 1e308 1e308 0 1 1 -1e308 0 Z",
      "M 5 5",
      "M 0 0 Z Z L 1 1 Z",
      "M 0 0 H 10 V 10 h -10 v -10 Z M 3 3 t 4 4 T 8 0",
  };
  for (const std::string& data : cases) {
    SCOPED_TRACE(data);
    const auto built = read_path_data(data);
    // The largest possible segment limit keeps the budget from ending the reading, so only the
    // data itself can.
    const PathDataCurves kept = read_path_data_curves(data, std::numeric_limits<std::size_t>::max(), 0);
    ASSERT_TRUE(kept.curves);
    EXPECT_EQ(kept.curves->empty(), built.paths.empty());
    EXPECT_EQ(kept.finite, built.finite);
    EXPECT_EQ(kept.segments, built.segments);
    FlattenBudget from_built, from_text;
    RecordingSink built_sink, text_sink;
    const Status a = flatten_paths(built.paths, Geom::Scale(0.5), 0.01, from_built, built_sink);
    const Status b = flatten_curves(*kept.curves, Geom::Scale(0.5), 0.01, from_text, text_sink);
    // Some cases may be refused, and then both walks must be refused with the same words. The
    // sinks and budgets are compared either way.
    ASSERT_EQ(a.ok(), b.ok());
    if (!a) {
      EXPECT_EQ(a.error(), b.error());
    }
    EXPECT_EQ(text_sink.text, built_sink.text);
    EXPECT_EQ(from_text.points_used, from_built.points_used);
  }
}

// A budget too small refuses the text's curves as it refuses built ones,
// and nothing reaches the sink.
TEST(PathData, CurvesKeptAsTextAreRefusedBeforeAnythingIsFed) {
  const PathDataCurves kept = read_path_data_curves("M 0 0 L 1 0 L 1 1 Z M 5 5 C 5 100 100 100 100 5", 100, 0);
  ASSERT_TRUE(kept.curves);
  FlattenBudget budget;
  // The first subpath needs only 3 of the 8 points, but the cubic needs about a hundred at 0.01.
  // The sink must still be empty, so the whole cost has to be known before the first subpath is
  // handed out.
  budget.max_points = 8;
  RecordingSink sink;
  const Status refused = flatten_curves(*kept.curves, Geom::identity(), 0.01, budget, sink);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), point_budget_refusal(8));
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(budget.points_used, 0u);
  // This limit acts while reading, before any flattening, and is reported by a flag.
  EXPECT_TRUE(read_path_data_curves("M 0 0 L 1 1 L 2 2", 2).over_budget);
  // Blank text gives curves that are present but empty, not a null pointer.
  EXPECT_TRUE(read_path_data_curves("   ").curves->empty());
}

}  // namespace
}  // namespace carvolane::curves
