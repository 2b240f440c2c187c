/*
 * Follows accent path data through three entry points: parse_accent_path, which rewrites the text
 * in a spaced form, compile_sketch_design, which applies its own checks before that syntax check,
 * and read_accent_path, which yields drawable elements. The same bad path can therefore give
 * different messages: "L 0 0" is a syntax error to the parser but already an invalid path to the
 * compiler.
 */
#include "design/sketch_design/accent_path.hpp"
#include "design/sketch_design/compiler.hpp"
#include "sketch_test_support.hpp"

#include <gtest/gtest.h>

namespace carvolane::sketch {
namespace {

struct AccentRow {
  const char* name;
  std::string data;
  std::string result;  // the normalised text, or the error
};

class AccentNormalising : public ::testing::TestWithParam<AccentRow> {};

TEST_P(AccentNormalising, RewritesOrFailsAtTheFirstFault) {
  const Result<std::string> r = parse_accent_path(GetParam().data);
  EXPECT_EQ(r ? *r : r.error(), GetParam().result);
}

const std::string kSyntax = "Invalid accent path syntax.";
const std::string kRange = "Accent coordinates exceed the supported range.";

// Arc flags are single characters: after radii 5 5 and angle 0, the run 1110 splits into flags 1
// and 1 and the coordinate 10. The bound of 10,000 is inclusive, applies to the arc angle as well,
// and also catches a number that overflows. Blank data succeeds here with empty text; refusing it
// is left to the compiler.
INSTANTIATE_TEST_SUITE_P(
    Accent, AccentNormalising,
    ::testing::Values(
        AccentRow{"example", "M10,20 l5 5z", "M 10 20 l 5 5 z "},
        AccentRow{"implicit_lines", "M0 0 10 10 20 0", "M 0 0 L 10 10 L 20 0 "},
        AccentRow{"relative_stays_relative", "m1 2 3 4", "m 1 2 l 3 4 "},
        AccentRow{"arc_stays_arc", "M 0 0 A 5 5 30 1 0 10 10", "M 0 0 A 5 5 30 1 0 10 10 "},
        AccentRow{"packed_arc_flags", "M0 0a5 5 0 1110 10", "M 0 0 a 5 5 0 1 1 10 10 "},
        AccentRow{"every_command", "M0 0H5V5C1 2 3 4 5 6S1 2 3 4Q1 2 3 4T5 6Z",
                  "M 0 0 H 5 V 5 C 1 2 3 4 5 6 S 1 2 3 4 Q 1 2 3 4 T 5 6 Z "},
        AccentRow{"number_forms", "M.5-.5 1e1,2.5E-1 0.0001 -0", "M 0.5 -0.5 L 10 0.25 L 0.0001 -0 "},
        AccentRow{"bound_passes", "M 0 0 L 10000 -10000", "M 0 0 L 10000 -10000 "},
        AccentRow{"bound_exceeded", "M 0 0 L 10000.5 0", kRange},
        AccentRow{"arc_angle_bound", "M 0 0 A 5 5 20000 0 0 1 1", kRange},
        AccentRow{"infinite", "M 0 0 L 1e999 0", kRange}, AccentRow{"leading_spaces", "  M 0 0 L 5 5", "M 0 0 L 5 5 "},
        AccentRow{"no_break_space", "\xC2\xA0M 0 0 L 5 5", kSyntax}, AccentRow{"missing_number", "M 0 0 L 5", kSyntax},
        AccentRow{"fault_after_good_segments", "M 0 0 L 5 5 L 1 # 2", kSyntax},
        AccentRow{"number_after_close", "M 0 0 L 5 5 Z 1 1", kSyntax},
        AccentRow{"dangling_comma", "M 0 0 L 5 5,", kSyntax}, AccentRow{"comma_after_letter", "M,0 0", kSyntax},
        AccentRow{"bad_flag", "M 0 0 A 5 5 0 2 0 1 1", kSyntax}, AccentRow{"not_a_move_first", "L 0 0", kSyntax},
        AccentRow{"blank", "   ", ""}),
    [](const auto& row) { return std::string(row.param.name); });

std::string compile_accent(const std::vector<std::string>& paths, const std::string& kind = "accent") {
  const Result<std::string> r = compile_sketch_design(testing::document(100, 100, {{kind, "{}", paths}}));
  return r ? "ok" : r.error();
}

TEST(Accent, ChecksBeforeTheTokenizer) {
  // "M 0 0 L 5 5" is 11 bytes, so 5,989 spaces and one more make 6,001. The next case stops at
  // exactly 6,000, the longest length accepted.
  const std::string path(6001 - 12, ' ');
  EXPECT_EQ(compile_accent({"M 0 0 L 5 5" + path + " "}), "Invalid accent path.");  // 6,001 bytes
  EXPECT_EQ(compile_accent({"M 0 0 L 5 5" + std::string(6000 - 11, ' ')}), "ok");
  EXPECT_EQ(compile_accent({"L 0 0"}), "Invalid accent path.");
  EXPECT_EQ(compile_accent({""}), "Invalid accent path.");
  EXPECT_EQ(compile_accent({"   "}), "Invalid accent path.");
  // The no-break space gets past the early check, so the tokenizer's own message comes back.
  EXPECT_EQ(compile_accent({"\xC2\xA0M 0 0 L 5 5"}), "Invalid accent path syntax.");
  EXPECT_EQ(compile_accent(std::vector<std::string>(33, "M 0 0 L 5 5")), "Use 1\u201332 accent paths.");
  EXPECT_EQ(compile_accent(std::vector<std::string>(32, "M 0 0 L 5 5")), "ok");
  EXPECT_EQ(compile_accent({}), "Use 1\u201332 accent paths.");
  EXPECT_EQ(compile_accent({"M 0 0 L 5 5"}, "star"), "Only accents can contain path data.");
}

TEST(Accent, ArcsBecomeCubicsWithinATenthOfAMillimetre) {
  // A half circle of radius 40 about (50, 50), drawn large so the error shows.
  const Result<SketchPath> path = read_accent_path("M 10 50 A 40 40 0 0 1 90 50");
  ASSERT_TRUE(path) << path.error();
  EXPECT_GT(testing::count(*path, Element::Kind::cubic), 1u);
  Point current = (*path)[0].p[0];
  for (const Element& e : *path) {
    if (e.kind != Element::Kind::cubic) continue;
    // Steps of 0.125 are exact in binary, so the loop reaches t = 1 and samples both ends of each
    // cubic.
    for (double t = 0; t <= 1; t += 0.125) {
      const double u = 1 - t;
      const Point p = u * u * u * current + 3 * u * u * t * e.p[0] + 3 * u * t * t * e.p[1] + t * t * t * e.p[2];
      EXPECT_NEAR(Geom::distance(p, Point(50, 50)), 40, 0.1);
      EXPECT_LE(p[Geom::Y], 50 + 1e-9);  // sweep 1 runs through the top on the drawing
    }
    // A cubic stores its two control points and its end but not its start, so the end must be
    // carried over for the next one.
    current = e.p[2];
  }
  // The end is compared exactly, unlike the samples on the curve, so splitting the arc must not
  // shift where the path continues.
  EXPECT_EQ(current, Point(90, 50));
  // A degenerate arc is a straight line to its end.
  const Result<SketchPath> flat = read_accent_path("M 0 0 A 0 5 0 0 1 10 0");
  ASSERT_TRUE(flat);
  ASSERT_EQ(flat->size(), 2u);
  EXPECT_EQ((*flat)[1].kind, Element::Kind::line);
}

}  // namespace
}  // namespace carvolane::sketch
