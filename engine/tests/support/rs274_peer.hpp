#pragma once

// LinuxCNC's stand-alone interpreter rs274 as an independent reader of
// G-code: it runs a program in batch mode and its canonical motion calls are
// read back as end points with the feed in force, to be held against the end
// points our own interpreter reads from the same text.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "types/program.hpp"

namespace carvolane::peer {

namespace fs = std::filesystem;

inline std::optional<fs::path> find_rs274() {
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

inline std::string read_text(const fs::path& p) {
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
inline PeerRun run_rs274(const fs::path& rs274, const std::string& program) {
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
inline std::vector<EndPoint> our_ends(const ImportedProgram& p) {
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
inline std::vector<EndPoint> without_standstills(const std::vector<EndPoint>& ends, ProgramPoint start) {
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

inline void expect_same_ends(const std::vector<EndPoint>& ours, const std::vector<EndPoint>& peer, double tol,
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

}  // namespace carvolane::peer
