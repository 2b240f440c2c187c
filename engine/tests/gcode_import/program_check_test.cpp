/*
 * Runs short G-code programs through interpret_gcode and check_imported_program and compares the
 * complete list of findings, order included, with the expected one. base_setup supplies a setup
 * that passes, and the cases change it or the program text just enough to trigger the finding they
 * are about. Setup validation is tested by itself first, then the findings on motion, spindle and
 * coolant, then the merging of repeated findings. The last part closes the loop:
 * write_gcode_program produces text for the listed dialects, and the same interpreter and check
 * must find nothing wrong with it.
 */
#include "gcode_import/program_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"

namespace carvolane {
namespace {

// The stock top is at Z 0 because stockOrigin.z is 0, so the 18 mm stock reaches down to Z -18 and
// safe Z lies 5 mm above the top. The flute length of 20 is larger than the thickness, so a cut
// must go below Z -20 before the flute finding joins the stock one. The expected lists below
// depend on these numbers.
ProgramSetup base_setup() {
  ProgramSetup s;
  s.stockWidth = 300;
  s.stockHeight = 200;
  s.stockThickness = 18;
  s.stockOrigin = ProgramPoint{0, 0, 0};
  s.safeZ = 5;
  s.tool.name = "Flat";
  s.tool.diameter = 6;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 20;
  return s;
}

using Findings = std::vector<std::pair<std::uint32_t, std::string>>;

// Reduces diagnostics to line and message pairs so that one EXPECT_EQ can compare the whole list
// in order. A diagnostic that is not an error has to fail here, because the pair no longer carries
// isError.
Findings findings_of(const std::vector<ProgramDiagnostic>& list) {
  Findings f;
  for (const auto& d : list) {
    EXPECT_TRUE(d.isError);
    f.emplace_back(d.line, d.message);
  }
  return f;
}

const char* const kBadStock = "Stock dimensions must be positive and safe Z must be above stock top.";
const char* const kBadCutter = "Invalid cutter geometry: check diameter, angle, radius and flute length.";

struct SetupCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. It edits
  // a fresh base setup in each test, so rows cannot affect each other.
  void (*change)(ProgramSetup&);
  const char* message;  // nullptr when the setup passes
};

class SetupCheck : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupCheck, AcceptsOrNamesTheProblem) {
  ProgramSetup s = base_setup();
  GetParam().change(s);
  auto st = validate_program_setup(s);
  if (GetParam().message) {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), GetParam().message);
  } else {
    EXPECT_TRUE(st.ok()) << st.error();
  }
}

// Several rows sit right at a limit. A corner radius of 3 is exactly half the 6 mm diameter and
// passes, while 3.01 is refused; a flat diameter may equal the cutter diameter but may not be
// negative. Safe Z equal to the stock top at 0 is refused, so the gap must be strictly positive. A
// NaN in a single origin coordinate is reported with the stock message.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupCheck,
    ::testing::Values(
        SetupCase{"base", [](ProgramSetup&) {}, nullptr},
        SetupCase{"safe_z_at_stock_top", [](ProgramSetup& s) { s.safeZ = 0; }, kBadStock},
        SetupCase{"zero_thickness", [](ProgramSetup& s) { s.stockThickness = 0; }, kBadStock},
        SetupCase{"nan_origin", [](ProgramSetup& s) { s.stockOrigin.y = std::nan(""); }, kBadStock},
        SetupCase{"corner_radius_half_diameter", [](ProgramSetup& s) { s.tool.cornerRadius = 3; }, nullptr},
        SetupCase{"flat_diameter_equal_diameter", [](ProgramSetup& s) { s.tool.flatDiameter = 6; }, nullptr},
        SetupCase{"huge_diameter", [](ProgramSetup& s) { s.tool.diameter = 10000.5; }, kBadCutter},
        SetupCase{"corner_radius_too_big", [](ProgramSetup& s) { s.tool.cornerRadius = 3.01; }, kBadCutter},
        SetupCase{"straight_angle", [](ProgramSetup& s) { s.tool.angle = 180; }, kBadCutter},
        SetupCase{"zero_flute", [](ProgramSetup& s) { s.tool.fluteLength = 0; }, kBadCutter},
        SetupCase{"tapered_ball_without_tip",
                  [](ProgramSetup& s) {
                    // The angle is valid and cornerRadius stays unset, so the missing tip radius
                    // alone decides the message.
                    s.tool.toolType = ToolType::taperedBallNose;
                    s.tool.angle = 5;
                  },
                  "Set the tapered ball tip radius"},
        SetupCase{"tapered_ball_steep_side",
                  [](ProgramSetup& s) {
                    // The 0.25 tip radius is accepted in the next row with a 5 degree side, so the
                    // refusal here comes from the angle: 45 itself is outside the range.
                    s.tool.toolType = ToolType::taperedBallNose;
                    s.tool.cornerRadius = 0.25;
                    s.tool.angle = 45;
                  },
                  "Tapered ball requires a positive tip radius within its cutting diameter and side angle between 0 "
                  "and 45 degrees"},
        SetupCase{"tapered_ball_valid",
                  [](ProgramSetup& s) {
                    s.tool.toolType = ToolType::taperedBallNose;
                    s.tool.cornerRadius = 0.25;
                    s.tool.angle = 5;
                  },
                  nullptr},
        SetupCase{"negative_flat", [](ProgramSetup& s) { s.tool.flatDiameter = -0.1; }, kBadCutter}),
    [](const auto& row) { return std::string(row.param.name); });

struct ReviewCase {
  const char* name;
  const char* program;
  // Line and message pairs in the order they must be reported; an empty list means the program
  // passes.
  Findings expected;
};

class Review : public ::testing::TestWithParam<ReviewCase> {};

TEST_P(Review, FindsTheExpectedProblems) {
  const auto& c = GetParam();
  const ImportedProgram program = interpret_gcode(c.program, ProgramPoint{0, 0, 5});
  EXPECT_EQ(findings_of(check_imported_program(program, base_setup())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Review,
    ::testing::Values(
        ReviewCase{"clean", "M3 S1000\nG1 Z-1 F100\nG0 Z5\nM5\nM30\n", {}},
        ReviewCase{
            "only_rapid_enters_stock",
            "G0 Z-1\nG0 Z5\n",
            {{1, "Rapid enters stock below its top surface."}, {0, "No cutting motion intersects the stock depth."}}},
        ReviewCase{"rapid_down_to_top_is_fine", "M3 S1000\nG0 Z0\nG1 Z-1 F100\nG0 Z5\nM5\n", {}},
        ReviewCase{"spindle_starts_low",
                   "G0 Z4\nM3 S1000\nG1 Z-1 F100\nG0 Z5\nM5\n",
                   {{2, "Spindle starts before reaching the configured safe Z."}}},
        ReviewCase{"spindle_stops_low",
                   "M3 S1000\nG1 Z-1 F100\nM5\nG0 Z5\n",
                   {{3, "Spindle stops before retracting to safe Z."}}},
        ReviewCase{"coolant_on_and_off_low",
                   "M3 S1000\nG1 Z-1 F100\nM8\nM9\nG0 Z5\nM5\n",
                   {{3, "Coolant starts before reaching safe Z."}, {4, "Coolant stops before retracting to safe Z."}}},
        ReviewCase{
            "cut_without_spindle", "G1 Z-1 F100\nG0 Z5\n", {{1, "Cutting motion occurs with the spindle stopped."}}},
        ReviewCase{"too_deep_and_beyond_flute",
                   "M3 S1000\nG1 Z-21 F100\nG0 Z5\nM5\n",
                   {{2, "Cut exceeds stock thickness."}, {2, "Cut exceeds cutter flute length."}}},
        ReviewCase{"low_xy_rapid",
                   "M3 S1000\nG1 Z-1 F100\nG0 X10\nG0 Z5\nM5\n",
                   {{3, "XY rapid travels below configured safe Z."}}},
        ReviewCase{"ends_low_with_spindle",
                   "M3 S1000\nG1 Z-1 F100\n",
                   {{2, "Program ends below configured safe Z."}, {2, "Program ends with the spindle running."}}},
        ReviewCase{"ends_at_m30_with_spindle",
                   "M3 S1000\nG1 Z-1 F100\nG0 Z5\nM30\n",
                   {{4, "Program ends with the spindle running."}}},
        ReviewCase{"unresolved_program",
                   "M3 S1000\nG1 Z-1 F100\nG0 Z5\nM5\nM6\n",
                   {{0, "The program has unresolved or unsupported instructions."}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Review, ProgramEndsBelowSafeZAtTheLastMotionLine) {
  // The closing finding carries the last motion's line, not 0.
  const ImportedProgram program = interpret_gcode("M3 S1000\nG1 Z-1 F100\nM5\n", ProgramPoint{0, 0, 5});
  const Findings f = findings_of(check_imported_program(program, base_setup()));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back(), (Findings::value_type{3, "Program ends below configured safe Z."}));
}

// With safe Z on the stock top the motion checks have no usable limits. The rapid to Z -1 would
// otherwise be reported as entering the stock, so its absence from the list shows that the check
// stops after the setup message. T1 provides the unresolved instruction, which is reported before
// the setup is judged.
TEST(Review, BadSetupGivesOnlyItsMessageAfterTheUnresolvedFinding) {
  ProgramSetup s = base_setup();
  s.safeZ = s.stockOrigin.z;
  ImportedProgram program = interpret_gcode("G0 Z-1\nT1\n", ProgramPoint{0, 0, 5});
  EXPECT_EQ(findings_of(check_imported_program(program, s)),
            (Findings{{0, "The program has unresolved or unsupported instructions."}, {0, kBadStock}}));
}

TEST(Review, MissingFluteLengthIsAFinding) {
  ProgramSetup s = base_setup();
  // An unset flute length gets its own message, unlike a length of 0, which the setup table
  // refuses as invalid cutter geometry. The program itself matches the clean pattern, so nothing
  // else can appear in the list.
  s.tool.fluteLength.reset();
  const ImportedProgram program = interpret_gcode("M3 S1000\nG1 Z-1 F100\nG0 Z5\nM5\n", ProgramPoint{0, 0, 5});
  EXPECT_EQ(findings_of(check_imported_program(program, s)),
            (Findings{{0, "Set the installed cutter's flute length before machine handoff."}}));
}

// A fault repeated on every motion is one finding at its first line that
// counts the lines and names the first three; the closing findings follow.
TEST(Review, RepeatedFindingsAreOneWithTheirCountAndFirstLines) {
  struct Case {
    int rapids;
    const char* message;
  };
  // Two lines are listed in full. With 1,500 the count gets a thousands separator, and the
  // ellipsis stands for the lines after the first three.
  for (const Case& c : {Case{2, "XY rapid travels below configured safe Z. (on 2 lines: 3, 4)"},
                        Case{1500, "XY rapid travels below configured safe Z. (on 1,500 lines: 3, 4, 5 \u2026)"}}) {
    SCOPED_TRACE(c.rapids);
    std::string text = "M3 S1000\nG1 Z-1 F100\n";
    for (int i = 0; i < c.rapids; ++i) text += "G0 X" + std::to_string(i + 1) + "\n";
    const ImportedProgram program = interpret_gcode(text, ProgramPoint{0, 0, 5});
    EXPECT_EQ(findings_of(check_imported_program(program, base_setup())),
              (Findings{{3, c.message},
                        {static_cast<std::uint32_t>(c.rapids + 2), "Program ends below configured safe Z."},
                        {static_cast<std::uint32_t>(c.rapids + 2), "Program ends with the spindle running."}}));
  }
}

class WriterRoundTrip : public ::testing::TestWithParam<PostProcessorType> {};

// What the writer produces, read back by the interpreter and reviewed against
// the same stock, safe Z and tool, has nothing to report.
TEST_P(WriterRoundTrip, WrittenProgramPassesTheReview) {
  // Stock size, safe Z and tool values repeat those of base_setup, because the written program is
  // checked against that setup further down. If one side changes, the other must follow.
  GeneratorSettings g;
  g.tool.name = "Flat";
  g.tool.diameter = 6;
  g.tool.feedRate = 1000;
  g.tool.plungeRate = 300;
  g.tool.spindleSpeed = 18000;
  g.tool.spindleDelay = 1.5;
  g.tool.fluteLength = 20;
  g.material.width = 300;
  g.material.height = 200;
  g.material.thickness = 18;
  g.material.safeZ = 5;
  g.engraveDepth = 3;
  g.postProcessor = GetParam();
  // Flood coolant makes the other dialects write coolant commands too, so their position relative
  // to safe Z is tested along with the spindle's.
  g.coolant = GetParam() == PostProcessorType::marlin ? CoolantType::none : CoolantType::flood;
  // The fifth move feeds up to 4.9999995, a hair below safe Z 5, and an XY rapid follows it. The
  // round trip must still treat that height as safe, otherwise the rapid would be reported as low
  // travel. The deepest move, -3, matches engraveDepth.
  const std::vector<Move> moves = {Move::rapid(10, 10),
                                   Move::linear(10, 10, -1, 300, false, true),
                                   Move::linear(50, 10, -1, 1000),
                                   Move::linear(50, 40, -3, 1000, true),
                                   Move::linear(50, 40, 4.9999995, 300),
                                   Move::rapid(0, 0),
                                   Move::linear(0, 0, -0.5, 300)};
  auto text = write_gcode_program(moves, g);
  ASSERT_TRUE(text.ok()) << text.error();
  // No start position is given, so the program has to be valid from what the writer put into the
  // text alone.
  const ImportedProgram program = interpret_gcode(*text, std::nullopt);
  ASSERT_TRUE(program.valid) << program.diagnostics.front().line << ": " << program.diagnostics.front().message;
  ProgramSetup s = base_setup();
  s.tool = g.tool;
  EXPECT_EQ(findings_of(check_imported_program(program, s)), Findings{});
  // Feed end points come back as written.
  std::vector<ProgramPoint> cut_ends;
  for (const auto& m : program.motions) {
    if (m.kind == ProgramMotionKind::feed) cut_ends.push_back(m.to);
  }
  // The moves contain five linear ones, including the upward feed, and each must come back as one
  // feed. The size is asserted first because the next line indexes the list; index 2 is the third
  // linear move, the one down to -3.
  ASSERT_EQ(cut_ends.size(), 5u);
  EXPECT_EQ(cut_ends[2], (ProgramPoint{50, 40, -3}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, WriterRoundTrip,
                         ::testing::Values(PostProcessorType::grbl, PostProcessorType::marlin,
                                           PostProcessorType::linuxCnc, PostProcessorType::mach3,
                                           PostProcessorType::fanuc));

}  // namespace
}  // namespace carvolane
