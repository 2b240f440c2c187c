// An inlay's pocket and plug must get one verdict, and a design and its mirror
// image the same one: a user who has cut the pocket must be able to cut its
// plug. Checked on the traced drawing that showed the fault and on every SVG
// drawing the repository's tests read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data_files.hpp"
#include "design/svg/svg_import.hpp"
#include "routing/dispatch.hpp"
#include "routing/operation_contours.hpp"

namespace carvolane {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;

SvgGeometry mirrored(SvgGeometry design) {
  for (SvgPath& path : design.paths)
    for (Point2D& p : path.points) p.x = design.width - p.x;
  return design;
}

// The job of the first sample at scale 1: a flat end mill, inlay defaults otherwise.
GeneratorSettings inlay_job(ProfileType type, double diameter, double clearance, double width, double height) {
  GeneratorSettings s = generator_settings_default();
  s.profileType = type;
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = diameter;
  s.tool.stepover = diameter * 0.4;
  s.tool.feedRate = 1524;
  s.tool.plungeRate = 508;
  s.tool.spindleSpeed = 18000;
  s.material.width = width;
  s.material.height = height;
  s.material.thickness = 19;
  s.material.safeZ = 5;
  s.engraveDepth = 4;
  s.maxDepthPerPass = 1.5;
  s.pocketStepover = 1.5;
  s.inlayClearance = clearance;
  return s;
}

// "seats", or the refusal without its place (which mirrors with the design).
std::string verdict(const Result<std::vector<CutContour>>& contours) {
  if (contours.ok()) return "seats";
  const std::string& e = contours.error();
  return e.substr(0, e.find(" near ("));
}

TEST(InlayOrientation, TracedDrawingPocketAndPlugBothGenerateAsDrawnAndMirrored) {
  // At scale 1 with a 6 mm tool the plug was refused ("0.19 mm² ... 0.14 mm
  // wide") while its pocket was cut, and the other way round when mirrored.
  auto design = parse_svg(read_file_bytes(fs::path(std::string(CARVOLANE_API_TEST_DATA)) / "cncjs-jsdc.svg"), 0.1);
  ASSERT_TRUE(design.ok()) << design.error();
  for (const bool flip : {false, true}) {
    const SvgGeometry d = flip ? mirrored(*design) : *design;
    for (const ProfileType type : {ProfileType::inlayPocket, ProfileType::inlayPlug}) {
      SCOPED_TRACE(std::string(flip ? "mirrored " : "as drawn ") +
                   (type == ProfileType::inlayPocket ? "pocket" : "plug"));
      auto routed = generate_routed_toolpath(d, inlay_job(type, 6, 0.15, 300, 300), path_routing_default());
      ASSERT_TRUE(routed.ok()) << routed.error();
      EXPECT_GT(routed->toolpath.moves.size(), 1000u);
    }
  }
}

TEST(InlayOrientation, EveryFixtureDrawingGetsOneVerdictForPocketPlugAndMirror) {
  const std::vector<fs::path> files =
      testing::distinct_data_files({CARVOLANE_ENGINE_TESTS_DIR, CARVOLANE_APP_TESTS_DIR}, {".svg"});
  ASSERT_GE(files.size(), 10u);
  int judged = 0;
  for (const fs::path& path : files) {
    auto design = parse_svg(read_file_bytes(path), 0.1);
    if (!design.ok()) continue;
    for (const double diameter : {3.175, 6.0}) {
      for (const double clearance : {0.0, 0.15}) {
        SCOPED_TRACE(path.filename().string() + ", " + std::to_string(diameter) + " mm tool, clearance " +
                     std::to_string(clearance));
        const double w = std::max(design->width, 1.0) + 20, h = std::max(design->height, 1.0) + 20;
        std::vector<std::string> verdicts;
        for (const bool flip : {false, true}) {
          const SvgGeometry d = flip ? mirrored(*design) : *design;
          for (const ProfileType type : {ProfileType::inlayPocket, ProfileType::inlayPlug}) {
            verdicts.push_back(verdict(build_operation_contours(d, inlay_job(type, diameter, clearance, w, h))));
          }
        }
        for (std::size_t i = 1; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i], verdicts[0]);
        ++judged;
      }
    }
  }
  EXPECT_GE(judged, 40);
}

}  // namespace
}  // namespace carvolane
