// Cross-checks against LinuxCNC's stand-alone interpreter rs274, an
// independent reader of G-code: programs we write must be accepted by it with
// the same end points and feeds that our interpreter reads, and its sample
// programs must go through our interpreter without a crash or a hang, with
// end points equal to its own for the programs inside our subset. Skipped
// when rs274 is not installed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"

namespace carvolane {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> find_rs274() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir) / "rs274";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One end point of a traverse or feed, in mm, with the feed (mm/min) in force.
struct EndPoint {
  bool rapid = false;
  double x = 0, y = 0, z = 0;
  double feed = 0;
};

struct PeerRun {
  bool accepted = false;
  std::string errors;
  std::vector<EndPoint> ends;
};

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "carvolane-peer-XXXXXX").string();
    path_ = mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs rs274 in batch mode and reads its canonical motion calls.
PeerRun run_rs274(const fs::path& rs274, const std::string& program) {
  TempDir dir;
  PeerRun run;
  if (dir.path().empty()) return run;
  std::ofstream(dir.path() / "in.ngc", std::ios::binary) << program;
  const std::string cmd = "cd '" + dir.path().string() + "' && timeout 60 '" + rs274.string() +
                          "' -g in.ngc canon.txt </dev/null >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  run.accepted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.errors = read_text(dir.path() / "err.txt");

  std::stringstream canon(read_text(dir.path() / "canon.txt"));
  std::string line;
  double units = 1.0, feed = 0.0;
  while (std::getline(canon, line)) {
    std::string name, args_text;
    for (const char* candidate :
         {"STRAIGHT_TRAVERSE", "STRAIGHT_FEED", "ARC_FEED", "SET_FEED_RATE", "USE_LENGTH_UNITS"}) {
      const auto at = line.find(std::string(candidate) + "(");
      if (at == std::string::npos) continue;
      const auto open = at + std::string(candidate).size() + 1;
      const auto close = line.find(')', open);
      if (close == std::string::npos) break;
      name = candidate;
      args_text = line.substr(open, close - open);
      break;
    }
    if (name.empty()) continue;
    if (name == "USE_LENGTH_UNITS") {
      units = args_text.find("INCHES") != std::string::npos ? 25.4 : 1.0;
      continue;
    }
    std::vector<double> a;
    std::stringstream args(args_text);
    std::string item;
    while (std::getline(args, item, ',')) a.push_back(std::strtod(item.c_str(), nullptr));
    if (name == "SET_FEED_RATE" && !a.empty()) feed = a[0] * units;
    if ((name == "STRAIGHT_TRAVERSE" || name == "STRAIGHT_FEED") && a.size() >= 3) {
      run.ends.push_back({name == "STRAIGHT_TRAVERSE", a[0] * units, a[1] * units, a[2] * units, feed});
    }
    if (name == "ARC_FEED" && a.size() >= 6) {  // XY plane: first end X, second end Y, axis end Z
      run.ends.push_back({false, a[0] * units, a[1] * units, a[5] * units, feed});
    }
  }
  return run;
}

// Our motions as block end points: the segments of one arc become one end.
std::vector<EndPoint> our_ends(const ImportedProgram& p) {
  std::vector<EndPoint> ends;
  std::uint32_t last_feed_line = 0;
  for (const ProgramMotion& m : p.motions) {
    if (m.kind != ProgramMotionKind::rapid && m.kind != ProgramMotionKind::feed) {
      last_feed_line = 0;
      continue;
    }
    const bool rapid = m.kind == ProgramMotionKind::rapid;
    EndPoint e{rapid, m.to.x, m.to.y, m.to.z, rapid ? 0.0 : m.feedRate};
    if (!rapid && m.line == last_feed_line && !ends.empty()) ends.back() = e;
    else ends.push_back(e);
    last_feed_line = rapid ? 0 : m.line;
  }
  return ends;
}

// Zero-length moves are not drawn the same way by both readers.
std::vector<EndPoint> without_standstills(const std::vector<EndPoint>& ends, ProgramPoint start) {
  std::vector<EndPoint> out;
  double x = start.x, y = start.y, z = start.z;
  for (const EndPoint& e : ends) {
    if (std::fabs(e.x - x) < 1e-9 && std::fabs(e.y - y) < 1e-9 && std::fabs(e.z - z) < 1e-9) continue;
    out.push_back(e);
    x = e.x;
    y = e.y;
    z = e.z;
  }
  return out;
}

void expect_same_ends(const std::vector<EndPoint>& ours, const std::vector<EndPoint>& peer, double tol,
                      bool compare_feed) {
  ASSERT_EQ(ours.size(), peer.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("end point " + std::to_string(i));
    EXPECT_EQ(ours[i].rapid, peer[i].rapid);
    EXPECT_NEAR(ours[i].x, peer[i].x, tol);
    EXPECT_NEAR(ours[i].y, peer[i].y, tol);
    EXPECT_NEAR(ours[i].z, peer[i].z, tol);
    if (compare_feed && !ours[i].rapid) {
      EXPECT_NEAR(ours[i].feed, peer[i].feed, 1e-3);
    }
  }
}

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
  const std::vector<Move> moves = {
      Move::rapid(10, 10),          Move::linear(10, 10, -1.25, 350, false, true),
      Move::linear(60.5, 10, -1.25, 1200), Move::linear(60.5, 45.125, -2.5, 1200, true, false),
      Move::linear(10, 45.125, -0.00004, 900), Move::rapid(100.0001, 70.33333),
      Move::linear(100.0001, 70.33333, -2.5, 350), Move::linear(110, 75, -2.5, 1200)};
  auto text = write_gcode_program(moves, peer_settings(GetParam()));
  ASSERT_TRUE(text.ok()) << text.error();
  const PeerRun peer = run_rs274(*rs274, *text);
  EXPECT_TRUE(peer.accepted) << peer.errors;
  const ProgramPoint origin{0, 0, 0};
  const ImportedProgram ours = interpret_gcode(*text, origin);
  ASSERT_TRUE(ours.valid);
  expect_same_ends(without_standstills(our_ends(ours), origin), without_standstills(peer.ends, origin), 1e-9,
                   true);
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
    const bool only_missing_end = peer.errors.find("File ended with no percent sign or program end") != std::string::npos;
    ASSERT_TRUE(peer.accepted || only_missing_end) << peer.errors;
    // rs274 writes four decimals of the program's unit.
    expect_same_ends(without_standstills(our_ends(ours), origin), without_standstills(peer.ends, origin),
                     0.003, false);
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
  expect_same_ends(without_standstills(our_ends(ours), origin), without_standstills(peer.ends, origin), 0.003,
                   true);
}

}  // namespace
}  // namespace carvolane
