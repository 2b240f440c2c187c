// Cross-checks against LinuxCNC's stand-alone interpreter rs274, an
// independent reader of G-code: programs we write must be accepted by it with
// the same end points and feeds that our interpreter reads, and its sample
// programs must go through our interpreter without a crash or a hang, with
// end points equal to its own for the programs inside our subset. Skipped
// when rs274 is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"
#include "rs274_peer.hpp"

namespace carvolane {
namespace {

namespace fs = std::filesystem;
using namespace peer;

GeneratorSettings peer_settings(PostProcessorType dialect) {
  GeneratorSettings s;
  s.tool.name = "Down-cut (1/8\") end mill";
  s.tool.diameter = 3.175;
  s.tool.feedRate = 1200;
  s.tool.plungeRate = 350;
  s.tool.spindleSpeed = 16000;
  s.tool.spindleDelay = 2;
  s.tool.spindleReverse = dialect == PostProcessorType::mach3;
  s.material.width = 120;
  s.material.height = 80;
  s.material.thickness = 12;
  s.material.safeZ = 4;
  s.engraveDepth = 2.5;
  s.coolant = CoolantType::flood;
  s.postProcessor = dialect;
  return s;
}

class WrittenProgramsInPeer : public ::testing::TestWithParam<PostProcessorType> {};

TEST_P(WrittenProgramsInPeer, AreAcceptedWithTheSameEndPointsAndFeeds) {
  const auto rs274 = find_rs274();
  if (!rs274) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
  const std::vector<Move> moves = {Move::rapid(10, 10),
                                   Move::linear(10, 10, -1.25, 350, false, true),
                                   Move::linear(60.5, 10, -1.25, 1200),
                                   Move::linear(60.5, 45.125, -2.5, 1200, true, false),
                                   Move::linear(10, 45.125, -0.00004, 900),
                                   Move::rapid(100.0001, 70.33333),
                                   Move::linear(100.0001, 70.33333, -2.5, 350),
                                   Move::linear(110, 75, -2.5, 1200)};
  auto text = write_gcode_program(moves, peer_settings(GetParam()));
  ASSERT_TRUE(text.ok()) << text.error();
  const PeerRun peer = run_rs274(*rs274, *text);
  EXPECT_TRUE(peer.accepted) << peer.errors;
  const ProgramPoint origin{0, 0, 0};
  const ImportedProgram ours = interpret_gcode(*text, origin);
  ASSERT_TRUE(ours.valid);
  expect_same_ends(without_standstills(our_ends(ours), origin), without_standstills(peer.ends, origin), 1e-9, true);
}

INSTANTIATE_TEST_SUITE_P(Dialects, WrittenProgramsInPeer,
                         ::testing::Values(PostProcessorType::grbl, PostProcessorType::linuxCnc,
                                           PostProcessorType::mach3));

std::vector<fs::path> ngc_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".ngc" || ext == ".gcode")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PeerSamples, GiveMotionsOrALineNumberedDiagnosticAndAgreeInsideTheSubset) {
  const auto rs274 = find_rs274();
  if (!rs274) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
  auto files = ngc_files("/usr/share/linuxcnc/ncfiles");
  const auto ours_real = ngc_files(fs::path(CARVOLANE_TEST_DATA_DIR) / "real");
  files.insert(files.end(), ours_real.begin(), ours_real.end());
  ASSERT_FALSE(files.empty());
  int inside = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = read_text(file);
    const ProgramPoint origin{0, 0, 0};
    const ImportedProgram ours = interpret_gcode(text, origin);
    if (!ours.valid) {
      ASSERT_FALSE(ours.diagnostics.empty());
      const auto& first = ours.diagnostics.front();
      const bool whole_program = first.message == "Program contains no resolved motion." ||
                                 first.message == "Explicit M9 is required before program end.";
      EXPECT_TRUE(first.line > 0 || whole_program) << first.message;
      continue;
    }
    ASSERT_FALSE(ours.motions.empty());
    ++inside;
    const PeerRun peer = run_rs274(*rs274, text);
    // rs274 insists on M2/M30 or a closing percent sign; we do not.
    const bool only_missing_end =
        peer.errors.find("File ended with no percent sign or program end") != std::string::npos;
    ASSERT_TRUE(peer.accepted || only_missing_end) << peer.errors;
    // rs274 writes four decimals of the program's unit.
    expect_same_ends(without_standstills(our_ends(ours), origin), without_standstills(peer.ends, origin), 0.003, false);
  }
  std::cout << inside << " of " << files.size() << " samples lie inside the subset\n";
  EXPECT_GE(inside, 2);
}

// Arcs in both centre forms and both R signs, inch units and incremental
// distances: the places where two readers most easily disagree.
TEST(PeerSamples, SubsetCornersAgree) {
  const auto rs274 = find_rs274();
  if (!rs274) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
  const char* const program =
      "G21 G90 G17\n"
      "G0 X0 Y0 Z5\n"
      "G1 Z-1 F400\n"
      "G2 X10 Y0 I5 J0\n"
      "G3 X20 Y0 R5\n"
      "G2 X30 Y10 R-10 F250\n"
      "G3 X30 Y10 I-5 J0 Z-2\n"
      "G91 G1 X-5 Y-2.5\n"
      "G2 X5 Y5 R5\n"
      "G90 G20 G0 X1 Y1 Z0.2\n"
      "G1 Z-0.05 F20\n"
      "G3 X2 Y1 I0.5\n"
      "G21 G0 Z5\n"
      "M30\n";
  const ProgramPoint origin{0, 0, 0};
  const ImportedProgram ours = interpret_gcode(program, origin);
  ASSERT_TRUE(ours.valid) << ours.diagnostics.front().line << ": " << ours.diagnostics.front().message;
  const PeerRun peer = run_rs274(*rs274, program);
  ASSERT_TRUE(peer.accepted) << peer.errors;
  expect_same_ends(without_standstills(our_ends(ours), origin), without_standstills(peer.ends, origin), 0.003, true);
}

}  // namespace
}  // namespace carvolane
