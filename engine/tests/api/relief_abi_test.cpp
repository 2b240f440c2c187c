// Relief carving down the whole road through the built library: a texture
// and a height-map image are planned with one ball nose and with a roughing
// and a finishing cutter, each program is read by our interpreter and by
// LinuxCNC's rs274, reviewed against its setup and simulated to the end.
// The carved stock, and the cutter at every feed move, are held against the
// designed surface; roughing alone is held against the surface raised by its
// allowance. The preflight passes the same jobs and refuses a broken one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "abi_client.hpp"
#include "cam/relief/heightmap.hpp"
#include "cam/relief/textures.hpp"
#include "rs274_peer.hpp"
#include "work_bounds.hpp"

namespace carvolane::abi_testing {
namespace {

constexpr std::int32_t kAdvanceToTime = 4;
constexpr std::int32_t kSessionFromOperations = 5;
constexpr std::int32_t kTotalDuration = 10;
constexpr std::int32_t kSessionNew = 11;
constexpr std::int32_t kRenderDetail = 12;
constexpr std::int32_t kGenerateGcode = 19;
constexpr std::int32_t kReliefOperations = 21;
constexpr std::int32_t kReliefToolpath = 22;
constexpr std::int32_t kInterpretGcode = 34;
constexpr std::int32_t kPreflight = 42;
constexpr std::int32_t kValidateProgram = 51;

// The simulation stores heights in 65535 steps of the stock thickness.
constexpr double kThickness = 12;
constexpr double kHeightStep = kThickness / 65535;
constexpr double kTolerance = 0.01 + kHeightStep;

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(const std::string& bytes) {
  static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += alphabet[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (two ? std::uint8_t(bytes[i + 1]) << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += two ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string number(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// The separate finishing cutter of a two-tool job: a 2 mm ball nose.
struct Finishing {
  double diameter = 2, stepover = 0.4, pass_depth = 2, angle = 30, allowance = 0.3;
  std::string json() const {
    return R"({"diameter":)" + number(diameter) +
           R"(,"taper_angle":0,"tip_radius":0,"flute_length":12,"feed_rate":1000,"plunge_rate":300,)"
           R"("spindle_speed":18000,"spindle_delay":1,"stepover":)" +
           number(stepover) + R"(,"pass_depth":)" + number(pass_depth) + R"(,"angle":)" + number(angle) +
           R"(,"allowance":)" + number(allowance) + "}";
  }
};

struct ReliefJobCase {
  std::string name;
  std::string pattern = "scallop";
  double width = 30, height = 24, depth = 2, scale = 12, border = 2, resolution = 0.5;
  std::string strategy = "parallel";
  bool cross_finish = false;
  std::string heightmap;  // the "heightmap" member, for an image relief
  std::optional<Finishing> finishing;
  GeneratorSettings settings;

  std::string definition() const {
    std::string text = R"({"version":1,"pattern":")" + pattern + R"(","width":)" + number(width) + R"(,"height":)" +
                       number(height) + R"(,"depth":)" + number(depth) + R"(,"scale":)" + number(scale) +
                       R"(,"distortion":0.65,"direction":15,"seed":7,"border":)" + number(border) +
                       R"(,"resolution":)" + number(resolution) + R"(,"strategy":")" + strategy +
                       R"(","cross_finish":)" + (cross_finish ? "true" : "false") + R"(,"parameters":{})";
    if (!heightmap.empty()) text += R"(,"heightmap":)" + heightmap;
    if (finishing) text += R"(,"finishing":)" + finishing->json();
    return text + "}";
  }
};

GeneratorSettings ball_job(double width, double height, double diameter) {
  GeneratorSettings s = generator_settings_default();
  s.tool.name = "Ball nose " + number(diameter) + " mm";
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = diameter;
  s.tool.feedRate = 1400;
  s.tool.plungeRate = 400;
  s.tool.spindleSpeed = 18000;
  s.tool.spindleDelay = 1;
  s.tool.fluteLength = 12;
  s.material.width = width;
  s.material.height = height;
  s.material.thickness = kThickness;
  s.material.safeZ = 5;
  s.profileType = ProfileType::pocket;
  s.maxDepthPerPass = 1;
  s.pocketStepover = 0.5;
  s.finishPass = true;
  s.finishFloorAllowance = 0.2;
  s.finishFeedRate = 900;
  s.finishSpringPasses = 1;
  return s;
}

std::string shapes_heightmap() {
  const std::string png = read_bytes(std::string(CARVOLANE_API_TEST_DATA) + "/relief_shapes.png");
  return R"({"png":")" + base64(png) +
         R"(","name":"relief_shapes.png","columns":48,"rows":36,"invert":false,"rotation":0,)"
         R"("flip_x":false,"flip_y":false,"lock_aspect":true})";
}

ReliefJobCase one_tool_texture() {
  ReliefJobCase c;
  c.name = "scallop, one ball nose, cross finish";
  c.cross_finish = true;
  c.settings = ball_job(c.width, c.height, 3);
  return c;
}

ReliefJobCase two_tool_texture() {
  ReliefJobCase c;
  c.name = "scallop, flat roughing and ball finishing";
  c.finishing = Finishing{};
  c.settings = ball_job(c.width, c.height, 4);
  c.settings.tool.name = "Flat end mill 4 mm";
  c.settings.tool.toolType = ToolType::flat;
  return c;
}

// Pattern-following finishing: the texture's contours instead of rasters.
ReliefJobCase pattern_following(ReliefJobCase c) {
  c.name += ", pattern finishing";
  c.strategy = "pattern";
  return c;
}

ReliefJobCase one_tool_image() {
  ReliefJobCase c;
  c.name = "height map, one ball nose";
  c.pattern = "heightmap";
  c.width = 36, c.height = 27, c.depth = 2.5, c.border = 0;
  c.heightmap = shapes_heightmap();
  c.settings = ball_job(c.width, c.height, 3);
  c.settings.pocketRasterAngle = 90;
  return c;
}

ReliefJobCase two_tool_image() {
  ReliefJobCase c = one_tool_image();
  c.name = "height map, ball roughing and ball finishing";
  c.finishing = Finishing{};
  c.finishing->angle = 0;
  c.settings = ball_job(c.width, c.height, 4);
  c.settings.tool.stepover = 1.5;
  return c;
}

// One program of a plan: its moves, the settings they are cut with and the
// text the engine wrote.
struct Program {
  std::string name;
  std::vector<Move> moves;
  GeneratorSettings settings;
  std::string gcode;
};

struct Plan {
  std::vector<Program> programs;
  std::vector<ReliefOperation> operations;  // the two-tool plan's, as the engine gave them
};

// The surface raised by a roughing allowance; where that would stand above
// the stock top, the top itself (there is nothing there to leave).
double target_z(const ReliefTextureFrame& frame, double x, double y, double raise) {
  return std::min(relief_surface_height(frame, x, y) + raise, 0.0);
}

// How far the cutter with its tip at (x, y, z) stays above the target, the
// least over rings of points under it: negative where it would dig in.
struct CutterClearance {
  const ReliefTextureFrame& frame;
  double radius;
  bool flat;

  double worst(double x, double y, double z, double raise) const {
    double worst = INFINITY;
    constexpr int kRings = 4;
    for (int ring = 0; ring <= kRings; ++ring) {
      const double d = radius * ring / kRings;
      const int around = std::max(1, 8 * ring);
      const double lift = flat ? 0.0 : radius - std::sqrt(std::max(0.0, radius * radius - d * d));
      for (int k = 0; k < around; ++k) {
        const double a = 2 * M_PI * (k + 0.5 * (ring % 2)) / around;
        const double px = x + d * std::cos(a), py = y + d * std::sin(a);
        worst = std::min(worst, z + lift - target_z(frame, px, py, raise));
      }
    }
    return worst;
  }
};

class ReliefAbi : public AbiTest {
 protected:
  ReliefAbi() : AbiTest(7000) {}

  void SetUp() override {
    AbiTest::SetUp();
    clear_inbox();
  }

  Plan generate(const ReliefJobCase& c) {
    Plan plan;
    const std::string definition = c.definition();
    if (c.finishing) {
      const ByteVec reply = engine_.sync(kReliefOperations, args_of(definition, c.settings));
      EXPECT_EQ(action_of(reply), 0) << error_text(reply);
      if (action_of(reply) != 0) return plan;
      plan.operations = value_of<std::vector<ReliefOperation>>(reply);
      for (const ReliefOperation& op : plan.operations) {
        plan.programs.push_back({op.name, op.toolpath.moves, op.settings, op.gcode});
      }
      return plan;
    }
    const ByteVec reply = engine_.sync(kReliefToolpath, args_of(definition, c.settings));
    EXPECT_EQ(action_of(reply), 0) << error_text(reply);
    if (action_of(reply) != 0) return plan;
    const auto routed = value_of<RoutedToolpath>(reply);
    const auto gcode = value_of<std::string>(engine_.sync(kGenerateGcode, args_of(routed.toolpath, c.settings)));
    plan.programs.push_back({"relief", routed.toolpath.moves, c.settings, gcode});
    return plan;
  }

  // Our interpreter and rs274 agree on every end point and feed, and the
  // review of the program against its own setup finds nothing.
  void read_and_review(const Program& p) {
    SCOPED_TRACE(p.name);
    ASSERT_FALSE(p.gcode.empty());
    const auto ours =
        value_of<ImportedProgram>(engine_.sync(kInterpretGcode, args_of(p.gcode, std::optional<ProgramPoint>{})));
    ASSERT_TRUE(ours.valid) << (ours.diagnostics.empty() ? "" : ours.diagnostics.front().message);
    const ProgramPoint origin{0, 0, 0};
    const auto our_ends = peer::without_standstills(peer::our_ends(ours), origin);
    double deepest = 0;
    for (const Move& m : p.moves) deepest = std::min(deepest, m.z);
    EXPECT_LT(deepest, -0.5);
    EXPECT_NEAR(ours.minExtent.z, deepest, 1e-3) << "the program goes as deep as its moves";

    if (const auto rs274 = peer::find_rs274()) {
      const peer::PeerRun run = peer::run_rs274(*rs274, p.gcode);
      EXPECT_TRUE(run.accepted) << run.errors;
      peer::expect_same_ends(our_ends, peer::without_standstills(run.ends, origin), 1e-6, true);
    } else {
      std::cout << "rs274 (package linuxcnc-uspace) is not installed; the second reader is skipped\n";
    }

    ProgramSetup setup;
    setup.stockWidth = p.settings.material.width;
    setup.stockHeight = p.settings.material.height;
    setup.stockThickness = p.settings.material.thickness;
    setup.stockOrigin = {0, 0, 0};
    setup.safeZ = p.settings.material.safeZ;
    setup.tool = p.settings.tool;
    const auto findings =
        value_of<std::vector<ProgramDiagnostic>>(engine_.sync(kValidateProgram, args_of(ours, setup)));
    for (const ProgramDiagnostic& f : findings) ADD_FAILURE() << "line " << f.line << ": " << f.message;
  }

  // Every feed move, sampled every tenth of a millimetre, keeps its cutter on
  // or above the target. The moves are shared out over a few threads: the
  // check costs more than the plan.
  static void expect_cutter_above(const Program& p, const ReliefTextureFrame& frame, double raise) {
    SCOPED_TRACE(p.name);
    const CutterClearance clearance{frame, p.settings.tool.diameter / 2, p.settings.tool.toolType == ToolType::flat};
    struct Feed {
      double x0, y0, z0;
      const Move* to;
    };
    std::vector<Feed> feeds;
    double x = 0, y = 0, z = p.settings.material.safeZ;
    for (const Move& m : p.moves) {
      if (m.is_rapid()) {
        x = m.x, y = m.y, z = p.settings.material.safeZ;
        continue;
      }
      feeds.push_back({x, y, z, &m});
      x = m.x, y = m.y, z = m.z;
    }
    struct Tally {
      std::size_t samples = 0, digs = 0;
      double worst = INFINITY;
    };
    constexpr std::size_t kThreads = 4;
    std::vector<Tally> tallies(kThreads);
    {
      std::vector<std::jthread> workers;
      for (std::size_t t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
          Tally& tally = tallies[t];
          for (std::size_t k = t; k < feeds.size(); k += kThreads) {
            const Feed& f = feeds[k];
            const Move& m = *f.to;
            const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(m.x - f.x0, m.y - f.y0) / 0.1)));
            for (int i = 1; i <= steps; ++i) {
              const double u = static_cast<double>(i) / steps;
              const double pz = f.z0 + u * (m.z - f.z0);
              if (pz > 0.5) continue;  // well above the stock top
              const double w = clearance.worst(f.x0 + u * (m.x - f.x0), f.y0 + u * (m.y - f.y0), pz, raise);
              ++tally.samples;
              if (w < -kTolerance) ++tally.digs;
              tally.worst = std::min(tally.worst, w);
            }
          }
        });
      }
    }
    Tally all;
    for (const Tally& t : tallies) {
      all.samples += t.samples;
      all.digs += t.digs;
      all.worst = std::min(all.worst, t.worst);
    }
    EXPECT_GT(all.samples, 100u);
    EXPECT_EQ(all.digs, 0u) << "deepest by " << -all.worst << " mm";
  }

  // A session of the programs played to the end, and a detail patch of the
  // panel at `texel`: the heights, row by row from the lowest y.
  DetailPatch simulate(const Plan& plan, std::optional<std::size_t> only, double width, double height, double texel) {
    // The session's own tiles only carry the frames; the detail patch is
    // what is measured.
    constexpr std::uint32_t kTileRes = 32;
    ByteVec created;
    if (plan.operations.empty() || only) {
      const Program& p = plan.programs.at(only.value_or(0));
      created = call(kSessionNew, args_of(Toolpath{p.moves}, p.settings, width, height, p.settings.material.thickness,
                                          p.settings.material.safeZ, kTileRes));
    } else {
      created = call(kSessionFromOperations, args_of(plan.operations, kTileRes));
    }
    const std::uint64_t session = value_of<wire::HandleReply>(created).id;
    engine_.retain_session(session);
    const double total = value_of<double>(call(kTotalDuration, handle_args(session)));
    EXPECT_GT(total, 0);
    engine_.retain_session(session);
    const auto end = value_of<SimulationUpdate>(call(kAdvanceToTime, handle_args(session, total)));
    std::size_t moves = 0;
    for (std::size_t k = 0; k < plan.programs.size(); ++k) {
      if (!only || *only == k) moves += plan.programs[k].moves.size();
    }
    EXPECT_EQ(end.frame.moveIndex, moves) << "played to the end";
    EXPECT_GT(end.frame.removedVolume, 0);
    const auto columns = static_cast<std::uint32_t>(std::round(width / texel));
    const auto rows = static_cast<std::uint32_t>(std::round(height / texel));
    engine_.retain_session(session);
    const auto patch =
        value_of<std::optional<DetailPatch>>(call(kRenderDetail, handle_args(session, 0.0, 0.0, texel, columns, rows)));
    engine_.release_session(session);
    EXPECT_TRUE(patch.has_value());
    return patch.value_or(DetailPatch{});
  }

  struct Carved {
    std::size_t below = 0;  // texels below the target by more than the tolerance
    double deepest_below = 0;
    double mean_above = 0;  // how much stock is left over the surface on average
  };

  static Carved compare(const DetailPatch& patch, const ReliefTextureFrame& frame, double raise) {
    Carved c;
    double above = 0;
    for (std::uint32_t j = 0; j < patch.rows; ++j) {
      for (std::uint32_t i = 0; i < patch.columns; ++i) {
        const double x = patch.originX + (i + 0.5) * patch.texelSize;
        const double y = patch.originY + (j + 0.5) * patch.texelSize;
        const double z = patch.heights[std::size_t{j} * patch.columns + i] / 65535.0 * kThickness - kThickness;
        const double over = z - target_z(frame, x, y, raise);
        if (over < -kTolerance) {
          ++c.below;
          c.deepest_below = std::max(c.deepest_below, -over);
        }
        above += std::max(0.0, over);
      }
    }
    c.mean_above = above / std::max<std::size_t>(1, patch.heights.size());
    return c;
  }

  // The whole road for one job. Finishing touches the sampled surface with
  // the cutter's own profile, so what stands above the surface is the
  // scallop between passes; the mean stock left is bounded by `left_over`,
  // so that a plan cutting too little fails too.
  void carve(const ReliefJobCase& c, double left_over) {
    SCOPED_TRACE(c.name);
    const Plan plan = generate(c);
    ASSERT_EQ(plan.programs.size(), c.finishing ? 2u : 1u);
    Result<ReliefSpec> spec = parse_relief_definition(c.definition());
    ASSERT_TRUE(spec.ok()) << spec.error();
    const ReliefTextureFrame frame = relief_texture_frame(*spec);

    for (const Program& p : plan.programs) read_and_review(p);

    const double texel = 0.1;
    const Carved finished = compare(simulate(plan, std::nullopt, c.width, c.height, texel), frame, 0);
    std::cout << c.name << ": " << plan.programs.front().moves.size() << (c.finishing ? " + " : "")
              << (c.finishing ? std::to_string(plan.programs.back().moves.size()) : std::string()) << " moves, "
              << finished.below << " texels below the surface (deepest " << finished.deepest_below
              << " mm), mean stock left " << finished.mean_above << " mm\n";
    EXPECT_EQ(finished.below, 0u) << "deepest by " << finished.deepest_below << " mm";
    EXPECT_LT(finished.mean_above, left_over);

    if (c.finishing) {
      const double allowance = c.finishing->allowance;
      const DetailPatch roughing = simulate(plan, 0, c.width, c.height, texel);
      const Carved roughed = compare(roughing, frame, allowance);
      const double roughed_left = compare(roughing, frame, 0).mean_above;
      std::cout << c.name << ", roughing alone: " << roughed.below << " texels below surface + allowance (deepest "
                << roughed.deepest_below << " mm), mean stock left " << roughed_left << " mm\n";
      EXPECT_EQ(roughed.below, 0u) << "deepest by " << roughed.deepest_below << " mm";
      EXPECT_LT(finished.mean_above, roughed_left - allowance / 2) << "finishing takes the allowance off";
      expect_cutter_above(plan.programs[0], frame, allowance);
      expect_cutter_above(plan.programs[1], frame, 0);
    } else {
      expect_cutter_above(plan.programs[0], frame, 0);
    }
  }
};

// The finish leaves about 0.02 mm on average on the steep scallop flanks
// (2 mm over half a 12 mm cell) and about 0.013 mm on the gentler image;
// roughing alone leaves 0.5 to 0.6 mm.
TEST_F(ReliefAbi, TextureWithOneBallNose) { carve(one_tool_texture(), 0.05); }

TEST_F(ReliefAbi, TextureWithRoughingAndFinishingCutters) { carve(two_tool_texture(), 0.05); }

TEST_F(ReliefAbi, PatternFinishingWithOneBallNose) { carve(pattern_following(one_tool_texture()), 0.05); }

TEST_F(ReliefAbi, PatternFinishingWithRoughingAndFinishingCutters) {
  carve(pattern_following(two_tool_texture()), 0.05);
}

TEST_F(ReliefAbi, HeightMapWithOneBallNose) { carve(one_tool_image(), 0.03); }

TEST_F(ReliefAbi, HeightMapWithRoughingAndFinishingCutters) { carve(two_tool_image(), 0.03); }

// The preflight of each job above finds nothing, and each broken variant
// gets its one issue.
// Relief carving that the caller gives up on stops at once and frees its
// core, through both entries; a 200 mm panel at 0.25 mm takes seconds.
TEST_F(ReliefAbi, CancelledGenerationStopsAndFreesItsCore) {
  auto large = [](ReliefJobCase c) {
    c.width = c.height = 200;
    c.resolution = 0.25;
    c.settings.material.width = c.settings.material.height = 200;
    return c;
  };
  const struct {
    std::int32_t id;
    ReliefJobCase job;
  } cases[] = {{kReliefToolpath, large(one_tool_texture())}, {kReliefOperations, large(two_tool_texture())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job.name);
    const AbandonedCall run = abandon_after_start(engine_, c.id, args_of(c.job.definition(), c.job.settings));
    ASSERT_FALSE(run.ended_before) << "the relief ended before it could be cancelled: "
                                   << (action_of(run.reply) == 0 ? std::string("ok") : error_text(run.reply));
    EXPECT_GT(run.busy, 0.5) << "the relief was not under way";
    EXPECT_LT(run.after, 0.1 * testing_support::kWorkBoundScale) << "the relief kept its core";
    EXPECT_EQ(error_text(run.reply), "The call was cancelled");
    std::printf("%s: %.3f s CPU before the cancel, %.3f s in the 0.5 s after\n", c.job.name.c_str(), run.busy,
                run.after);
  }
  // A call that is never cancelled answers exactly as the plain entry does.
  const ReliefJobCase small = one_tool_texture();
  const ByteVec args = args_of(small.definition(), small.settings);
  const std::int32_t never = 0;
  const ByteVec plain = engine_.sync(kReliefToolpath, args);
  ASSERT_EQ(action_of(plain), 0) << error_text(plain);
  EXPECT_EQ(engine_.sync_cancellable(kReliefToolpath, args, &never), plain);
}

// A long relief tells its caller how far it got while it runs, and the
// reports change nothing: the moves and programs are the plain entry's, byte
// for byte. One tool and two, raster and pattern-following finishing.
TEST_F(ReliefAbi, LongGenerationReportsRisingProgressAndTheSameReply) {
  // About a second each: reports come a tenth of a second apart.
  auto large = [](ReliefJobCase c) {
    c.width = c.height = 50;
    c.resolution = 0.25;
    c.settings.material.width = c.settings.material.height = 50;
    return c;
  };
  // Pattern paths are denser: at 0.25 mm and stepover 0.5 a 70 mm panel is
  // over the budget. The application's first relief job cuts at 1.5 with a
  // 6 mm ball.
  auto coarser = [](ReliefJobCase c) {
    c.resolution = 0.5;
    c.cross_finish = false;
    c.settings = ball_job(c.width, c.height, 6);
    c.settings.pocketStepover = 1.5;
    c.settings.maxDepthPerPass = 1.5;
    return c;
  };
  const struct {
    std::int32_t id;
    ReliefJobCase job;
  } cases[] = {{kReliefToolpath, large(one_tool_texture())},
               {kReliefOperations, large(two_tool_texture())},
               {kReliefToolpath, coarser(large(pattern_following(one_tool_texture())))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job.name + (c.job.strategy == "parallel" ? "" : " (pattern)"));
    const ByteVec args = args_of(c.job.definition(), c.job.settings);
    const ByteVec reported = expect_rising_progress(engine_, c.id, args, 3);
    ASSERT_EQ(action_of(reported), 0) << error_text(reported);
    EXPECT_EQ(reported, engine_.sync(c.id, args)) << "reporting changed the reply";
  }
}

TEST_F(ReliefAbi, PreflightPassesTheJobsAndRefusesABrokenOne) {
  for (const ReliefJobCase& c : {one_tool_texture(), two_tool_texture(), pattern_following(one_tool_texture()),
                                 pattern_following(two_tool_texture()), one_tool_image(), two_tool_image()}) {
    SCOPED_TRACE(c.name);
    const auto report = value_of<PreflightReport>(
        engine_.sync(kPreflight, args_of(c.settings, std::optional<std::string>(c.definition()))));
    for (const SetupIssue& i : report.issues) ADD_FAILURE() << i.message;
  }

  struct Broken {
    const char* name;
    ReliefJobCase job;
    std::function<void(ReliefJobCase&)> change;
    IssueCode code;
    std::string message;
  } rows[] = {
      {"finishing stepover beyond the finishing tip radius", two_tool_texture(),
       [](ReliefJobCase& c) { c.finishing->stepover = 1.2; }, IssueCode::invalidStepover,
       "Finishing tool stepover must be between 0.1 mm and the 1.000 mm tip radius (at most 10 mm)."},
      {"eleven spring passes", one_tool_texture(), [](ReliefJobCase& c) { c.settings.finishSpringPasses = 11; },
       IssueCode::invalidMachiningSetting, "Relief finishing supports at most 10 spring passes."},
      {"a surface resolution finer than the range", one_tool_image(), [](ReliefJobCase& c) { c.resolution = 0.05; },
       IssueCode::reliefTooLarge, "Relief surface resolution must be between 0.1 and 10 mm."},
  };
  for (Broken& row : rows) {
    SCOPED_TRACE(row.name);
    row.change(row.job);
    const auto report = value_of<PreflightReport>(
        engine_.sync(kPreflight, args_of(row.job.settings, std::optional<std::string>(row.job.definition()))));
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].code, row.code);
    EXPECT_EQ(report.issues[0].message, row.message);
  }
}

}  // namespace
}  // namespace carvolane::abi_testing
