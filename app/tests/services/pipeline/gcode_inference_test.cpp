/*
 * Checks how stock size, origin, travel height and tool are inferred for an imported G-code
 * program. The inference combines header comments, the program's motions and the current settings,
 * so each test varies one of these around a small synthetic program. The last tests call the
 * header reader directly to pin which lines it accepts and how much of a line it looks at.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/gcode_import.hpp"

namespace carvolane::app {
namespace {

ProgramMotion motion(ProgramMotionKind kind, ProgramPoint from, ProgramPoint to) {
  ProgramMotion m;
  m.kind = kind;
  m.from = from;
  m.to = to;
  return m;
}

// A program that rapids at `travel`, then feeds along x from x0 to x1 at
// depth -depth (and y from y0 to y1).
ImportedProgram program(double x0, double x1, double y0, double y1, double depth, double travel = 5) {
  ImportedProgram p;
  p.motions.push_back(motion(ProgramMotionKind::rapid, {0, 0, travel}, {x0, y0, travel}));
  p.motions.push_back(motion(ProgramMotionKind::feed, {x0, y0, travel}, {x0, y0, -depth}));
  p.motions.push_back(motion(ProgramMotionKind::feed, {x0, y0, -depth}, {x1, y1, -depth}));
  p.motions.push_back(motion(ProgramMotionKind::rapid, {x1, y1, -depth}, {x1, y1, travel}));
  // The first rapid starts at x = y = 0, so the extents include that point. Callers must pass x0
  // <= x1 and y0 <= y1, because only x0 and y0 enter the minimum and only x1 and y1 the maximum.
  p.minExtent = {std::min(0.0, x0), std::min(0.0, y0), -depth};
  p.maxExtent = {std::max(0.0, x1), std::max(0.0, y1), travel};
  return p;
}

GeneratorSettings current() {
  GeneratorSettings s;
  s.material = Material{"", 100, 100, 10, 5};
  s.tool.diameter = 3;
  s.tool.fluteLength = 12.7;
  return s;
}

TEST(GcodeInferenceTest, HeaderMaterialKeptWhenTheCutsFit) {
  const auto got =
      inferImportedDefaults("; Material: 300 x 200 x 18\nG0 X0\n", {}, program(10, 250, 10, 150, 3), current());
  EXPECT_EQ(got.settings.material.width, 300);
  EXPECT_EQ(got.settings.material.height, 200);
  EXPECT_EQ(got.settings.material.thickness, 18);
}

TEST(GcodeInferenceTest, CentredProgramMovesTheOrigin) {
  const auto got = inferImportedDefaults("G0 X0\n", {}, program(-40, 40, -10, 10, 1), current());
  // Each origin coordinate lies 5 below the lowest cut: -40 - 5 and -10 - 5. The 85 below is the
  // distance from -45 to 40.
  EXPECT_EQ(got.stockOrigin, (ProgramPoint{-45, -15, 0}));
  EXPECT_EQ(got.settings.material.width, 95);  // ceil(85 + 10)
}

TEST(GcodeInferenceTest, MarginFollowsTheFirstFeedWhenClose) {
  // Feeding starts at x = 5, so 5 is added beyond 100; a start at 60 is too far in to be a margin,
  // and 10 is added instead.
  EXPECT_EQ(inferImportedDefaults("", {}, program(5, 100, 20, 30, 1), current()).settings.material.width, 105);
  EXPECT_EQ(inferImportedDefaults("", {}, program(60, 100, 20, 30, 1), current()).settings.material.width, 110);
}

TEST(GcodeInferenceTest, HeaderSafeZOnlyUpToTheProgramsOwnTravel) {
  EXPECT_EQ(inferImportedDefaults("(Safe Z: 8)\n", {}, program(5, 50, 5, 50, 1, 6), current()).settings.material.safeZ,
            6);
  EXPECT_EQ(inferImportedDefaults("(Safe Z: 4)\n", {}, program(5, 50, 5, 50, 1, 6), current()).settings.material.safeZ,
            4);
}

TEST(GcodeInferenceTest, ToolDiameterAndFluteLength) {
  const auto six = inferImportedDefaults("  ; tool diameter: 6\n", {}, program(5, 50, 5, 50, 15), current());
  EXPECT_EQ(six.settings.tool.diameter, 6);
  // Stepover follows the new diameter: 0.4 * 6.
  EXPECT_DOUBLE_EQ(six.settings.tool.stepover, 2.4);
  EXPECT_EQ(six.settings.tool.fluteLength, 17);  // ceil(15 + 2) over 12.7
  const auto huge = inferImportedDefaults("; Tool Diameter: 150\n", {}, program(5, 50, 5, 50, 1), current());
  // A diameter of 150 is not accepted, so the current 3 stays.
  EXPECT_EQ(huge.settings.tool.diameter, 3);
}

TEST(GcodeInferenceTest, OnlyCommentLinesOfTheHeaderCount) {
  EXPECT_FALSE(readGcodeHeader("G0 X0 ; Material: 300 x 200 x 18\n").width);
  std::string late(50, '\n');
  late += "; Material: 300 x 200 x 18\n";
  EXPECT_FALSE(readGcodeHeader(late).width);
  // 1.2.3 is not a number, so that line is passed over and the search goes on to the next,
  // whatever its letter case.
  EXPECT_EQ(readGcodeHeader("; Material: 1.2.3 x 200 x 18\n; MATERIAL: 30 x 20 x 1\n").width, 30);
}

TEST(GcodeInferenceTest, MegabyteCommentLineIsCutShort) {
  std::string content = "; " + std::string(1 << 20, '(') + "\n; Safe Z: 7\n";
  const GcodeHeaderValues got = readGcodeHeader(content);
  // Only the long line is cut; the line after it is still read.
  EXPECT_EQ(got.safeZ, 7);
  // The match sits past the first 4096 bytes of its line, so it is not seen.
  EXPECT_FALSE(readGcodeHeader("; " + std::string(5000, 'x') + " Safe Z: 7\n").safeZ);
}

}  // namespace
}  // namespace carvolane::app
