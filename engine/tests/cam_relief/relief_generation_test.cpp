// Relief generation through the call interface: the one-tool toolpath and the
// two-tool operations, their checks in order, and the settings and programs
// the operations carry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "api/call_handler.hpp"
#include "cam/relief/generate.hpp"
#include "cam/relief/heightmap.hpp"
#include "cam/relief/job.hpp"
#include "cam/relief/recommendations.hpp"
#include "cam/relief/schema.hpp"
#include "gcode/writer.hpp"
#include "relief_calls.hpp"

namespace carvolane::api {
namespace {

using namespace testing_support;

// The finishing block's values, each one a JSON number.
struct Finishing {
  double diameter = 2, taper_angle = 0, tip_radius = 0, flute_length = 10, feed_rate = 1000, plunge_rate = 300,
         spindle_speed = 18000, spindle_delay = 0, stepover = 0.5, pass_depth = 2, angle = 30, allowance = 0.3;
  std::string json() const {
    const auto n = [](double v) { return std::to_string(v); };
    return R"({"diameter":)" + n(diameter) + R"(,"taper_angle":)" + n(taper_angle) + R"(,"tip_radius":)" +
           n(tip_radius) + R"(,"flute_length":)" + n(flute_length) + R"(,"feed_rate":)" + n(feed_rate) +
           R"(,"plunge_rate":)" + n(plunge_rate) + R"(,"spindle_speed":)" + n(spindle_speed) + R"(,"spindle_delay":)" +
           n(spindle_delay) + R"(,"stepover":)" + n(stepover) + R"(,"pass_depth":)" + n(pass_depth) + R"(,"angle":)" +
           n(angle) + R"(,"allowance":)" + n(allowance) + "}";
  }
};

// A 20 x 14 mm dimpled panel, 2 mm deep, roughed with a 4 mm ball nose.
struct Job {
  std::optional<Finishing> finishing = Finishing{};
  std::string strategy = "parallel";
  GeneratorSettings settings = [] {
    GeneratorSettings s;
    s.tool.name = "4 mm ball";
    s.tool.toolType = ToolType::ballNose;
    s.tool.diameter = 4;
    s.tool.feedRate = 1200;
    s.tool.plungeRate = 400;
    s.tool.spindleSpeed = 18000;
    s.tool.fluteLength = 20;
    s.material.width = 20;
    s.material.height = 14;
    s.material.thickness = 12;
    s.material.safeZ = 5;
    s.maxDepthPerPass = 1;
    s.pocketStepover = 1;
    return s;
  }();
  std::string text_override;

  std::string definition() const {
    if (!text_override.empty()) return text_override;
    return R"({"version":1,"pattern":"dimples","width":20,"height":14,"depth":2,"scale":10,"distortion":0.65,)"
           R"("direction":0,"seed":1,"border":2,"resolution":0.5,"strategy":")" +
           strategy + R"(","cross_finish":false,"parameters":{})" +
           (finishing ? R"(,"finishing":)" + finishing->json() : std::string()) + "}";
  }
};

// Each row breaks one check, and where it shows the order a later one too:
// the sentence is the earlier check's.
TEST(ReliefGeneration, OperationsCheckInOrder) {
  struct Row {
    const char* name;
    std::function<void(Job&)> change;
    std::string message;
  } rows[] = {
      {"unreadable before anything",
       [](Job& j) {
         j.text_override = "{";
         j.settings.tool.feedRate = 0;
       },
       "Invalid relief: "},
      {"no finishing tool, before the job checks",
       [](Job& j) {
         j.finishing.reset();
         j.settings.material.width = 30;
       },
       "Enable a separate finishing tool first"},
      {"diameter",
       [](Job& j) {
         j.finishing->diameter = 0;
         j.finishing->feed_rate = 0;
       },
       "Finishing diameter must be finite and positive"},
      {"flute length before the allowance",
       [](Job& j) {
         j.finishing->flute_length = 0;
         j.finishing->allowance = 2;
       },
       "Finishing flute length must be finite and positive"},
      {"feed", [](Job& j) { j.finishing->feed_rate = -1; }, "Finishing feed must be finite and positive"},
      {"plunge feed", [](Job& j) { j.finishing->plunge_rate = 0; },
       "Finishing plunge feed must be finite and positive"},
      {"spindle speed", [](Job& j) { j.finishing->spindle_speed = 0; },
       "Finishing spindle speed must be finite and positive"},
      {"stepover", [](Job& j) { j.finishing->stepover = 0; }, "Finishing stepover must be finite and positive"},
      {"pass depth before the taper",
       [](Job& j) {
         j.finishing->pass_depth = 0;
         j.finishing->taper_angle = -1;
       },
       "Finishing pass depth must be finite and positive"},
      {"taper before the allowance",
       [](Job& j) {
         j.finishing->taper_angle = -1;
         j.finishing->allowance = 2;
       },
       "Invalid tapered finishing tool dimensions"},
      {"allowance equal to the depth", [](Job& j) { j.finishing->allowance = 2; },
       "Invalid finishing allowance or spindle delay"},
      {"negative allowance", [](Job& j) { j.finishing->allowance = -0.1; },
       "Invalid finishing allowance or spindle delay"},
      {"spindle delay, before the job checks",
       [](Job& j) {
         j.finishing->spindle_delay = -1;
         j.settings.tool.toolType = ToolType::vBit;
       },
       "Invalid finishing allowance or spindle delay"},
      {"roughing job before the finishing job",
       [](Job& j) {
         j.settings.tool.toolType = ToolType::vBit;
         j.finishing->stepover = 1.5;
       },
       "3D relief requires a ball nose cutter"},
      {"finishing job", [](Job& j) { j.finishing->stepover = 1.5; },
       "Relief stepover must not exceed the tool's tip radius"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Job j;
    row.change(j);
    const std::string message = error_of(call(kOperations, j.definition(), j.settings));
    EXPECT_EQ(message.substr(0, row.message.size()), row.message);
    if (row.message != "Invalid relief: ") {
      EXPECT_EQ(message, row.message);
    }
  }
}

TEST(ReliefGeneration, ToolpathChecksInOrder) {
  struct Row {
    const char* name;
    std::function<void(Job&)> change;
    std::string message;
  } rows[] = {
      {"unreadable first", [](Job& j) { j.text_override = "[]"; }, "Invalid relief: "},
      {"a finishing tool, before the job checks", [](Job& j) { j.settings.tool.feedRate = 0; },
       "Generate separate relief operations for a two-tool plan"},
      {"a tapered ball nose, before the job checks",
       [](Job& j) {
         j.finishing.reset();
         j.settings.tool.toolType = ToolType::taperedBallNose;
         j.settings.material.width = 30;
       },
       "Generate separate relief operations for a two-tool plan"},
      {"a flat end mill cannot finish",
       [](Job& j) {
         j.finishing.reset();
         j.settings.tool.toolType = ToolType::flat;
       },
       "Flat endmills can only rough a relief; add a separate ball nose finishing tool"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Job j;
    row.change(j);
    const std::string message = error_of(call(kToolpath, j.definition(), j.settings));
    EXPECT_EQ(message.substr(0, row.message.size()), row.message);
    if (row.message != "Invalid relief: ") {
      EXPECT_EQ(message, row.message);
    }
  }

  Job j;
  j.finishing.reset();
  const auto routed = value_of<RoutedToolpath>(call(kToolpath, j.definition(), j.settings));
  ASSERT_FALSE(routed.toolpath.moves.empty());
  EXPECT_GT(routed.rapidLength, 0);
  EXPECT_EQ(routed.rapidLength, routed.baselineRapidLength);
}

// Two named operations, roughing first, each with the settings it is cut with
// and the program those settings write from its moves. A flat end mill may
// rough; the finishing cutter is a ball nose or, with a taper, a tapered one.
TEST(ReliefGeneration, OperationsNamesSettingsAndPrograms) {
  struct Row {
    const char* name;
    ToolType roughing;
    double taper, tip;
    const char* finishing_tool;
  } rows[] = {
      {"ball roughing", ToolType::ballNose, 0, 0, "Finishing ball nose"},
      {"flat roughing, tapered finishing", ToolType::flat, 10, 0.5, "Finishing tapered ball nose"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Job j;
    j.settings.tool.toolType = row.roughing;
    j.finishing->taper_angle = row.taper;
    j.finishing->tip_radius = row.tip;
    const auto operations = value_of<std::vector<ReliefOperation>>(call(kOperations, j.definition(), j.settings));
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0].name, "01 Roughing");
    EXPECT_EQ(operations[1].name, "02 Finishing");
    EXPECT_EQ(operations[0].settings.tool.name, "4 mm ball");
    EXPECT_EQ(operations[1].settings.tool.name, row.finishing_tool);
    EXPECT_EQ(operations[0].settings.pocketStepover, 1.5);
    EXPECT_EQ(operations[0].settings.finishFloorAllowance, 0.3);
    EXPECT_EQ(operations[1].settings.pocketStepover, 0.5);
    EXPECT_EQ(operations[1].settings.pocketRasterAngle, 30);
    EXPECT_EQ(operations[1].settings.maxDepthPerPass, 2);
    for (const ReliefOperation& op : operations) {
      ASSERT_FALSE(op.toolpath.moves.empty());
      EXPECT_EQ(op.gcode, write_gcode_program(op.toolpath.moves, op.settings).value());
    }
  }
}

// Pattern finishing answers through both functions. The two-tool plan roughs
// along rasters whatever the finishing follows, so only its finishing
// operation changes with the strategy.
TEST(ReliefGeneration, PatternFinishingThroughTheInterface) {
  Job parallel, pattern;
  pattern.strategy = "pattern";
  using Operations = std::vector<ReliefOperation>;
  const auto rasters = value_of<Operations>(call(kOperations, parallel.definition(), parallel.settings));
  const auto contours = value_of<Operations>(call(kOperations, pattern.definition(), pattern.settings));
  ASSERT_EQ(rasters.size(), 2u);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_EQ(contours[0].toolpath, rasters[0].toolpath);
  EXPECT_EQ(contours[0].gcode, rasters[0].gcode);
  EXPECT_NE(contours[1].toolpath, rasters[1].toolpath);
  EXPECT_FALSE(contours[1].toolpath.moves.empty());
  EXPECT_EQ(contours[1].gcode, write_gcode_program(contours[1].toolpath.moves, contours[1].settings).value());

  pattern.finishing.reset();
  parallel.finishing.reset();
  const auto one = value_of<RoutedToolpath>(call(kToolpath, pattern.definition(), pattern.settings));
  EXPECT_FALSE(one.toolpath.moves.empty());
  EXPECT_NE(one, value_of<RoutedToolpath>(call(kToolpath, parallel.definition(), parallel.settings)));
}

// The two operations' settings, derived from the job's.
TEST(ReliefGeneration, OperationSettings) {
  GeneratorSettings s;
  s.tool.diameter = 6;
  s.finishSpringPasses = 3;
  s.finishFeedRate = 800;
  s.pocketFinishPass = true;
  FinishingSpec f;
  f.diameter = 3, f.stepover = 0.4, f.pass_depth = 1.5, f.angle = 45, f.allowance = 0.2;
  for (const auto& [stepover, expected] : {std::pair{0.0, 2.25}, {4.0, 3.0}, {1.0, 1.0}}) {
    s.tool.stepover = stepover;
    const GeneratorSettings roughing = relief_roughing_settings(s, f);
    EXPECT_EQ(roughing.pocketStepover, expected) << stepover;
    EXPECT_TRUE(roughing.finishPass);
    EXPECT_EQ(roughing.finishFloorAllowance, 0.2);
    EXPECT_EQ(roughing.pocketFloorAllowance, 0.2);
    EXPECT_EQ(roughing.tool, s.tool);
  }
  const GeneratorSettings finishing = relief_finishing_settings(s, f);
  EXPECT_EQ(finishing.tool, relief_finishing_tool(f, s.tool));
  EXPECT_EQ(finishing.maxDepthPerPass, 1.5);
  EXPECT_EQ(finishing.pocketStepover, 0.4);
  EXPECT_EQ(finishing.pocketRasterAngle, 45);
  EXPECT_FALSE(finishing.finishPass);
  EXPECT_FALSE(finishing.pocketFinishPass);
  EXPECT_EQ(finishing.finishFeedRate, 0);
  EXPECT_EQ(finishing.finishSpringPasses, 0u);
}

// Every recommendation generates. The default scallop on a 60 mm panel with
// a 6 mm flat rougher and, as finisher, a 6 mm ball nose or the 0.25 mm tip
// of a tapered ball, both at 0.5 mm per pass; each quality on a panel set to
// either finishing strategy, applied as the recommendation dialog applies it
// (the values into both tools, parallel finishing), then both operations
// generated. At "fine" the tapered tip's 0.14 mm stepover over six levels
// would exceed the generation budget (on the default 150 mm panel it does so
// in one level, and takes many times as long to generate); the
// recommendation gives the nearest stepover that fits.
TEST(ReliefGeneration, EveryRecommendationGenerates) {
  constexpr int kSide = 60;
  struct Finisher {
    const char* name;
    Finishing values;
    std::vector<const char*> qualities;
    const char* widened = "";  // the quality whose own stepover exceeds the budget here
  };
  Finisher ball{"6 mm ball nose", {}, {"fast", "balanced", "fine"}};
  ball.values.diameter = 6, ball.values.flute_length = 20, ball.values.pass_depth = 0.5;
  Finisher tapered{"0.25 mm tapered ball", {}, {"fast", "balanced", "fine"}, "fine"};
  tapered.values.diameter = 3, tapered.values.taper_angle = 5.2, tapered.values.tip_radius = 0.25,
  tapered.values.flute_length = 20, tapered.values.pass_depth = 0.5;
  for (const Finisher& finisher : {ball, tapered}) {
    for (const char* quality : finisher.qualities) {
      SCOPED_TRACE(std::string(finisher.name) + ", " + quality);
      GeneratorSettings settings;
      settings.tool.name = "6 mm flat";
      settings.tool.toolType = ToolType::flat;
      settings.tool.diameter = 6;
      settings.tool.feedRate = 1200;
      settings.tool.plungeRate = 400;
      settings.tool.spindleSpeed = 18000;
      settings.tool.fluteLength = 20;
      settings.material.width = settings.material.height = kSide;
      settings.material.thickness = 10;
      settings.material.safeZ = 5;
      settings.maxDepthPerPass = 3;
      settings.pocketStepover = 1;
      const auto definition = [&](const std::string& strategy, const Finishing& f) {
        std::string text = at_size(*relief_default_definition("scallop"), kSide);
        const std::string from = R"("strategy":"parallel")";
        text.replace(text.find(from), from.size(), R"("strategy":")" + strategy + "\"");
        text.insert(text.size() - 1, R"(,"finishing":)" + f.json());
        return text;
      };
      std::optional<ReliefRecommendation> first;
      for (const char* strategy : {"parallel", "pattern"}) {
        const ReliefSpec spec = parse_relief_definition(definition(strategy, finisher.values)).value();
        const Result<ReliefRecommendation> r = recommend_relief(spec, settings, quality);
        ASSERT_TRUE(r) << strategy << ": " << r.error();
        if (first) {
          EXPECT_EQ(*r, *first) << "applied as parallel finishing, so the same for " << strategy;
        }
        first = *r;
      }
      if (std::string(quality) == finisher.widened) {
        // The tip's chord at the quality's 0.01 mm cusp: the case holds the budget.
        EXPECT_GT(first->finishingStepover, 2 * std::sqrt(2 * 0.25 * 0.01 - 0.01 * 0.01)) << "not widened";
      }
      GeneratorSettings applied = settings;
      applied.tool.stepover = first->roughingStepover;
      applied.maxDepthPerPass = first->roughingPassDepth;
      Finishing f = finisher.values;
      f.stepover = first->finishingStepover;
      f.pass_depth = first->finishingPassDepth;
      f.allowance = first->finishingAllowance;
      const Reply reply = call(kOperations, definition("parallel", f), applied);
      ASSERT_EQ(reply.bytes.at(0), 0) << wire::decode_exact<std::string>(reply.bytes.data() + 1,
                                                                         reply.bytes.size() - 1);
      EXPECT_EQ(value_of<std::vector<ReliefOperation>>(reply).size(), 2u);
    }
  }
}

}  // namespace
}  // namespace carvolane::api
