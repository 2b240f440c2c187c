#include "curves/path_data.hpp"

#include <gtest/gtest.h>

#include <string>

namespace carvolane::curves {
namespace {

struct ReadCase {
  std::string name;
  std::string data;
  bool complete;
  std::size_t subpaths;
  std::size_t segments;  // open segments over all subpaths
  Geom::Point last;      // final point of the last subpath
};

class PathDataRead : public testing::TestWithParam<ReadCase> {};

TEST_P(PathDataRead, GivesTheSubpathsAndEnds) {
  const ReadCase& c = GetParam();
  const auto read = read_path_data(c.data);
  EXPECT_EQ(read.complete, c.complete);
  ASSERT_EQ(read.paths.size(), c.subpaths);
  std::size_t segments = 0;
  for (const auto& p : read.paths) segments += p.size_open();
  EXPECT_EQ(segments, c.segments);
  if (c.subpaths > 0) {
    EXPECT_NEAR(Geom::distance(read.paths.back().finalPoint(), c.last), 0, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, PathDataRead,
    testing::Values(
        ReadCase{"relative_lines", "m 10 10 l 10 0 0 10 z", true, 1, 2, {10, 10}},
        ReadCase{"horizontal_vertical", "M 10 10 H 50 V 40 h -5 v -5", true, 1, 4, {45, 35}},
        ReadCase{"smooth_cubic", "M 0 0 C 10 10 20 10 30 0 S 50 -10 60 0", true, 1, 2, {60, 0}},
        ReadCase{"smooth_quadratic_rel", "M 0 0 q 10 10 20 0 t 20 0", true, 1, 2, {40, 0}},
        ReadCase{"arc_flags_packed", "M 10 80 a25 25 0 1020 0", true, 1, 1, {30, 80}},
        ReadCase{"implicit_lines_after_move", "M 0 0 10 0 10 10", true, 1, 2, {10, 10}},
        ReadCase{"two_subpaths", "M 0 0 L 1 1 M 5 5 L 6 6", true, 2, 2, {6, 6}},
        ReadCase{"draws_after_close_from_start", "M 1 1 L 2 1 Z L 1 5", true, 2, 2, {1, 5}},
        ReadCase{"error_keeps_what_came_before", "M 10 10 L 20 20 L 30", false, 1, 1, {20, 20}},
        ReadCase{
            "error_in_a_repeat_keeps_whole_groups", "M 10 10 L 20 20 30", false, 1, 1, {20, 20}},
        ReadCase{"error_at_the_start", "L 10 10", false, 0, 0, {0, 0}},
        ReadCase{"signs_and_points_separate_numbers", "M10-20L.5.5", true, 1, 1, {0.5, 0.5}},
        ReadCase{"bad_arc_flag_stops_there", "M 0 0 L 5 5 A 5 5 0 2 1 10 10", false, 1, 1, {5, 5}},
        ReadCase{"lone_move", "M 5 5", true, 1, 0, {5, 5}},
        ReadCase{"empty", "", true, 0, 0, {0, 0}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(PathData, NumberBeyondDoubleRangeEndsTheDataAndIsReported) {
  const auto read = read_path_data("M 0 0 L 10 0 L 1e400 0 L 20 20");
  EXPECT_FALSE(read.complete);
  EXPECT_FALSE(read.finite);
  ASSERT_EQ(read.paths.size(), 1u);
  EXPECT_EQ(read.paths[0].size_open(), 1u);
  EXPECT_TRUE(read_path_data("M 0 0 L 1e-400 0").finite);
}

TEST(PathData, WrittenDataReadsBackToTheSamePath) {
  const auto first = read_path_data("M 0 0 L 10 0 Q 15 5 10 10 C 5 15 0 15 0 10 A 5 5 0 0 1 0 0 Z");
  ASSERT_TRUE(first.complete);
  const auto again = read_path_data(write_path_data(first.paths));
  ASSERT_TRUE(again.complete);
  ASSERT_EQ(again.paths.size(), 1u);
  ASSERT_EQ(again.paths[0].size_open(), first.paths[0].size_open());
  for (std::size_t i = 0; i < first.paths[0].size_open(); ++i) {
    for (double t : {0.0, 0.3, 0.7, 1.0}) {
      EXPECT_NEAR(Geom::distance(first.paths[0][i].pointAt(t), again.paths[0][i].pointAt(t)), 0,
                  1e-4);
    }
  }
  EXPECT_TRUE(again.paths[0].closed());
}

}  // namespace
}  // namespace carvolane::curves
