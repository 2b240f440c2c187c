// The serializer's text parsed again by the real engine.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <fstream>
#include <sstream>

#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/svg_serializer.hpp"

namespace carvolane::app {
namespace {

class SvgRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
    ASSERT_TRUE(ready.ok()) << ready.text();
  }
};

TEST_F(SvgRoundTrip, PathsOfARealDrawingComeBackBitForBit) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/cncjs-jsdc.svg");
  std::stringstream text;
  text << in.rdbuf();
  const EngineResult<SvgGeometry> parsed = parseSvg(text.str(), 0.1);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  ASSERT_FALSE(parsed->paths.empty());
  const EngineResult<SvgGeometry> again = parseSvg(SvgSerializer::serialize(*parsed), 0.1);
  ASSERT_TRUE(again.ok()) << again.text();
  EXPECT_EQ(*again, *parsed);
}

TEST_F(SvgRoundTrip, TheReliefRectangleComesBackBitForBit) {
  const SvgGeometry rectangle{{SvgPath{{{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}}, true}}, 200, 100};
  const EngineResult<SvgGeometry> parsed = parseSvg(SvgSerializer::serialize(rectangle), 0.1);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(*parsed, rectangle);
}

// What the parse does to paths that were not written by it: a closed path
// without its first point repeated gains it, and an open path whose ends lie
// within the closure threshold comes back closed.
TEST_F(SvgRoundTrip, ParseNormalisesClosingPoints) {
  const SvgGeometry triangle{{SvgPath{{{0, 0}, {10, 0}, {0, 10}}, true}}, 20, 20};
  const EngineResult<SvgGeometry> closed = parseSvg(SvgSerializer::serialize(triangle), 0.1);
  ASSERT_TRUE(closed.ok()) << closed.text();
  ASSERT_EQ(closed->paths.size(), 1u);
  EXPECT_TRUE(closed->paths[0].closed);
  EXPECT_EQ(closed->paths[0].points, (std::vector<Point2D>{{0, 0}, {10, 0}, {0, 10}, {0, 0}}));

  const SvgGeometry nearlyClosed{{SvgPath{{{0, 0}, {10, 0}, {10, 10}, {0.05, 0}}, false}}, 20, 20};
  const EngineResult<SvgGeometry> reopened = parseSvg(SvgSerializer::serialize(nearlyClosed), 0.1);
  ASSERT_TRUE(reopened.ok()) << reopened.text();
  ASSERT_EQ(reopened->paths.size(), 1u);
  EXPECT_TRUE(reopened->paths[0].closed);
}

}  // namespace
}  // namespace carvolane::app
