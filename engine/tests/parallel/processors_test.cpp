/*
 * Checks how the engine works out how many threads it may use, from the text of a quota up to a
 * live thread. Two tables feed pure text parsers, first with cpu.max contents and then with the
 * cgroup list that gives a process its place in the tree. A third test walks real files in a
 * temporary folder, and the last one pins a thread through the Linux affinity calls and runs a
 * parallel loop on it.
 */
#include "parallel/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "parallel/parallel_map.hpp"

namespace carvolane {
namespace {

using processors_detail::processors_in_cpu_max;
using processors_detail::quota_processors_under;
using processors_detail::unified_cgroup_path;

// An empty count is expected both for a stated "max" and for text that is refused. The name ends
// up in the test's own name, so it has to be unique and made of letters, digits or underscores.
struct CpuMaxCase {
  const char* name;
  std::string text;
  std::optional<std::size_t> processors;
};

class CpuMaxText : public ::testing::TestWithParam<CpuMaxCase> {};

TEST_P(CpuMaxText, GivesTheProcessorsItsQuotaAllowsOrNoLimit) {
  EXPECT_EQ(processors_in_cpu_max(GetParam().text), GetParam().processors);
}

// The count is quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2, and 1000 /
// 100000 still gives 1. 18446744073709551615 is the largest 64-bit value and is taken, while one
// more is refused instead of wrapping round to 0. The NUL case passes its length of 15, because a
// plain literal would end at the NUL and test "200000" alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, CpuMaxText,
    ::testing::Values(
        CpuMaxCase{"unlimited", "max 100000\n", std::nullopt}, CpuMaxCase{"twoWhole", "200000 100000\n", 2},
        CpuMaxCase{"withoutNewline", "200000 100000", 2},
        // A share of a processor still needs its own thread.
        CpuMaxCase{"aShareRoundsUp", "150000 100000\n", 2}, CpuMaxCase{"lessThanOne", "1000 100000\n", 1},
        CpuMaxCase{"shortPeriod", "8000 1000\n", 8}, CpuMaxCase{"hugeQuota", "18446744073709551615 1\n", SIZE_MAX},
        CpuMaxCase{"empty", "", std::nullopt}, CpuMaxCase{"quotaOnly", "200000\n", std::nullopt},
        CpuMaxCase{"zeroPeriod", "200000 0\n", std::nullopt}, CpuMaxCase{"zeroQuota", "0 100000\n", std::nullopt},
        CpuMaxCase{"negativeQuota", "-1 100000\n", std::nullopt},
        CpuMaxCase{"overflowingQuota", "18446744073709551616 100000\n", std::nullopt},
        CpuMaxCase{"overlongNumber", std::string(400, '9') + " 100000\n", std::nullopt},
        CpuMaxCase{"notANumber", "lots 100000\n", std::nullopt}, CpuMaxCase{"exponent", "2e5 100000\n", std::nullopt},
        CpuMaxCase{"leadingSpace", " 200000 100000\n", std::nullopt},
        CpuMaxCase{"twoSpaces", "200000  100000\n", std::nullopt},
        CpuMaxCase{"thirdField", "200000 100000 7\n", std::nullopt},
        CpuMaxCase{"embeddedNul", std::string("200000\0 100000\n", 15), std::nullopt},
        CpuMaxCase{"twoLines", "200000 100000\n\n", std::nullopt},
        CpuMaxCase{"maxWithBadPeriod", "max x\n", std::nullopt}),
    [](const ::testing::TestParamInfo<CpuMaxCase>& p) { return std::string(p.param.name); });

struct CgroupListCase {
  const char* name;
  std::string text;
  std::optional<std::string> path;
};

class CgroupList : public ::testing::TestWithParam<CgroupListCase> {};

TEST_P(CgroupList, GivesTheUnifiedPathOnlyWhenItStaysUnderTheRoot) {
  EXPECT_EQ(unified_cgroup_path(GetParam().text), GetParam().path);
}

// The line that starts with "0::" is the one that counts, even after version one lines. A ".." or
// "." part refuses the whole path, since following it could leave the root. The NUL case again
// needs its explicit length, here 8.
INSTANTIATE_TEST_SUITE_P(
    Texts, CgroupList,
    ::testing::Values(CgroupListCase{"unifiedOnly", "0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope"},
                      CgroupListCase{"root", "0::/\n", "/"},
                      CgroupListCase{"afterVersionOneLines", "4:memory:/a\n1:cpu:/\n0::/b/c\n", "/b/c"},
                      CgroupListCase{"versionOneOnly", "4:memory:/a\n1:cpu,cpuacct:/x\n", std::nullopt},
                      CgroupListCase{"empty", "", std::nullopt}, CgroupListCase{"relative", "0::a/b\n", std::nullopt},
                      CgroupListCase{"outsideTheNamespace", "0::/../../sibling\n", std::nullopt},
                      CgroupListCase{"upwardInside", "0::/a/../../etc\n", std::nullopt},
                      CgroupListCase{"dotPart", "0::/a/./b\n", std::nullopt},
                      CgroupListCase{"overlong", "0::/" + std::string(5000, 'a') + "\n", std::nullopt},
                      CgroupListCase{"embeddedNul", std::string("0::/a\0b\n", 8), std::nullopt}),
    [](const ::testing::TestParamInfo<CgroupListCase>& p) { return std::string(p.param.name); });

// A cgroup tree in a temporary folder: each limit holds for everything
// below it, so the lowest on the way to the root wins, and files that are
// not a cpu.max (too long, garbled) are passed over.
TEST(CgroupQuota, TheLowestLimitOnTheWayToTheRootHolds) {
  // The process id keeps two runs at the same time out of each other's folder.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("carvolane-cgroup-" + std::to_string(::getpid()));
  // A stale cpu.max from a stopped run with the same process id would change the results.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "outer/middle/inner");
  // The stream is a temporary that closes at the semicolon, so the text can be read back by the
  // next statement. Opening it also empties the file, which the later rewrites rely on.
  const auto write = [](const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  };
  write(root / "outer/cpu.max", "300000 100000\n");
  write(root / "outer/middle/cpu.max", "max 100000\n");
  write(root / "outer/middle/inner/cpu.max", "500000 100000\n");
  // The inner folder allows 5, the middle one sets no limit and the outer one allows 3, so 3 is
  // left.
  EXPECT_EQ(quota_processors_under(root, "/outer/middle/inner"), 3u);
  EXPECT_EQ(quota_processors_under(root, "/outer/middle/inner/"), 3u);
  EXPECT_EQ(quota_processors_under(root, "/outer/middle"), 3u);
  EXPECT_EQ(quota_processors_under(root, "/"), std::nullopt);
  EXPECT_EQ(quota_processors_under(root, "/elsewhere"), std::nullopt);

  write(root / "outer/middle/inner/cpu.max", "100000 100000\n");
  EXPECT_EQ(quota_processors_under(root, "/outer/middle/inner"), 1u);
  // Too long to be a cpu.max: not read as one, nor read to its end.
  write(root / "outer/middle/inner/cpu.max", "100000 100000\n" + std::string(1 << 20, ' '));
  // The first line alone would still give 1. With the file passed over, the answer falls back to
  // the outer 3.
  EXPECT_EQ(quota_processors_under(root, "/outer/middle/inner"), 3u);
  write(root / "outer/cpu.max", "garbled\n");
  // None of the three files on the way up holds a limit any more.
  EXPECT_EQ(quota_processors_under(root, "/outer/middle/inner"), std::nullopt);
  EXPECT_EQ(quota_processors_under(root, "relative"), std::nullopt);
  std::filesystem::remove_all(root);
}

// A thread pinned to some processors sizes its work by them, not by the
// machine: held to one, its parallel loops run on it alone.
TEST(AvailableParallelism, FollowsTheCallingThreadsAffinityMask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const std::size_t unpinned = available_parallelism();
  ASSERT_GE(unpinned, 1u);
  ASSERT_LE(unpinned, static_cast<std::size_t>(CPU_COUNT(&allowed)));

  // Affinity belongs to a thread, so pinning a separate one leaves the test's own thread alone.
  // The join has to come before the final check and before the captured locals go away.
  std::jthread([&] {
    for (int wanted = 1; wanted <= 2; ++wanted) {
      cpu_set_t held;
      CPU_ZERO(&held);
      int taken = 0;
      // The numbers of the allowed processors can have gaps, so each one is looked up in the mask.
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &held);
          ++taken;
        }
      }
      // With a single allowed processor, the round for two cannot be set up.
      if (taken < wanted) break;
      ASSERT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
      // A lower unpinned count still holds: with 1 unpinned, wanting 2 gives 1.
      EXPECT_EQ(available_parallelism(), std::min<std::size_t>(unpinned, static_cast<std::size_t>(wanted)));

      std::mutex m;
      std::set<std::thread::id> seen;
      std::vector<int> items(64);
      (void)parallel_map(items, [&](const int&) {
        const std::lock_guard lock(m);
        seen.insert(std::this_thread::get_id());
        return 0;
      });
      // This is an upper bound only, as one worker may finish all 64 items before another gets
      // any.
      EXPECT_LE(seen.size(), static_cast<std::size_t>(wanted));
    }
  }).join();
  // The mask was the pinned thread's own.
  EXPECT_EQ(available_parallelism(), unpinned);
}

}  // namespace
}  // namespace carvolane
