/*
 * Checks flattening by recording what a sink is handed and measuring it against the curve that
 * lib2geom maps by itself. Accuracy cases sample each chord and look for each segment's end in
 * order. The other tests fix the order of moves, lines and closes, the point budget that several
 * calls draw on, and the refusals, which must leave both sink and budget untouched.
 */
#include "curves/flatten.hpp"

#include <2geom/bezier-curve.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "curves/outlines.hpp"
#include "curves/path_data.hpp"

namespace carvolane::curves {
namespace {

struct Element {
  char kind;  // 'M', 'L', 'Z'
  Point2D p;
};

class RecordingSink : public FlattenSink {
 public:
  void move_to(Point2D p) override { elements.push_back({'M', p}); }
  void line_to(Point2D p) override { elements.push_back({'L', p}); }
  // A close carries no point of its own, so the default one stored here has no meaning.
  void close() override { elements.push_back({'Z', {}}); }
  std::vector<Element> elements;
};

Geom::Point geom(Point2D p) { return {p.x, p.y}; }

// Distance from p to the path vector, by lib2geom's own nearest-point search
// on the path that lib2geom itself transformed: an independent code path.
double distance_to(const Geom::PathVector& curve, Geom::Point p) {
  // Starting from infinity makes a curve without segments fail the distance check instead of
  // passing it.
  double best = std::numeric_limits<double>::infinity();
  for (const Geom::Path& path : curve) {
    // The closing segment is left out, as flattening reports it through close() and not as a chord
    // to be measured.
    for (std::size_t i = 0; i < path.size_open(); ++i) {
      const double t = path[i].nearestTime(p);
      best = std::min(best, Geom::distance(path[i].pointAt(t), p));
    }
  }
  return best;
}

struct ToleranceCase {
  std::string name;
  std::string data;
  Geom::Affine map;
  double tolerance;
};

class FlattenTolerance : public testing::TestWithParam<ToleranceCase> {};

TEST_P(FlattenTolerance, EveryPointOfEveryChordStaysWithinTheTolerance) {
  const ToleranceCase& c = GetParam();
  const Geom::PathVector paths = read_path_data(c.data).paths;
  ASSERT_FALSE(paths.empty());
  // The reference is mapped first, whereas flatten_paths() gets the unmapped paths and the map.
  // The tolerance therefore holds in mapped units: a circle of radius 10 scaled by 3 and 0.5 is
  // judged as a 30 by 5 ellipse.
  const Geom::PathVector mapped = paths * c.map;
  FlattenBudget budget;
  RecordingSink sink;
  ASSERT_TRUE(flatten_paths(paths, c.map, c.tolerance, budget, sink));

  std::size_t chords = 0;
  // A chord runs from the element before it, so the walk starts at 1, after the opening move.
  for (std::size_t i = 1; i < sink.elements.size(); ++i) {
    if (sink.elements[i].kind != 'L') continue;
    const Geom::Point a = geom(sink.elements[i - 1].p), b = geom(sink.elements[i].p);
    // Nine points per chord, both ends included, since the largest gap usually lies between the
    // ends, where checking the vertices alone would miss it.
    for (int k = 0; k <= 8; ++k) {
      const Geom::Point q = a + (b - a) * (k / 8.0);
      // The small relative and absolute slack absorbs rounding in the nearest-point search.
      ASSERT_LE(distance_to(mapped, q), c.tolerance * (1 + 1e-9) + 1e-12) << "chord " << i << " at " << k << "/8";
    }
    ++chords;
  }
  // Without this, a sink that received no lines would pass the loop above.
  EXPECT_GT(chords, 0u);

  // Every segment's end point is handed out exactly where the mapped curve ends.
  std::size_t next = 0;
  for (const Geom::Path& path : mapped) {
    for (std::size_t s = 0; s < path.size_open(); ++s) {
      const Geom::Point end = path[s].finalPoint();
      bool found = false;
      // The position carries over between segments and paths, so ends must turn up in path order.
      // A match leaves it just past the matched element; a missing end uses up the rest and makes
      // the later ones fail as well.
      for (; next < sink.elements.size() && !found; ++next) {
        found = sink.elements[next].kind == 'L' &&
                Geom::distance(geom(sink.elements[next].p), end) <= 1e-9 * (1 + Geom::L2(end));
      }
      EXPECT_TRUE(found) << "segment end " << s;
    }
  }
}

const Geom::Affine identity = Geom::identity();

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Curves, FlattenTolerance,
    testing::Values(
        ToleranceCase{"cubic", "M 30 40 C 16 137 171 45 180 155", identity, 0.1},
        ToleranceCase{"cubic_with_cusp", "M 0 0 C 100 100 0 100 100 0", identity, 0.1},
        ToleranceCase{"quadratic_chain", "M 10 10 Q 50 90 90 10 T 170 10", identity, 0.05},
        ToleranceCase{"small_arc", "M 10 50 A 40 25 30 0 1 90 50", identity, 0.1},
        ToleranceCase{"large_arc_back", "M 10 50 A 40 25 -20 1 0 90 50", identity, 0.1},
        ToleranceCase{"arc_non_uniform_scale", "M 0 0 A 10 10 0 1 1 20 0", Geom::Affine(3, 0, 0, 0.5, 5, 7), 0.1},
        ToleranceCase{"arc_skewed", "M 0 0 A 30 10 45 0 1 40 10", Geom::Affine(1, 0.3, 0.8, 1, 0, 0), 0.1},
        ToleranceCase{"arc_mirrored", "M 0 0 A 15 15 0 0 0 30 0", Geom::Affine(-2, 0, 0, 2, 100, 0), 0.01},
        ToleranceCase{"mixed_closed", "M 0 0 L 50 0 C 60 20 40 40 50 60 A 25 25 0 0 1 0 60 Z",
                      Geom::Affine(0.5, 0, 0, 0.5, 0, 0), 0.02},
        ToleranceCase{"rotated_cubic", "M 0 0 C 0 50 50 50 50 0",
                      Geom::Affine(std::cos(0.7), std::sin(0.7), -std::sin(0.7), std::cos(0.7), 3, 4), 0.1}),
    [](const auto& param_info) { return param_info.param.name; });

// The edge from (10, 10) back to (0, 0) appears as Z alone, with no L before it for the same edge.
TEST(Flatten, ClosedPathEndsWithCloseAndOpenPathDoesNot) {
  const Geom::PathVector paths = read_path_data("M 0 0 L 10 0 L 10 10 Z M 20 20 L 30 30").paths;
  FlattenBudget budget;
  RecordingSink sink;
  ASSERT_TRUE(flatten_paths(paths, Geom::identity(), 0.1, budget, sink));
  std::string kinds;
  for (const auto& e : sink.elements) kinds += e.kind;
  EXPECT_EQ(kinds, "MLLZML");
}

TEST(Flatten, LoneMoveGivesAMoveOnly) {
  FlattenBudget budget;
  RecordingSink sink;
  ASSERT_TRUE(flatten_paths(read_path_data("M 5 5").paths, Geom::identity(), 0.1, budget, sink));
  ASSERT_EQ(sink.elements.size(), 1u);
  EXPECT_EQ(sink.elements[0].kind, 'M');
}

TEST(Flatten, BudgetCountsEveryElementAndIsShared) {
  const Geom::PathVector square = read_path_data("M 0 0 L 1 0 L 1 1 Z").paths;
  FlattenBudget budget;
  // The square costs three points, one for the move and two for the lines; its close is free. A
  // second square on the same budget would need 6 of 5, so it is refused and the count stays at 3.
  budget.max_points = 5;
  RecordingSink sink;
  ASSERT_TRUE(flatten_paths(square, Geom::identity(), 0.1, budget, sink));
  EXPECT_EQ(budget.points_used, 3u);
  // A fresh sink shows that the refused call handed out nothing, not even the points that would
  // have fitted.
  RecordingSink second;
  const Status refused = flatten_paths(square, Geom::identity(), 0.1, budget, second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the curves need more than 5 points to stay within the flattening tolerance");
  EXPECT_TRUE(second.elements.empty());
  EXPECT_EQ(budget.points_used, 3u);
}

struct HostileCase {
  std::string name;
  Geom::PathVector paths;
  Geom::Affine map;
  std::string message;
};

class FlattenHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(FlattenHostile, IsRefusedBeforeAnythingIsFed) {
  const HostileCase& c = GetParam();
  FlattenBudget budget;
  const std::size_t before = budget.points_used;
  RecordingSink sink;
  const Status s = flatten_paths(c.paths, c.map, 0.1, budget, sink);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), c.message);
  EXPECT_TRUE(sink.elements.empty());
  EXPECT_EQ(budget.points_used, before);
}

// Gives three concentric outlines, of radius r, r/2 and r. The radius must be positive, because a
// degenerate circle has no outline to index.
Geom::PathVector two_circles(double r) {
  Geom::PathVector both = circle_outline({0, 0}, r);
  both.push_back(circle_outline({0, 0}, r / 2)[0]);
  both.push_back(circle_outline({0, 0}, r)[0]);
  return both;
}

// Only the control point is infinite while both ends are finite, so a check of end points alone
// would let it through. It is built directly because the text reader stops at a number it cannot
// hold.
Geom::PathVector infinite_control_point() {
  Geom::Path path(Geom::Point(0, 0));
  path.appendNew<Geom::QuadraticBezier>(Geom::Point(std::numeric_limits<double>::infinity(), 0), Geom::Point(1, 1));
  return Geom::PathVector(path);
}

const std::string too_many = "the curves need more than 10000000 points to stay within the flattening tolerance";
const std::string out_of_range = "a coordinate is not a finite number or lies beyond 1000000000000 units";

// Radius 9e11 is within range, so that case tests the count. With a sag of r h²/8 <= 0.1, such a
// circle needs about 6.7 million chords, which fits in ten million; the three together need about
// 18 million. The translated case starts within one unit of the origin and leaves the range only
// through its map, so coordinates must be judged after mapping.
INSTANTIATE_TEST_SUITE_P(
    Curves, FlattenHostile,
    testing::Values(HostileCase{"two_huge_circles", two_circles(9e11), Geom::identity(), too_many},
                    HostileCase{"translated_beyond_range", read_path_data("M 0 0 C 0 1 1 1 1 0").paths,
                                Geom::Affine(1, 0, 0, 1, 2e12, 0), out_of_range},
                    HostileCase{"circle_beyond_range", circle_outline({0, 0}, 1e20), Geom::identity(), out_of_range},
                    HostileCase{"overflowing_map", read_path_data("M 1 1 L 2 2").paths,
                                Geom::Affine(1e308, 0, 0, 1e308, 0, 0) * Geom::Affine(1e308, 0, 0, 1e308, 0, 0),
                                out_of_range},
                    HostileCase{"nan_map", read_path_data("M 1 1 L 2 2").paths,
                                Geom::Affine(std::nan(""), 0, 0, 1, 0, 0), out_of_range},
                    HostileCase{"infinite_control_point", infinite_control_point(), Geom::identity(), out_of_range}),
    [](const auto& param_info) { return param_info.param.name; });

// Solved for n, this is the square root of bound / (8 * tolerance), rounded up and at least 1: 80
// / 0.8 is 100, giving 10 chords, while 0.81 / 0.8 is just over 1 and already needs 2. An infinite
// bound stays infinite instead of being forced into an integer.
TEST(Flatten, ChordCountFollowsTheSecondDerivativeBound) {
  // max|p''| h²/8 <= tolerance with h = 1/n.
  EXPECT_EQ(bezier_chord_count(0, 0.1), 1);
  EXPECT_EQ(bezier_chord_count(0.8, 0.1), 1);
  EXPECT_EQ(bezier_chord_count(0.81, 0.1), 2);
  EXPECT_EQ(bezier_chord_count(80, 0.1), 10);
  EXPECT_TRUE(std::isinf(bezier_chord_count(std::numeric_limits<double>::infinity(), 0.1)));
}

}  // namespace
}  // namespace carvolane::curves
