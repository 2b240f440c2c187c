// The estimate of a relief job, known before generating, against the program
// generation then makes: the default scallop texture and an 8 mm deep cone
// from a height map, one tool and two, raster and pattern finishing.

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "api/call_handler.hpp"
#include "cam/relief/schema.hpp"
#include "relief_calls.hpp"
#include "wire/relief_estimate_codec.hpp"

namespace carvolane::api {
namespace {

using namespace testing_support;

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// cone.png: a 64 x 64 grey radial gradient, white in the middle (see the
// data folder's README). White is the top of the relief.
std::string cone_definition(int side = 150) {
  std::ifstream in(std::string(CARVOLANE_RELIEF_TEST_DATA) + "/cone.png", std::ios::binary);
  EXPECT_TRUE(in);
  const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return R"({"version":1,"pattern":"heightmap","width":)" + std::to_string(side) + R"(,"height":)" +
         std::to_string(side) +
         R"(,"depth":8,"scale":10,"distortion":0,)"
         R"("direction":0,"seed":1,"border":0,"resolution":0.5,"strategy":"parallel","cross_finish":false,)"
         R"("parameters":{},"heightmap":{"png":")" +
         base64(png) +
         R"(","name":"cone.png","columns":64,"rows":64,"invert":false,"rotation":0,"flip_x":false,)"
         R"("flip_y":false,"lock_aspect":true}})";
}

std::string with_strategy(std::string text, const std::string& strategy) {
  const std::string from = R"("strategy":"parallel")";
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  text.replace(at, from.size(), R"("strategy":")" + strategy + "\"");
  return text;
}

// A 3.175 mm ball nose finisher 1 mm a pass across, the whole depth in one
// pass (a finer stepover over the pattern exceeds the generation budget).
std::string with_finisher(std::string text) {
  text.insert(text.size() - 1,
              R"(,"finishing":{"diameter":3.175,"taper_angle":0,"tip_radius":0,"flute_length":20,)"
              R"("feed_rate":1500,"plunge_rate":500,"spindle_speed":18000,"spindle_delay":3,"stepover":1.0,)"
              R"("pass_depth":8,"angle":0,"allowance":0.3})");
  return text;
}

// A 6.35 mm ball nose, 3 mm a level, roughing at 0.375 of it.
GeneratorSettings ball_settings(double width, double height) {
  GeneratorSettings s;
  s.tool.name = "6.35 mm ball";
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = 6.35;
  s.tool.feedRate = 2000;
  s.tool.plungeRate = 600;
  s.tool.spindleSpeed = 18000;
  s.tool.spindleDelay = 3;
  s.tool.fluteLength = 25;
  s.tool.stepover = 2.381;
  s.material.width = width;
  s.material.height = height;
  s.material.thickness = 12;
  s.material.safeZ = 5;
  s.maxDepthPerPass = 3;
  s.pocketStepover = 1.0;
  return s;
}

struct Real {
  std::uint64_t moves = 0;
  double minutes = 0;
};

// The program's figures as the statistics strip counts them: from the origin
// at safe Z, rapids retract first and travel at 2500 mm/min, the program ends
// with a retract, and the spindle's delay is part of the time.
double program_minutes(const std::vector<Move>& moves, const GeneratorSettings& s) {
  const double safe_z = s.material.safeZ;
  double minutes = s.tool.spindleDelay / 60.0;
  double x = 0, y = 0, z = safe_z;
  const auto travel = [&](double tx, double ty, double tz, double rate) {
    const double length = std::sqrt((tx - x) * (tx - x) + (ty - y) * (ty - y) + (tz - z) * (tz - z));
    if (length > 1e-9) minutes += length / rate;
    x = tx, y = ty, z = tz;
  };
  for (const Move& m : moves) {
    if (m.is_rapid()) {
      if (std::abs(z - safe_z) > 0.0001) travel(x, y, safe_z, 2500);
      travel(m.x, m.y, z, 2500);
    } else {
      travel(m.x, m.y, m.z, m.feed);
    }
  }
  travel(x, y, safe_z, 2500);
  return minutes;
}

Real generated(const std::string& definition, const GeneratorSettings& settings, bool two_tools) {
  Real real;
  if (two_tools) {
    for (const ReliefOperation& op : value_of<std::vector<ReliefOperation>>(call(kOperations, definition, settings))) {
      real.moves += op.toolpath.moves.size();
      real.minutes += program_minutes(op.toolpath.moves, op.settings);
    }
  } else {
    const RoutedToolpath toolpath = value_of<RoutedToolpath>(call(kToolpath, definition, settings));
    real.moves = toolpath.toolpath.moves.size();
    real.minutes = program_minutes(toolpath.toolpath.moves, settings);
  }
  return real;
}

// The fixture is a cone: its top in the middle, its foot at the full depth
// along the edges.
TEST(ReliefEstimate, TheConeStandsInTheMiddle) {
  const std::string definition = cone_definition();
  std::vector<std::uint8_t> args = wire::encode_to_bytes(definition);
  auto* data = static_cast<std::uint8_t*>(std::malloc(args.size()));
  std::memcpy(data, args.data(), args.size());
  const auto size = static_cast<std::int32_t>(args.size());
  const ReliefPreview preview =
      value_of<ReliefPreview>(call_sync(find_function(kPreview), kPreview, ArgumentBuffer{data, size, size}));
  ASSERT_GT(preview.columns, 8u);
  ASSERT_EQ(preview.heights.size(), std::size_t{preview.columns} * preview.rows);
  const auto at = [&](std::uint32_t r, std::uint32_t c) { return preview.heights[r * preview.columns + c]; };
  EXPECT_GT(at(preview.rows / 2, preview.columns / 2), -0.5);
  EXPECT_LT(at(preview.rows / 2, 0), -7.5);
  EXPECT_LT(at(0, 0), -7.5);
}

// Within half and twice the program generation makes, moves and time alike,
// and the operations the program has. On 60 mm panels: the estimate runs the
// planners themselves, so where it strays from the program shows on a small
// panel as on the default 150 mm one.
TEST(ReliefEstimate, WithinAFactorOfTwoOfTheGeneratedProgram) {
  constexpr int kSide = 60;
  const std::string scallop = at_size(*relief_default_definition("scallop"), kSide);
  const struct Case {
    const char* name;
    std::string definition;
    bool two_tools;
  } cases[] = {
      {"scallop, one tool, parallel", scallop, false},
      {"scallop, one tool, pattern", with_strategy(scallop, "pattern"), false},
      {"scallop, two tools, parallel", with_finisher(scallop), true},
      {"scallop, two tools, pattern", with_finisher(with_strategy(scallop, "pattern")), true},
      {"cone, one tool", cone_definition(kSide), false},
      {"cone, two tools", with_finisher(cone_definition(kSide)), true},
  };
  const bool report = std::getenv("CARVOLANE_RELIEF_ESTIMATE_TABLE") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeneratorSettings settings = ball_settings(kSide, kSide);
    const auto started = std::chrono::steady_clock::now();
    const ReliefEstimate estimate = value_of<ReliefEstimate>(call(kValidateReliefJob, c.definition, settings));
    const auto estimated = std::chrono::steady_clock::now();
    ASSERT_EQ(estimate.operations.size(), c.two_tools ? 2u : 1u);
    const Real real = generated(c.definition, settings, c.two_tools);
    const auto done = std::chrono::steady_clock::now();
    ASSERT_GT(real.moves, 0u);
    const double move_ratio = static_cast<double>(estimate.moves) / static_cast<double>(real.moves);
    const double time_ratio = estimate.minutes / real.minutes;
    if (report) {
      const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
      std::printf("| %s | %llu | %llu | %.2f | %.1f | %.1f | %.2f | %.2f s | %.2f s |\n", c.name,
                  static_cast<unsigned long long>(estimate.moves), static_cast<unsigned long long>(real.moves),
                  move_ratio, estimate.minutes, real.minutes, time_ratio, seconds(estimated - started),
                  seconds(done - estimated));
    }
    EXPECT_GE(move_ratio, 0.5);
    EXPECT_LE(move_ratio, 2.0);
    EXPECT_GE(time_ratio, 0.5);
    EXPECT_LE(time_ratio, 2.0);
  }
}

// The estimate refuses what generation refuses, with the same sentence.
TEST(ReliefEstimate, RefusesWithGenerationsMessage) {
  const std::string scallop = *relief_default_definition("scallop");
  GeneratorSettings fine = ball_settings(150, 150);
  fine.pocketStepover = 0.1;
  fine.maxDepthPerPass = 0.2;
  GeneratorSettings vbit = ball_settings(150, 150);
  vbit.tool.toolType = ToolType::vBit;
  const struct Case {
    const char* name;
    std::string definition;
    GeneratorSettings settings;
    std::int32_t generation;
  } cases[] = {
      {"over the budget", scallop, fine, kToolpath},
      {"not a ball nose", with_finisher(scallop), vbit, kOperations},
      {"unreadable", "{", ball_settings(150, 150), kToolpath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = error_of(call(c.generation, c.definition, c.settings));
    EXPECT_EQ(error_of(call(kValidateReliefJob, c.definition, c.settings)), expected);
  }
}

}  // namespace
}  // namespace carvolane::api
