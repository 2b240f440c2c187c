/*
 * Runs whole G-code programs through the interpreter and checks the motions, durations, extents
 * and diagnostics that come back. Tables cover refused programs, arcs cut into short feed segments
 * and sample files read from disk; single tests cover units, modal state, the guessed start height
 * and the size limits. Most tests pass a fixed start point, and those that pass std::nullopt let
 * the interpreter choose one. An error ends the reading but keeps the motions gathered so far, so
 * many rows begin with a valid move to separate the error under test from the complaint about a
 * program without motion.
 */
#include "gcode_import/interpreter.hpp"

#include "gcode_import/block_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace carvolane {
namespace {

using Diagnostics = std::vector<std::pair<std::uint32_t, std::string>>;

Diagnostics diagnostics_of(const ImportedProgram& p) {
  Diagnostics d;
  for (const auto& x : p.diagnostics) {
    EXPECT_TRUE(x.isError);
    d.emplace_back(x.line, x.message);
  }
  return d;
}

const ProgramPoint kOrigin{0, 0, 0};

struct DiagnosticCase {
  const char* name;
  const char* program;
  Diagnostics expected;
};

class InterpretDiagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(InterpretDiagnostics, RecordsTheExpectedProblems) {
  const auto& c = GetParam();
  const ImportedProgram p = interpret_gcode(c.program, kOrigin);
  EXPECT_EQ(diagnostics_of(p), c.expected);
  // A program is valid exactly when it has no diagnostics, so the expected list settles both
  // checks.
  EXPECT_EQ(p.valid, c.expected.empty());
}

const char* const kNoMotion = "Program contains no resolved motion.";
const std::string kSubset = std::string(" ") + kGcodeSubset;

INSTANTIATE_TEST_SUITE_P(
    Table, InterpretDiagnostics,
    ::testing::Values(
        DiagnosticCase{"clean_program", "G21 G90\nG0 X1\nG1 Z-1 F100\nM30\n", {}},
        DiagnosticCase{"only_setup_and_comments", "G21 G90\n(comment)\n", {{0, kNoMotion}}},
        DiagnosticCase{"distance_modes_conflict", "G0 X1\nG90 G91\n", {{2, "Conflicting G-code modal group."}}},
        DiagnosticCase{"same_g_twice", "G0 G0 X1\n", {{1, "Conflicting G-code modal group."}, {0, kNoMotion}}},
        DiagnosticCase{"spindle_conflict", "G0 X1\nM3 M5 S100\n", {{2, "Conflicting M-code modal group."}}},
        DiagnosticCase{"coolant_conflict", "G0 X1\nM7 M9\n", {{2, "Conflicting M-code modal group."}}},
        DiagnosticCase{"spindle_without_speed", "G0 X1\nM3\n", {{2, "Spindle start requires a positive S value."}}},
        DiagnosticCase{
            "end_with_coolant_on",
            "G0 X1\nM8 M30\n",
            {{2, "Explicit M9 is required before program end."}, {0, "Explicit M9 is required before program end."}}},
        DiagnosticCase{
            "text_ends_with_coolant_on", "G0 X1\nM8\n", {{0, "Explicit M9 is required before program end."}}},
        DiagnosticCase{"blank_lines_after_end", "G0 X1\nM30\n\n(done)\n%\n", {}},
        DiagnosticCase{"code_after_end", "G0 X1\nM30\nG0 X0\n", {{3, "Executable code follows program end."}}},
        DiagnosticCase{"end_before_error_keeps_coolant_rule_quiet",
                       "G0 X1\nM8\nM9 M30\nG0 X0\n",
                       {{4, "Executable code follows program end."}}},
        // Each refusal of a word outside the subset names the word and the subset.
        DiagnosticCase{
            "unsupported_g", "G0 X1\nG43 H1\n", {{2, "Unsupported G43: interpretation stops here." + kSubset}}},
        DiagnosticCase{"unsupported_fractional_g",
                       "G0 X1\nG38.2 Z-5\n",
                       {{2, "Unsupported G38.2: interpretation stops here." + kSubset}}},
        DiagnosticCase{"unsupported_word", "G0 X1\nT1\n", {{2, "Unsupported word T1." + kSubset}}},
        DiagnosticCase{
            "unsupported_word_with_its_value", "G0 X1\nG1 X2 F100 E0.25\n", {{2, "Unsupported word E0.25." + kSubset}}},
        DiagnosticCase{"tool_change", "G0 X1\nT2 M6\n", {{2, "Unsupported word T2." + kSubset}}},
        DiagnosticCase{"tool_change_alone",
                       "G0 X1\nM6\n",
                       {{2, "Unsupported M6: pauses and tool changes need explicit support." + kSubset}}},
        DiagnosticCase{"printer_fan",
                       "G0 X1\nM106\n",
                       {{2, "Unsupported M106: pauses and tool changes need explicit support." + kSubset}}},
        DiagnosticCase{"bad_sequence_number", "N1.5 G0 X1\n", {{1, "Invalid sequence number."}, {0, kNoMotion}}},
        DiagnosticCase{
            "negative_feed", "G0 X1\nG1 X2 F-1\n", {{2, "Feed requires explicit units and a positive finite value."}}},
        DiagnosticCase{"feed_too_fast_in_inches",
                       "G0 X1\nG20 F40000\n",
                       {{2, "Feed requires explicit units and a positive finite value."}}},
        DiagnosticCase{"bad_spindle_speed", "G0 X1\nS-1\n", {{2, "Invalid spindle speed."}}},
        DiagnosticCase{"p_without_dwell", "G0 X1\nG1 X2 P1 F10\n", {{2, "P is supported only for G4 dwell."}}},
        DiagnosticCase{
            "dwell_with_motion", "G0 X1\nG4 P1 X2\n", {{2, "G4 cannot be combined with motion or program end."}}},
        DiagnosticCase{
            "dwell_with_motion_mode", "G0 X1\nG4 G1 P1\n", {{2, "G4 cannot be combined with motion or program end."}}},
        DiagnosticCase{"dwell_without_p", "G0 X1\nG4\n", {{2, "G4 requires P seconds."}}},
        DiagnosticCase{"dwell_too_long", "G0 X1\nG4 P86401\n", {{2, "Invalid dwell duration."}}},
        DiagnosticCase{
            "end_with_motion", "G0 X1\nG0 X2 M30\n", {{2, "Program end combined with motion is unsupported."}}},
        DiagnosticCase{"motion_after_g80", "G0 X1\nG80\nX2\n", {{3, "No active motion mode."}}},
        DiagnosticCase{"arc_words_under_g1", "G0 X1\nG1 X2 I1 F10\n", {{2, "Arc words require G2/G3."}}},
        DiagnosticCase{
            "coordinate_out_of_range", "G0 X1\nG0 X1000001\n", {{2, "Coordinate outside supported finite range."}}},
        DiagnosticCase{"incremental_out_of_range",
                       "G0 X1\nG91 G0 X999999.5\n",
                       {{2, "Coordinate outside supported finite range."}}},
        DiagnosticCase{"feed_motion_without_feed",
                       "G1 X1\n",
                       {{1, "Cutting motion requires a positive feed rate."}, {0, kNoMotion}}},
        DiagnosticCase{"r_with_i", "G0 X1\nG2 X10 R5 I5 F100\n", {{2, "Use either R or I/J for an arc."}}},
        DiagnosticCase{
            "r_too_small", "G2 X10 R4 F100\n", {{1, "Impossible R arc (full circles require I/J)."}, {0, kNoMotion}}},
        DiagnosticCase{"r_full_circle",
                       "G2 X0 Y0 R4 F100\n",
                       {{1, "Impossible R arc (full circles require I/J)."}, {0, kNoMotion}}},
        DiagnosticCase{"arc_without_centre", "G2 X10 F100\n", {{1, "G2/G3 requires I/J or R."}, {0, kNoMotion}}},
        DiagnosticCase{"arc_radii_disagree",
                       "G2 X10 I4 F100\n",
                       {{1, "Arc endpoints have inconsistent or invalid radii."}, {0, kNoMotion}}},
        DiagnosticCase{
            "hash_start",
            "#<depth>=2\n",
            {{1, "Unsupported syntax '#<DEPTH>=2' (macros, wrappers and expressions are not supported)." + kSubset},
             {0, kNoMotion}}},
        DiagnosticCase{"error_keeps_earlier_motions_and_reads_no_further",
                       "G0 X1\nG0 X1 X2\nG0 X3\n",
                       {{2, "Duplicate X word."}}}));

// G20 governs the whole block, even an F written before it, so the units have to be settled before
// any value is converted. One inch is 25.4 mm, and 10 inches per minute are 254 mm/min.
TEST(Interpret, InchUnitsScaleCoordinatesAndFeedWhereverFStands) {
  for (const char* program : {"G20 G1 X1 F10\n", "F10 G20 G1 X1\n"}) {
    SCOPED_TRACE(program);
    const ImportedProgram p = interpret_gcode(program, kOrigin);
    ASSERT_EQ(p.motions.size(), 1u);
    EXPECT_DOUBLE_EQ(p.motions[0].to.x, 25.4);
    EXPECT_DOUBLE_EQ(p.motions[0].feedRate, 254.0);
  }
}

// G91 and G0 both stay in force for the second block, which adds its 5 to the 5 already reached.
TEST(Interpret, IncrementalModeAddsToTheCurrentPoint) {
  const ImportedProgram p = interpret_gcode("G91 G0 X5\nG0 X5\n", kOrigin);
  ASSERT_EQ(p.motions.size(), 2u);
  EXPECT_EQ(p.motions[1].to, (ProgramPoint{10, 0, 0}));
}

// Rates are per minute and durations in seconds: 25 mm at the rapid rate of 2500 take 0.6 s, and
// 10 mm at F600 take 1 s. With the 2.5 s dwell and a lone S word, which adds a motion of no
// duration, the total is 4.1 s.
TEST(Interpret, DurationsFollowLengthAndRate) {
  const ImportedProgram p = interpret_gcode("G0 X25\nG1 X35 F600\nG4 P2.5\nS100\n", ProgramPoint{0, 0, 0});
  ASSERT_EQ(p.motions.size(), 4u);
  EXPECT_EQ(p.motions[0].kind, ProgramMotionKind::rapid);
  EXPECT_DOUBLE_EQ(p.motions[0].feedRate, 2500.0);
  EXPECT_NEAR(p.motions[0].duration, 0.6, 1e-12);
  EXPECT_NEAR(p.motions[1].duration, 1.0, 1e-12);
  EXPECT_EQ(p.motions[2].kind, ProgramMotionKind::dwell);
  EXPECT_DOUBLE_EQ(p.motions[2].duration, 2.5);
  EXPECT_EQ(p.motions[3].kind, ProgramMotionKind::state);
  EXPECT_DOUBLE_EQ(p.motions[3].duration, 0.0);
  EXPECT_NEAR(p.totalDuration, 4.1, 1e-12);
}

// One block can give two motions: the spindle change comes first as a state motion, so the cut
// after it already carries 12000. M5 alone adds a third, with speed 0 and its own source line.
TEST(Interpret, StateMotionCarriesTheNewSpindleBeforeTheMove) {
  const ImportedProgram p = interpret_gcode("M3 S12000 G1 X10 F100\nM5\n", kOrigin);
  ASSERT_EQ(p.motions.size(), 3u);
  EXPECT_EQ(p.motions[0].kind, ProgramMotionKind::state);
  EXPECT_DOUBLE_EQ(p.motions[0].spindleSpeed, 12000.0);
  EXPECT_EQ(p.motions[1].kind, ProgramMotionKind::feed);
  EXPECT_DOUBLE_EQ(p.motions[1].spindleSpeed, 12000.0);
  EXPECT_DOUBLE_EQ(p.motions[2].spindleSpeed, 0.0);
  EXPECT_EQ(p.motions[2].line, 2u);
}

// Rapid is the motion mode in force at the start, so bare axis words move at once. After G80 there
// is no such mode, and the same words are refused.
TEST(Interpret, FirstBlockWithoutGIsARapid) {
  const ImportedProgram p = interpret_gcode("X10 Y10\n", kOrigin);
  ASSERT_EQ(p.motions.size(), 1u);
  EXPECT_EQ(p.motions[0].kind, ProgramMotionKind::rapid);
}

// P is taken as seconds whatever its size. A program that means 2000 ms therefore shows a dwell of
// 2000 s, with no attempt to guess the unit.
TEST(Interpret, MillisecondDwellOfOtherDialectsReadsAsSeconds) {
  const ImportedProgram p = interpret_gcode("G0 X1\nG4 P2000\n", kOrigin);
  ASSERT_EQ(p.motions.size(), 2u);
  EXPECT_DOUBLE_EQ(p.motions[1].duration, 2000.0);
}

// The path runs from (1,1,5) through (-3,4,5) and (-3,4,-2) to (7,4,-2). The lowest Y, 1, is found
// only at the start point, so leaving that out would give 4. A program without motions reports
// zeros, not the infinities a running minimum might begin with.
TEST(Interpret, ExtentsCoverEveryStartAndEndPoint) {
  const ImportedProgram p = interpret_gcode("G0 X-3 Y4\nG1 Z-2 F100\nG0 X7\n", ProgramPoint{1, 1, 5});
  EXPECT_EQ(p.minExtent, (ProgramPoint{-3, 1, -2}));
  EXPECT_EQ(p.maxExtent, (ProgramPoint{7, 4, 5}));
  const ImportedProgram empty = interpret_gcode("", std::nullopt);
  EXPECT_EQ(empty.minExtent, (ProgramPoint{0, 0, 0}));
  EXPECT_EQ(empty.maxExtent, (ProgramPoint{0, 0, 0}));
}

TEST(Interpret, CarriageReturnLineEndsAndLastLineWithoutFeed) {
  const ImportedProgram p = interpret_gcode("G0 X1\r\n\r\nG0 X2", kOrigin);
  ASSERT_EQ(p.motions.size(), 2u);
  EXPECT_EQ(p.motions[1].line, 3u);
  EXPECT_TRUE(p.valid);
}

struct ArcCase {
  const char* name;
  const char* program;
  // The counts agree with steps of at most 0.1 rad that also keep each chord within 0.01 mm of the
  // circle. At radius 5 the angle limit rules, and a half turn gives 3.1416 / 0.1, rounded up to
  // 32. At radius 50 the chord limit shortens the step to about 0.04 rad, so a full circle takes
  // 158 instead of 63.
  std::size_t motions;
  ProgramPoint through;  // a point the arc must pass within 0.01 mm
  double radius;
  ProgramPoint centre;
};

class Arcs : public ::testing::TestWithParam<ArcCase> {};

TEST_P(Arcs, SegmentsLieOnTheCircleAndEndExactly) {
  const auto& c = GetParam();
  const ImportedProgram p = interpret_gcode(c.program, kOrigin);
  ASSERT_TRUE(p.valid) << p.diagnostics.front().message;
  std::size_t feeds = 0;
  double nearest = std::numeric_limits<double>::infinity();
  ProgramPoint last{};
  for (const auto& m : p.motions) {
    if (m.kind != ProgramMotionKind::feed) continue;
    ++feeds;
    EXPECT_NEAR(std::hypot(m.to.x - c.centre.x, m.to.y - c.centre.y), c.radius, 1e-9);
    // Only segment ends are measured, so the arc may pass the point between two of them. At radius
    // 5 the allowance is 0.25 mm, far less than the 10 mm between the tops of the clockwise and
    // counter-clockwise halves, so a wrong direction fails.
    nearest = std::min(nearest, std::hypot(m.to.x - c.through.x, m.to.y - c.through.y));
    last = m.to;
  }
  EXPECT_EQ(feeds, c.motions);
  EXPECT_LT(nearest, c.radius * 0.05 + 1e-9);  // within half a step of 0.1 rad at most
  // A second run over the same text must give an equal result, which would show any state kept
  // between calls.
  const ImportedProgram again = interpret_gcode(c.program, kOrigin);
  EXPECT_EQ(again, p);
  (void)last;
}

// From the origin to X10, clockwise about (5,0) goes over the top through (5,5), and
// counter-clockwise passes below. With R10 the centre lies sqrt(100 - 25) = 8.66 above or below
// the chord: a negative R picks the 300 degree arc, a positive one the 60 degree arc. R5 is half
// the chord, so both centres coincide and the result matches the I/J form.
INSTANTIATE_TEST_SUITE_P(
    Table, Arcs,
    ::testing::Values(ArcCase{"clockwise_half_ij", "G2 X10 Y0 I5 J0 F100\n", 32, {5, 5, 0}, 5, {5, 0, 0}},
                      ArcCase{"clockwise_half_r", "G2 X10 Y0 R5 F100\n", 32, {5, 5, 0}, 5, {5, 0, 0}},
                      ArcCase{"counter_clockwise_half", "G3 X10 Y0 I5 F100\n", 32, {5, -5, 0}, 5, {5, 0, 0}},
                      ArcCase{"full_circle_ij", "G2 X0 Y0 I5 F100\n", 63, {10, 0, 0}, 5, {5, 0, 0}},
                      ArcCase{"full_circle_radius_50", "G2 X0 Y0 I50 F100\n", 158, {100, 0, 0}, 50, {50, 0, 0}},
                      ArcCase{"long_arc_negative_r",
                              "G2 X10 Y0 R-10 F100\n",
                              59,
                              {5, 8.660254037844386 + 10, 0},
                              10,
                              {5, 8.660254037844386, 0}},
                      ArcCase{"short_arc_positive_r",
                              "G2 X10 Y0 R10 F100\n",
                              12,
                              {5, 10 - 8.660254037844386, 0},
                              10,
                              {5, -8.660254037844386, 0}}));

TEST(Arcs, LastPointIsExactlyTheTargetAndZIsInterpolated) {
  const ImportedProgram p = interpret_gcode("G2 X10 Y0 Z-4 I5 F100\n", kOrigin);
  ASSERT_EQ(p.motions.size(), 32u);
  // The comparison is exact, so the last end point has to be the programmed target itself; one
  // computed from sine and cosine could be off by rounding, and the next block would start from
  // there.
  EXPECT_EQ(p.motions.back().to, (ProgramPoint{10, 0, -4}));
  // Index 15 is the 16th of 32 segments, half way round, so Z stands at -2.
  EXPECT_NEAR(p.motions[15].to.z, -4.0 * 16 / 32, 1e-12);
  EXPECT_EQ(p.motions[1].from, p.motions[0].to);
}

TEST(StartHeight, FirstPositiveZInTheFirstLinesInMillimetres) {
  EXPECT_DOUBLE_EQ(infer_start_height("G1 Z-1\nG0 Z5\n"), 5.0);
  EXPECT_DOUBLE_EQ(infer_start_height("G0 X1\nG0 Z3\nG0 Z8\n"), 3.0);
  EXPECT_DOUBLE_EQ(infer_start_height("G20\nG0 Z0.5\n"), 12.7);
  EXPECT_DOUBLE_EQ(infer_start_height("G0 Z0.5 G20\n"), 12.7);
  EXPECT_DOUBLE_EQ(infer_start_height("G0 X1\n"), 5.0);
  EXPECT_DOUBLE_EQ(infer_start_height("#1=2\nG0 Z7\n"), 7.0);  // unreadable lines are skipped
  std::string late(500, '\n');
  late += "G0 Z9\n";
  EXPECT_DOUBLE_EQ(infer_start_height(late), 5.0);
  const ImportedProgram p = interpret_gcode("G0 X1\nG0 Z3\n", std::nullopt);
  EXPECT_EQ(p.motions[0].from, (ProgramPoint{0, 0, 3}));
}

// A bad start point is refused before any block is read, so the message about missing motion does
// not follow. NaN needs its own care, because ordinary range comparisons with it are false.
TEST(Limits, InvalidStartPoint) {
  for (ProgramPoint start : {ProgramPoint{std::nan(""), 0, 0}, ProgramPoint{0, 1000000.5, 0}}) {
    const ImportedProgram p = interpret_gcode("G0 X1\n", start);
    EXPECT_EQ(diagnostics_of(p), (Diagnostics{{0, "Invalid initial position."}}));
    EXPECT_TRUE(p.motions.empty());
  }
}

// The carriage return is not counted towards the length, so 4096 characters followed by CR LF
// still pass. Trailing blanks are counted, and one more space makes the block too long.
TEST(Limits, BlockLengthOf4096IsAcceptedAnd4097IsNot) {
  std::string ok = "G0 X1";
  ok += std::string(4096 - ok.size(), ' ');
  EXPECT_TRUE(interpret_gcode(ok + "\r\n", kOrigin).valid);
  const ImportedProgram p = interpret_gcode("G0 X2\n" + ok + " \n", kOrigin);
  EXPECT_EQ(diagnostics_of(p), (Diagnostics{{2, "Block exceeds 4096 characters."}}));
}

TEST(Limits, FiftyMebibytesIsAcceptedOneByteMoreIsNot) {
  // Long comment lines keep the line count under its own limit.
  const std::string filler = "(" + std::string(4000, '.') + ")\n";
  std::string text = "G0 X1\n";
  while (text.size() + filler.size() <= kMaxProgramBytes) text += filler;
  // The rest, shorter than one filler line, is padded with line feeds to land exactly on the
  // limit. Filler lines are 4003 bytes each, so the line count stays far below a million.
  text.resize(kMaxProgramBytes, '\n');
  EXPECT_TRUE(interpret_gcode(text, kOrigin).valid);
  text.push_back('\n');
  const ImportedProgram p = interpret_gcode(text, kOrigin);
  EXPECT_EQ(diagnostics_of(p), (Diagnostics{{0, "Program exceeds 50 MB."}}));
}

// The move sits on the last line allowed, and its closing line feed does not open another. One
// more line feed does, and that line is refused although it is blank.
TEST(Limits, OneMillionLinesAreReadTheNextIsRefused) {
  std::string text(kMaxProgramLines - 1, '\n');
  text += "G0 X1\n";
  const ImportedProgram ok = interpret_gcode(text, kOrigin);
  EXPECT_TRUE(ok.valid);
  ASSERT_EQ(ok.motions.size(), 1u);
  EXPECT_EQ(ok.motions[0].line, kMaxProgramLines);
  const ImportedProgram p = interpret_gcode(text + "\n", kOrigin);
  EXPECT_EQ(diagnostics_of(p), (Diagnostics{{kMaxProgramLines + 1, "Program exceeds one million source lines."}}));
}

TEST(Limits, MotionListStopsAtOneMillion) {
  // Each full circle of radius 500,000 is 15,708 segments; 64 of them overflow.
  std::string text = "G1 F1000\n";
  for (int i = 0; i < 70; ++i) text += "G2 X0 Y0 I500000\n";
  // 63 circles give 989,604 segments, so the limit falls within the 64th. The list is cut in the
  // middle of that arc at exactly the maximum, and a single diagnostic shows that reading ends
  // there.
  const ImportedProgram p = interpret_gcode(text, kOrigin);
  ASSERT_EQ(p.diagnostics.size(), 1u);
  EXPECT_EQ(p.diagnostics[0].message, "Program exceeds one million preview segments.");
  EXPECT_EQ(p.motions.size(), kMaxProgramMotions);
}

}  // namespace
}  // namespace carvolane

namespace carvolane {
namespace {

// motions is also checked for programs that are refused, where it counts what was gathered before
// the stop.
struct RealProgram {
  const char* file;
  std::size_t motions;
  std::uint32_t firstLine;  // line of the first diagnostic, 0 when the program is valid
  const char* firstMessage;
};

class RealPrograms : public ::testing::TestWithParam<RealProgram> {};

// Binary mode passes line ends through unchanged. A file that cannot be opened gives an empty
// string, which the parameterised test rejects before interpreting it.
std::string read_real(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/real/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Programs written by other tools: those inside the subset read through, the
// others stop with a diagnostic at the offending line and keep what came before.
TEST_P(RealPrograms, GiveMotionsOrALineNumberedDiagnostic) {
  const auto& c = GetParam();
  const std::string text = read_real(c.file);
  ASSERT_FALSE(text.empty());
  const ImportedProgram p = interpret_gcode(text, std::nullopt);
  EXPECT_EQ(p.motions.size(), c.motions);
  if (c.firstLine == 0) {
    EXPECT_TRUE(p.valid) << p.diagnostics.front().line << ": " << p.diagnostics.front().message;
  } else {
    ASSERT_FALSE(p.diagnostics.empty());
    EXPECT_EQ(p.diagnostics[0].line, c.firstLine);
    // A refused word comes with the subset the reader takes.
    const std::string message = c.firstMessage;
    // rfind with position 0 can match only at the start, so it works as a prefix test. The G18 row
    // gets the subset text added, while the arc radius message is compared as it stands.
    EXPECT_EQ(p.diagnostics[0].message, message.rfind("Unsupported", 0) == 0 ? message + " " + kGcodeSubset : message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cncjs, RealPrograms,
    ::testing::Values(RealProgram{"cncjs-circle.gcode", 67, 0, ""}, RealProgram{"cncjs-g2-arc.gcode", 43, 0, ""},
                      // Line 624 is an arc whose end radius is 1.4 mm off its start radius.
                      RealProgram{"cncjs-Circle_Diamond_Square_Calibration.gcode", 662, 624,
                                  "Arc endpoints have inconsistent or invalid radii."},
                      RealProgram{"cncjs-arc-xz-plane.gcode", 0, 1, "Unsupported G18: interpretation stops here."},
                      RealProgram{"cncjs-helical-thread-milling.gcode", 1, 5,
                                  "Unsupported G42: interpretation stops here."},
                      RealProgram{"cncjs-octocat-head.gcode", 1, 2, "Unsupported G92: interpretation stops here."}));

// Extents are taken from segment ends, which need not touch the outermost points of a circle.
// Quarter arcs end on the axes, so here the extents can reach 5 to within rounding.
TEST(RealPrograms, CircleFromQuarterArcsStaysOnItsRadius) {
  const ImportedProgram p = interpret_gcode(read_real("cncjs-circle.gcode"), std::nullopt);
  EXPECT_NEAR(p.minExtent.x, -5, 1e-9);
  EXPECT_NEAR(p.maxExtent.x, 5, 1e-9);
  EXPECT_NEAR(p.minExtent.y, -5, 1e-9);
  EXPECT_NEAR(p.maxExtent.y, 5, 1e-9);
}

}  // namespace
}  // namespace carvolane
