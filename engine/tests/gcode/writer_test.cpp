/*
 * Exercises the G-code writer from valid settings and a short toolpath, comparing whole programs
 * with golden files and checking the exact sentence of each refusal. Most tests take
 * base_settings, often with sample_moves, change one or two things and call write_gcode_program.
 * The plan check, the comment sanitiser and the line emitter are also called directly, with inputs
 * chosen to reach a single rule. The expected texts depend on the numbers in the two helpers, so a
 * change there reaches many tables at once.
 */
#include "gcode/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/dialect.hpp"

namespace carvolane {
namespace {

GeneratorSettings base_settings() {
  GeneratorSettings s;
  s.tool.name = "Flat End Mill";
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6.35;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.tool.spindleDelay = 0;
  s.material.width = 300;
  s.material.height = 200;
  s.material.thickness = 18;
  s.material.safeZ = 5;
  s.engraveDepth = 3;
  return s;
}

// Lead-in, plain cuts, a tab, a near-zero depth, a retracting rapid.
std::vector<Move> sample_moves() {
  // Refusal rows index into this list from 0 while messages count from 1, so m[5], the deepest cut
  // at -3, is "Move 6". Inserting or reordering moves breaks those rows as well as the golden
  // files. The depth -0.00004 rounds to zero at four decimals, which would print as "-0.0000" if
  // the sign were kept.
  return {Move::rapid(10, 10),
          Move::linear(10, 10, -1, 300, false, true),
          Move::linear(20, 10, -1, 1000),
          Move::linear(30, 10, -0.5, 1000, true, false),
          Move::linear(40, 10, -0.00004, 1000),
          Move::linear(40, 20, -3, 1000),
          Move::rapid(0, 0),
          Move::linear(0, 0, -0.25, 300)};
}

// Binary mode keeps line endings as stored, so the comparison is byte for byte. A missing file
// gives an empty string, which then fails the comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct GoldenCase {
  // Also the stem of the golden file, so renaming a row means renaming its file.
  const char* name;
  PostProcessorType dialect;
  CoolantType coolant;
  double spindleDelay;
  bool spindleReverse;
};

class GoldenPrograms : public ::testing::TestWithParam<GoldenCase> {};

// The golden files are the reviewed output; set CARVOLANE_UPDATE_GOLDEN=1 to
// rewrite them after an intended change, then review the diff.
TEST_P(GoldenPrograms, MatchTheReviewedText) {
  const auto& c = GetParam();
  GeneratorSettings s = base_settings();
  s.postProcessor = c.dialect;
  s.coolant = c.coolant;
  s.tool.spindleDelay = c.spindleDelay;
  s.tool.spindleReverse = c.spindleReverse;
  auto program = write_gcode_program(sample_moves(), s);
  ASSERT_TRUE(program.ok()) << program.error();
  const std::string path = std::string(CARVOLANE_TEST_DATA_DIR) + "/golden/" + c.name + ".nc";
  // Any value of the variable counts, even "0". The temporary stream is closed at the end of the
  // statement, so the file is complete before it is read back, and the comparison then passes in
  // that run.
  if (std::getenv("CARVOLANE_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << *program;
  }
  EXPECT_EQ(*program, read_file(path));
  // These rules are checked on the text itself and so still hold the output to account in a run
  // that rewrites the golden files.
  EXPECT_EQ(program->find('\r'), std::string::npos);
  EXPECT_EQ(program->find("\n\n"), std::string::npos);
  EXPECT_EQ(program->back(), '\n');
  EXPECT_EQ(program->find("-0.0000"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, GoldenPrograms,
    ::testing::Values(GoldenCase{"grbl_mist", PostProcessorType::grbl, CoolantType::mist, 0, false},
                      GoldenCase{"marlin_flood_dwell", PostProcessorType::marlin, CoolantType::flood, 1.5, false},
                      GoldenCase{"linuxcnc_reverse", PostProcessorType::linuxCnc, CoolantType::none, 0, true},
                      GoldenCase{"mach3_dwell", PostProcessorType::mach3, CoolantType::flood, 1.5, false},
                      GoldenCase{"fanuc_reverse_dwell", PostProcessorType::fanuc, CoolantType::mist, 1.5, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Both constants sit at namespace scope so that the lambdas in the table below can use them
// without a capture.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

struct RefusalCase {
  const char* name;
  // A plain function pointer, which only a lambda without captures converts to.
  void (*change)(GeneratorSettings&, std::vector<Move>&);
  const char* message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, EndTheCallWithTheSentence) {
  GeneratorSettings s = base_settings();
  std::vector<Move> moves = sample_moves();
  GetParam().change(s, moves);
  auto r = write_gcode_program(moves, s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().message);
}

// Several rows pin the order of the checks as well as the wording. With an empty toolpath and a
// zero safe Z together, the settings fault is the one reported. The limit rows lie just past the
// tolerance: 18.0000011 exceeds 18 by more than 0.000001, although the message, at four decimals,
// shows Z-18.0000.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"empty", [](GeneratorSettings&, std::vector<Move>& m) { m.clear(); },
                    "Cannot generate G-code: the toolpath is empty"},
        RefusalCase{"settings_fault_before_empty",
                    [](GeneratorSettings& s, std::vector<Move>& m) { m.clear(); s.material.safeZ = 0; },
                    "Safe Z must be above the stock surface (greater than 0 mm)"},
        RefusalCase{"surface_only",
                    [](GeneratorSettings&, std::vector<Move>& m) {
                      // A depth of 0.000001 is within the tolerance and 0 only touches the
                      // surface, so neither counts as cutting.
                      m = {Move::rapid(0, 0), Move::linear(1, 0, -0.000001, 100), Move::linear(2, 0, 0, 100)};
                    },
                    "Cannot generate G-code: the toolpath contains no cutting moves"},
        RefusalCase{"too_deep",
                    [](GeneratorSettings&, std::vector<Move>& m) { m[5].z = -18.0000011; },
                    "Move 6 cuts to Z-18.0000, below the 18.0000 mm stock thickness"},
        RefusalCase{"above_safe_z",
                    [](GeneratorSettings&, std::vector<Move>& m) { m[2].z = 5.0000011; },
                    "Move 3 rises above configured safe Z (5.0000 mm)"},
        RefusalCase{"non_finite_rapid", [](GeneratorSettings&, std::vector<Move>& m) { m[6].y = kNaN; },
                    "Move 7 contains a non-finite rapid coordinate"},
        RefusalCase{"non_finite_cut", [](GeneratorSettings&, std::vector<Move>& m) { m[2].feed = kInf; },
                    "Move 3 contains a non-finite value"},
        RefusalCase{"zero_feed", [](GeneratorSettings&, std::vector<Move>& m) { m[2].feed = 0; },
                    "Move 3 has a non-positive feed rate"},
        RefusalCase{"beyond_flute",
                    [](GeneratorSettings& s, std::vector<Move>&) { s.tool.fluteLength = 2.5; },
                    "Move 6 exceeds the tool flute length (2.5000 mm)"},
        RefusalCase{"infinite_diameter", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.diameter = kInf; },
                    "Invalid tool diameter: value must be finite"},
        RefusalCase{"nan_safe_z", [](GeneratorSettings& s, std::vector<Move>&) { s.material.safeZ = kNaN; },
                    "Invalid safe Z: value must be finite"},
        RefusalCase{"nan_delay", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.spindleDelay = kNaN; },
                    "Invalid spindle delay: value must be finite"},
        RefusalCase{"infinite_depth", [](GeneratorSettings& s, std::vector<Move>&) { s.engraveDepth = -kInf; },
                    "Invalid target depth: value must be finite"},
        RefusalCase{"nan_depth", [](GeneratorSettings& s, std::vector<Move>&) { s.engraveDepth = kNaN; },
                    "Invalid target depth: value must be finite"},
        RefusalCase{"zero_plunge", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.plungeRate = 0; },
                    "Feed and plunge rates must be greater than zero"},
        RefusalCase{"zero_diameter", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.diameter = 0; },
                    "Tool diameter must be greater than zero"},
        RefusalCase{"zero_spindle", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.spindleSpeed = 0; },
                    "Spindle speed must be greater than zero"},
        RefusalCase{"ball_nose_nan_feed",
                    [](GeneratorSettings& s, std::vector<Move>&) {
                      // A ball nose gets its own sentence for a NaN feed, ahead of the general
                      // finite check. The same feed on the flat tool gives "Invalid feed rate:
                      // value must be finite" in a later row.
                      s.tool.toolType = ToolType::ballNose;
                      s.tool.feedRate = kNaN;
                    },
                    "Tool feed rate must be finite and positive"},
        RefusalCase{"tapered_ball_without_spindle_speed",
                    [](GeneratorSettings& s, std::vector<Move>&) {
                      // The tapered ball is held to the ball nose rule; a flat tool with the same
                      // zero speed gets "Spindle speed must be greater than zero".
                      s.tool.toolType = ToolType::taperedBallNose;
                      s.tool.spindleSpeed = 0;
                    },
                    "Ball nose spindle speed must be finite and positive"},
        RefusalCase{"flat_nan_feed_reaches_the_finite_check",
                    [](GeneratorSettings& s, std::vector<Move>&) { s.tool.feedRate = kNaN; },
                    "Invalid feed rate: value must be finite"},
        RefusalCase{"zero_flute", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.fluteLength = 0; },
                    "Tool flute length must be finite and positive"},
        RefusalCase{"wide_shank_without_flute",
                    [](GeneratorSettings& s, std::vector<Move>&) { s.tool.shaftDiameter = 8; },
                    "Tools with a shank wider than the cutter require a defined flute length"},
        RefusalCase{"negative_delay", [](GeneratorSettings& s, std::vector<Move>&) { s.tool.spindleDelay = -1; },
                    "Spindle startup delay cannot be negative"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WriterLimits, DepthAndHeightToleranceEdgesPass) {
  GeneratorSettings s = base_settings();
  // One cut lies a full tolerance below the stock and one a full tolerance above safe Z. Both must
  // pass, while the refusal table has 18.0000011 and 5.0000011 failing.
  std::vector<Move> moves = {Move::rapid(0, 0), Move::linear(0, 0, -(18 + 0.000001), 300),
                             Move::linear(1, 0, 5 + 0.000001, 300)};
  auto r = write_gcode_program(moves, s);
  EXPECT_TRUE(r.ok()) << r.error();
}

// The search resumes one character after each hit, so overlapping matches would be counted too.
int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

struct RetractCase {
  const char* name;
  double endZ;  // where the cut before the second rapid ends, relative to safe Z
  // Retracts expected on top of the two that each program has.
  int retracts;
};

class RetractBeforeRapid : public ::testing::TestWithParam<RetractCase> {};

// The retract before a rapid is planned on the same 0.000001 mm tolerance as
// the safety check, so a cut that ends a hair under safe Z is retracted and
// the writer never refuses its own valid toolpath.
TEST_P(RetractBeforeRapid, IsPlannedWheneverTheToolIsBelowSafeZ) {
  const auto& c = GetParam();
  GeneratorSettings s = base_settings();
  // The cut to -1 makes this a program with real cutting, which the rows ending near safe Z would
  // otherwise lack. The next move ends at 5 + endZ: -0.00005 gives 4.99995, which needs a retract
  // before the last rapid, while -0.0000005 is within the tolerance and needs none.
  std::vector<Move> moves = {Move::rapid(0, 0), Move::linear(0, 0, -1, 300), Move::linear(1, 0, 5 + c.endZ, 300),
                             Move::rapid(5, 5)};
  auto r = write_gcode_program(moves, s);
  ASSERT_TRUE(r.ok()) << r.error();
  // The first retract and the final one are always there.
  EXPECT_EQ(count(*r, "; Retract to Safe Z"), 2 + c.retracts);
}

INSTANTIATE_TEST_SUITE_P(Table, RetractBeforeRapid,
                         ::testing::Values(RetractCase{"deep", -6, 1},
                                           RetractCase{"fifty_nanometres_under", -0.00005, 1},
                                           RetractCase{"at_the_old_tolerance", -0.0001, 1},
                                           RetractCase{"within_the_check_tolerance", -0.0000005, 0},
                                           RetractCase{"exactly_safe_z", 0, 0},
                                           RetractCase{"a_hair_above", 0.0000005, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RetractBeforeRapid, RapidAfterRapidHasNoRetract) {
  GeneratorSettings s = base_settings();
  std::vector<Move> moves = {Move::rapid(0, 0), Move::rapid(3, 3), Move::linear(3, 3, -1, 300)};
  auto r = write_gcode_program(moves, s);
  ASSERT_TRUE(r.ok()) << r.error();
  // Only the first and the final retract: the second rapid starts at safe Z already.
  EXPECT_EQ(count(*r, "; Retract to Safe Z"), 2);
}

// Hands item lists straight to check_gcode_plan, bypassing the planning in write_gcode_program, so
// that each rule can be broken on purpose.
TEST(SafetyCheck, RefusesUnsafePlans) {
  auto retract = [](double z) {
    GcodeItem i;
    i.kind = GcodeItemKind::retract;
    i.z = z;
    return i;
  };
  auto kind = [](GcodeItemKind k) {
    GcodeItem i;
    i.kind = k;
    return i;
  };
  auto cut = [](double z) {
    GcodeItem i;
    i.kind = GcodeItemKind::cut;
    i.z = z;
    i.feed = 100;
    return i;
  };
  using K = GcodeItemKind;
  struct Case {
    const char* name;
    std::vector<GcodeItem> items;
    const char* message;
  };
  // Each plan is in order up to its one fault, since an earlier fault would be reported instead. A
  // first rapid fails because no retract has set Z yet. The cut to 4.99999 is 0.00001 under safe
  // Z, ten times the tolerance used for planning. In the last plan the spindle is stopped before
  // the end, so what remains is that a cut at Z0 does not count as cutting.
  const Case cases[] = {
      {"rapid_without_known_z", {kind(K::rapidXY)}, "Internal safety check failed: XY rapid was planned below safe Z"},
      {"rapid_just_under",
       {retract(5), kind(K::spindleOn), cut(4.99999), kind(K::rapidXY)},
       "Internal safety check failed: XY rapid was planned below safe Z"},
      {"spindle_before_retract",
       {kind(K::spindleOn)},
       "Internal safety check failed: spindle starts before safe-Z retract"},
      {"cut_with_spindle_stopped",
       {retract(5), cut(-1)},
       "Internal safety check failed: cutting begins with spindle stopped"},
      {"end_with_spindle",
       {retract(5), kind(K::spindleOn), cut(-1), kind(K::programEnd)},
       "Internal safety check failed: program ends with spindle running"},
      {"no_cutting",
       {retract(5), kind(K::spindleOn), cut(0), kind(K::spindleOff), kind(K::programEnd)},
       "Internal safety check failed: program contains no cutting motion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = check_gcode_plan(c.items, 5);
    // A failed assertion leaves the whole test, so the cases after it do not run; the trace names
    // the one that failed.
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.message);
  }
}

TEST(Header, ToolNameIsSanitisedAndNumbersAreShortest) {
  GeneratorSettings s = base_settings();
  // Parentheses, line breaks and the semicolon turn into spaces, runs of spaces shrink to one and
  // the ends are trimmed. The tab becomes a question mark and the accented letter a plain e. Left
  // in place, a line break would end the comment and let the rest of the name stand as a line of
  // code.
  s.tool.name = "  1/4\" (6.35mm)\r\nDown;cut\tbit \xc3\xa9  ";
  s.engraveDepth = -3;
  auto r = write_gcode_program(sample_moves(), s);
  ASSERT_TRUE(r.ok()) << r.error();
  // The newline in the searched text pins the end of the line, so trailing spaces would fail.
  EXPECT_NE(r->find("; Tool: 1/4\" 6.35mm Down cut?bit e\n"), std::string::npos) << *r;
  EXPECT_NE(r->find("; Tool Diameter: 6.35 mm\n"), std::string::npos);
  // Header sizes carry no padding zeros, unlike the four decimals used for coordinates.
  EXPECT_NE(r->find("; Material: 300 x 200 x 18 mm\n"), std::string::npos);
  EXPECT_NE(r->find("; Target Depth: -3 mm\n"), std::string::npos);
}

TEST(Header, NonAsciiToolNamesTakeTheirAsciiSpelling) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Literals are split after some escapes because a hex escape takes in all hex digits that
  // follow: "\x98" joined to "6.35" would read the 6 as part of the escape. The stroked O becomes
  // D in front of a number, as in "D6.35", but O in front of a letter, as in "Orsted". Characters
  // without a spelling become one question mark each, however many bytes they have.
  const Case cases[] = {
      // A catalogue name with an en dash and a diameter sign.
      {"SpeTool W02003 \xe2\x80\x93 \xc3\x98"
       "6.35 mm",
       "SpeTool W02003 - D6.35 mm"},
      // The name the tool catalogue gives a preset: vendor, SKU, a middle dot.
      {"SpeTool W02003 \xc2\xb7 \xc3\x98"
       "6.35 mm Flat",
       "SpeTool W02003 - D6.35 mm Flat"},
      {"Bit \xe2\x80\xa2 6 mm \xe2\x8b\x85 2F", "Bit - 6 mm - 2F"},
      {"\xe2\x8c\x80"
       "3 Fr\xc3\xa4ser 90\xc2\xb0 V-Bit",
       "D3 Fraser 90deg V-Bit"},
      {"\xc3\x98rsted \xc5\x93uvre \xe2\x80\x9c"
       "flat\xe2\x80\x9d",
       "Orsted ?uvre \"flat\""},
      {"Stra\xc3\x9f"
       "e \xc2\xbd\xe2\x80\xb3 bit\xe2\x80\xa6",
       "Strasse 1/2\" bit..."},
      {"\xe5\x88\x80 \xff", "? ?"},  // no spelling, malformed byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorSettings s = base_settings();
    s.tool.name = c.name;
    auto r = write_gcode_program(sample_moves(), s);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(r->find(std::string("; Tool: ") + c.expected + "\n"), std::string::npos) << *r;
  }
}

TEST(Header, NoDwellWithoutDelayAndNoCoolantLinesWithoutCoolant) {
  GeneratorSettings s = base_settings();
  auto r = write_gcode_program(sample_moves(), s);
  ASSERT_TRUE(r.ok()) << r.error();
  // The search looks for substrings in the whole text, comments included, so a G40 or G49 would
  // fail it too.
  EXPECT_EQ(r->find("G4"), std::string::npos);
  EXPECT_EQ(r->find("M7"), std::string::npos);
  EXPECT_EQ(r->find("M9"), std::string::npos);
}

TEST(Sanitize, KeepsOneAsciiCharacterPerCharacter) {
  // Each special character is replaced by one space, so the length is kept.
  EXPECT_EQ(sanitize_comment_text("a(b)c;d\ne\rf"), "a b c d e f");
  // The trailing space stays: trimming belongs to the tool name in the header, not to this
  // function.
  EXPECT_EQ(sanitize_comment_text("\t~ "), "?~ ");
  // Characters of two, three and four bytes give one question mark each. The accented e is not
  // spelled out here, as it is in a tool name.
  EXPECT_EQ(sanitize_comment_text("\xc3\xa9t\xe2\x82\xac\xf0\x9f\x94\xa7"), "?t??");
  EXPECT_EQ(sanitize_comment_text("\xff\xc3"), "??");  // malformed bytes count one each
}

TEST(FanucLines, NumberCodeAndParenthesiseComments) {
  std::string out;
  std::uint32_t counter = 10;
  // A line with only a comment gets no number and leaves the counter at 10. The leading semicolons
  // go, and the inner parentheses become spaces, since a nested one would end the comment early;
  // hence the two spaces in "(header  x)".
  emit_gcode_line(out, ";; header (x) ", PostProcessorType::fanuc, counter);
  emit_gcode_line(out, "G4 P1500 ; Wait for spindle to spin up (ms)", PostProcessorType::fanuc, counter);
  emit_gcode_line(out, "G1 X1.0000", PostProcessorType::fanuc, counter);
  // A semicolon with nothing after it still yields an empty pair of parentheses.
  emit_gcode_line(out, "M5 ;", PostProcessorType::fanuc, counter);
  EXPECT_EQ(out, "(header  x)\nN10 G4 P1500 (Wait for spindle to spin up  ms)\nN20 G1 X1.0000\nN30 M5 ()\n");
  // The counter is passed by reference and holds the next free number: three code lines in steps
  // of ten take it from 10 to 40.
  EXPECT_EQ(counter, 40u);
}

}  // namespace
}  // namespace carvolane
