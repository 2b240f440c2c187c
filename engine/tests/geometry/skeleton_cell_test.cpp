// The per-region cells of a prepared geometry: built once, shared as copies,
// never left locked or half filled, and the same whoever builds them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "geometry/polygon_ops.hpp"
#include "geometry/skeleton.hpp"
#include "parallel/parallel_map.hpp"
#include "ring_fixtures.hpp"
#include "ring_helpers.hpp"
#include "skeleton_checks.hpp"

namespace carvolane {
namespace {

using testing::prepare;
using testing::same_skeleton;

Rings two_bars() { return Rings{Ring{{0, 0}, {40, 0}, {40, 10}, {0, 10}}, Ring{{0, 20}, {30, 20}, {30, 26}, {0, 26}}}; }

// Installs a build hook for one test and always removes it.
class HookGuard {
 public:
  explicit HookGuard(SkeletonBuildHook hook) { set_skeleton_build_hook(hook); }
  ~HookGuard() { set_skeleton_build_hook(nullptr); }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;
};

TEST(SkeletonCell, IndexEqualToTheRegionCountIsOutOfBounds) {
  const auto geometry = prepare(two_bars());
  ASSERT_TRUE(geometry);
  const auto skeleton = region_skeleton(geometry, 2, 0.5);
  ASSERT_FALSE(skeleton.ok());
  EXPECT_EQ(skeleton.error(), "Region index out of bounds");
  const auto edges = region_triangulation_edges(geometry, 2);
  ASSERT_FALSE(edges.ok());
  EXPECT_EQ(edges.error(), "Region index out of bounds");
}

// A plus of round-ended 2 mm strokes: its short arms are 3 mm long and end
// in no corner, so the branch length decides whether they stay.
Rings plus_sign() {
  auto rings = buffer_open_paths(Rings{Ring{{-10, 0}, {10, 0}}, Ring{{0, -3}, {0, 3}}}, 1.0);
  return rings.ok() ? *rings : Rings{};
}

TEST(SkeletonCell, LaterCallsGetTheStoredSkeletonWithoutBuilding) {
  const auto geometry = prepare(plus_sign());
  ASSERT_TRUE(geometry);
  ASSERT_EQ(geometry->regions.size(), 1u);
  const std::uint64_t before = skeleton_build_count();
  auto first = region_skeleton(geometry, 0, 0.5);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(skeleton_build_count(), before + 1);

  // The caller's copy is its own.
  const Skeleton original = *first;
  first->vertices.clear();

  const auto again = region_skeleton(geometry, 0, 0.5);
  const auto other_length = region_skeleton(geometry, 0, 5.0);
  EXPECT_EQ(skeleton_build_count(), before + 1);
  ASSERT_TRUE(again.ok() && other_length.ok());
  EXPECT_TRUE(same_skeleton(*again, original));
  EXPECT_TRUE(same_skeleton(*other_length, original));

  // Built fresh, the other length does prune the short arms.
  const auto fresh = region_skeleton(prepare(plus_sign()), 0, 5.0);
  ASSERT_TRUE(fresh.ok());
  EXPECT_LT(fresh->edges.size(), original.edges.size());
}

TEST(SkeletonCell, EightThreadsOnOneRegionBuildOnceAndGetEqualCopies) {
  const auto geometry = prepare(fixtures::glyph_rings());
  ASSERT_TRUE(geometry);
  const std::uint64_t before = skeleton_build_count();
  std::vector<std::optional<Result<Skeleton>>> results(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < results.size(); ++k) {
      threads.emplace_back([&, k] { results[k].emplace(region_skeleton(geometry, 0, 0.5)); });
    }
  }
  EXPECT_EQ(skeleton_build_count(), before + 1);
  ASSERT_TRUE(results[0] && results[0]->ok());
  EXPECT_FALSE((*results[0])->vertices.empty());
  for (const auto& r : results) {
    ASSERT_TRUE(r && r->ok());
    EXPECT_TRUE(same_skeleton(**r, **results[0]));
  }
}

// Each build waits in the hook until the other region's build has started too;
// a lock shared between regions would keep the second one out.
std::mutex meeting_lock;
std::condition_variable meeting;
int builds_inside = 0;
bool met = false;

void wait_for_the_other_build(std::uint64_t) {
  std::unique_lock<std::mutex> lock(meeting_lock);
  ++builds_inside;
  meeting.notify_all();
  // The bound only keeps a serialising bug from hanging the suite.
  if (meeting.wait_for(lock, std::chrono::seconds(60), [] { return builds_inside >= 2; })) met = true;
}

TEST(SkeletonCell, DifferentRegionsBuildAtTheSameTime) {
  const auto geometry = prepare(two_bars());
  ASSERT_TRUE(geometry);
  HookGuard guard(&wait_for_the_other_build);
  std::vector<std::optional<Result<Skeleton>>> results(2);
  {
    std::vector<std::jthread> threads;
    for (std::uint64_t r = 0; r < 2; ++r) {
      threads.emplace_back([&, r] { results[r].emplace(region_skeleton(geometry, r, 0.5)); });
    }
  }
  EXPECT_TRUE(met);
  for (const auto& r : results) EXPECT_TRUE(r && r->ok());
}

std::atomic<int> failures_left{0};
void fail_once(std::uint64_t) {
  if (failures_left.fetch_sub(1) > 0) throw std::runtime_error("build interrupted");
}

TEST(SkeletonCell, ABuildThatThrowsLeavesTheCellEmptyAndUnlocked) {
  const auto geometry = prepare(two_bars());
  ASSERT_TRUE(geometry);
  failures_left = 1;
  HookGuard guard(&fail_once);
  EXPECT_THROW((void)region_skeleton(geometry, 0, 0.5), std::runtime_error);
  EXPECT_FALSE(geometry->skeletons[0]->skeleton.has_value());

  const std::uint64_t before = skeleton_build_count();
  const auto retry = region_skeleton(geometry, 0, 0.5);
  ASSERT_TRUE(retry.ok()) << retry.error();
  EXPECT_EQ(skeleton_build_count(), before + 1);
  EXPECT_TRUE(same_skeleton(*retry, *region_skeleton(prepare(two_bars()), 0, 0.5)));
}

TEST(SkeletonCell, ARegionTooLongToSampleIsRefusedAndNotNarrow) {
  // 800 m of boundary in four points: 1.6 million samples at 0.5 mm.
  const auto geometry = prepare({testing::square(0, 0, 200'000)});
  ASSERT_TRUE(geometry);
  const std::uint64_t before = skeleton_build_count();
  const auto skeleton = region_skeleton(geometry, 0, 0.5);
  ASSERT_FALSE(skeleton.ok());
  EXPECT_EQ(skeleton.error(),
            "Region boundary is too long for a centre line: more than 500 m of boundary in one region");
  EXPECT_EQ(skeleton_build_count(), before);
  EXPECT_FALSE(geometry->skeletons[0]->skeleton.has_value());

  const auto edges = region_triangulation_edges(geometry, 0);
  ASSERT_FALSE(edges.ok());
  EXPECT_EQ(edges.error(), skeleton.error());
  EXPECT_FALSE(geometry->triangulation_edges[0]->edges.has_value());

  const Region& region = geometry->regions[0];
  EXPECT_FALSE(region_is_too_narrow(region.outer, region.holes, *geometry->bvhs[0]));
}

TEST(SkeletonCell, TriangulationEdgesAreThreePerTriangleAndStored) {
  const auto geometry = prepare(two_bars());
  ASSERT_TRUE(geometry);
  const auto edges = region_triangulation_edges(geometry, 1);
  ASSERT_TRUE(edges.ok()) << edges.error();
  // A bar's samples all lie on their convex hull: n - 2 triangles.
  const Region& bar = geometry->regions[1];
  const std::size_t samples = sample_region_boundary(bar.outer, bar.holes).size();
  EXPECT_EQ(edges->size(), 3 * (samples - 2));
  ASSERT_TRUE(geometry->triangulation_edges[1]->edges.has_value());
  EXPECT_EQ(geometry->triangulation_edges[1]->edges->size(), edges->size());
  EXPECT_FALSE(geometry->triangulation_edges[0]->edges.has_value());
  const auto again = region_triangulation_edges(geometry, 1);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), edges->size());
  for (std::size_t i = 0; i < edges->size(); ++i) {
    EXPECT_EQ((*again)[i].start, (*edges)[i].start);
    EXPECT_EQ((*again)[i].end, (*edges)[i].end);
  }
}

TEST(SkeletonCell, NothingDependsOnTheWorkerCountOrTheBuildingThread) {
  const auto serial_geometry = prepare(fixtures::glyph_rings());
  const auto parallel_geometry = prepare(fixtures::glyph_rings());
  ASSERT_TRUE(serial_geometry && parallel_geometry);
  std::vector<std::uint64_t> regions(serial_geometry->regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) regions[i] = i;
  const auto build_on = [](const std::shared_ptr<const PreparedGeometry>& g) {
    return [g](std::uint64_t r) { return *region_skeleton(g, r, 0.5); };
  };
  const auto serial = parallel_map_capped(regions, build_on(serial_geometry), 1);
  const auto parallel = parallel_map_capped(regions, build_on(parallel_geometry), 8);
  ASSERT_EQ(serial.size(), parallel.size());
  for (std::size_t i = 0; i < serial.size(); ++i) EXPECT_TRUE(same_skeleton(serial[i], parallel[i])) << i;
}

// region_is_too_narrow ------------------------------------------------------------

TEST(RegionIsTooNarrow, TrueWithoutVertices) {
  // Collinear samples give no triangle and so no vertex at all.
  const Ring flat{{0, 0}, {1, 0}, {2, 0}};
  const SegmentBvh tree = testing::tree_of(flat);
  EXPECT_TRUE(region_is_too_narrow(flat, {}, *tree));
}

TEST(RegionIsTooNarrow, AVertexExactlyFiveHundredthsInsideIsEnough) {
  // Square centred on the origin: both triangles' circumcentres are exactly
  // (0, 0), 0.05 mm from every side.
  const Ring wide = testing::square(0, 0, 0.1);
  const SegmentBvh wide_tree = testing::tree_of(wide);
  EXPECT_FALSE(region_is_too_narrow(wide, {}, *wide_tree));
  const Ring narrow = testing::square(0, 0, 0.0999);
  const SegmentBvh narrow_tree = testing::tree_of(narrow);
  EXPECT_TRUE(region_is_too_narrow(narrow, {}, *narrow_tree));
}

}  // namespace
}  // namespace carvolane
