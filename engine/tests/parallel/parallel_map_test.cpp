/*
 * Checks the helpers that spread work over threads: results in item order, the lowest failing item
 * as the reported failure, exceptions carried to the caller, and cancellation reaching the
 * workers. The callbacks run on several threads at once, so what they share is atomic or held
 * under a mutex. The plain reads afterwards rely on the call not returning before its workers are
 * done. Worker caps from 1 to 64 run the same checks, and the geometry test compares capped runs
 * with a single-worker run.
 */
#include "parallel/parallel_map.hpp"

#include "geometry/polygon_ops.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

namespace carvolane {
namespace {

std::vector<int> iota_items(int n) {
  // Parentheses, not braces: this makes n elements, where braces would make one element of value
  // n.
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

class ParallelMapWorkers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ParallelMapWorkers, ResultsComeBackInItemOrder) {
  const std::vector<int> items = iota_items(300);
  // Uneven work so that workers finish out of order.
  const auto f = [](const int& i) {
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return static_cast<long>(i) * i;
  };
  const std::vector<long> out = parallel_map_capped(items, f, GetParam());
  ASSERT_EQ(out.size(), items.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], static_cast<long>(i * i));
}

TEST_P(ParallelMapWorkers, TheLowestFailingItemFailsTheCall) {
  const std::vector<int> items = iota_items(200);
  // Atomic because the callback may run on several workers at the same time.
  std::atomic<int> calls{0};
  const auto f = [&calls](const int& i) -> int {
    ++calls;
    // With several workers item 120 can fail before item 50 is reached; the call still has to
    // report 50, as a serial loop would.
    if (i == 50 || i == 120) throw std::runtime_error("item " + std::to_string(i) + " failed");
    return i;
  };
  try {
    (void)parallel_map_capped(items, f, GetParam());
    // Reached only when the call returned normally. It leaves the test by returning, so the
    // handler below does not see it.
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 50 failed");
  }
  // Items 0 to 50 must all have been tried before 50 can be known as the lowest failure. Other
  // workers may have gone further, so there is no upper bound.
  EXPECT_GE(calls.load(), 51);
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelMapWorkers, ::testing::Values(1, 2, 8, 64));

TEST(ParallelMap, UsesAtMostEightWorkersAndOnlyTheCallerForOneItem) {
  std::mutex m;
  std::set<std::thread::id> seen;
  const auto f = [&](const int& i) {
    // Sleeps before taking the lock, so the items overlap in time and one worker is unlikely to
    // take them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard g(m);
    seen.insert(std::this_thread::get_id());
    return i;
  };
  (void)parallel_map(iota_items(100), f);
  EXPECT_LE(seen.size(), MAX_WORKERS);
  // On one usable processor a worker would only take turns with the caller.
  if (available_parallelism() >= 2) {
    EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
  } else {
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
  }
  // No lock needed: the previous call has returned and its workers no longer touch the set.
  seen.clear();
  (void)parallel_map(iota_items(1), f);
  EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_TRUE(parallel_map(std::vector<int>{}, f).empty());
}

TEST(ParallelMap, GeometryIsBitIdenticalForAnyWorkerCount) {
  std::vector<Rings> regions;
  for (int i = 0; i < 64; ++i) {
    Ring ring;
    for (int k = 0; k < 30; ++k) {
      // Thirty steps of this angle make one full turn.
      const double a = 0.2094395102393195 * k;
      // The radius swings between 2 and 4 and the centres are 10 apart, so the rings stay
      // separate. The phase i gives the regions different shapes, so results landing in the wrong
      // slot would show.
      ring.push_back({i * 10 + (3 + std::sin(3 * a + i)) * std::cos(a), (3 + std::sin(3 * a + i)) * std::sin(a)});
    }
    regions.push_back({ring});
  }
  const auto inset = [](const Rings& r) { return *offset_closed_paths(r, -0.7); };
  const auto one = parallel_map_capped(regions, inset, 1);
  for (std::size_t workers : {2, 8}) {
    const auto many = parallel_map_capped(regions, inset, workers);
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(many[i].size(), one[i].size());
      // Compared with ==, without a tolerance.
      for (std::size_t r = 0; r < one[i].size(); ++r) EXPECT_TRUE(many[i][r] == one[i][r]);
    }
  }
}

TEST(ParallelMap, InvariantFailuresTravelToTheCaller) {
  const auto f = [](const int& i) {
    CARVOLANE_INVARIANT(i != 3);
    return i;
  };
  EXPECT_THROW((void)parallel_map(iota_items(16), f), InvariantError);
  // The engine stays usable afterwards.
  EXPECT_EQ(parallel_map(iota_items(4), [](const int& i) { return i + 1; }), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ParallelTryMap, ReturnsTheLowestFailureOrAllValues) {
  const auto f = [](const int& i) -> Result<int> {
    // Of 0 to 39 the items 9, 19, 29 and 39 fail, and the error must name 9.
    if (i % 10 == 9) return fail("Region " + std::to_string(i) + " is too small");
    return i * 2;
  };
  auto bad = parallel_try_map(iota_items(40), f);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Region 9 is too small");
  // Items 0 to 8 contain no failing one; the last value is 8 * 2 = 16.
  auto good = parallel_try_map(iota_items(9), f);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->back(), 16);
}

TEST(CollectMapped, AnEmptySlotIsABrokenInvariant) {
  std::vector<std::optional<int>> slots{1, std::nullopt};
  try {
    (void)collect_mapped(slots);
    FAIL();
  } catch (const InvariantError& e) {
    EXPECT_STREQ(e.what(), "every item is mapped");
  }
  std::vector<std::optional<int>> full{1, 2};
  EXPECT_EQ(collect_mapped(full), (std::vector<int>{1, 2}));
  // The values are taken out of the slots, so the caller's vector is left with empty optionals.
  EXPECT_FALSE(full[0].has_value());
}

TEST(PlanChunks, ChunkSizesAndThreadCounts) {
  struct Case {
    std::size_t items, parallelism, chunk, threads;
  };
  // The expected figures are the items divided by the workers, rounded up, with at most eight
  // workers. For 100 items on 16 that is 13 per chunk and 8 threads; for 10 on 8 it is 2 per
  // chunk, which needs just 5 threads.
  for (const Case& c : {Case{10, 8, 2, 5}, Case{9, 8, 2, 5}, Case{100, 16, 13, 8}, Case{1, 8, 1, 1}, Case{10, 1, 10, 1},
                        Case{16, 8, 2, 8}}) {
    SCOPED_TRACE(std::to_string(c.items) + " items on " + std::to_string(c.parallelism));
    const ChunkPlan plan = plan_chunks(c.items, c.parallelism);
    EXPECT_EQ(plan.chunk, c.chunk);
    EXPECT_EQ(plan.threads, c.threads);
  }
}

TEST(ParallelForChunks, TouchesEveryElementOnceWithItsIndex) {
  for (std::size_t cap : {1, 2, 8}) {
    // 1001 divides by neither 2 nor 8, so the chunks cannot all be equal.
    std::vector<std::size_t> items(1001, 0);
    parallel_for_chunks_capped(
        items, [](std::size_t i, std::size_t& v) { v += i + 1; }, cap);
    for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i], i + 1);
  }
  std::vector<int> items(50, 0);
  EXPECT_THROW(parallel_for_chunks(items,
                                   [](std::size_t i, int&) {
                                     if (i == 33) throw std::runtime_error("boom");
                                   }),
               std::runtime_error);
}

// Work split over workers stops with the call that started it: each worker
// asks the caller's question, so a call whose result is no longer wanted ends
// in WorkCancelled on the calling thread instead of running every chunk to
// its end. Items only stop when they are told, so without the question on
// the workers every one of them runs its full hundred thousand checks.
TEST(ParallelForChunks, WorkersStopWithTheirCallersQuestion) {
  if (available_parallelism() < 2) GTEST_SKIP() << "one thread: chunks run on the caller";
  // Counts questions asked off the calling thread, which shows that the workers received the
  // caller's scope.
  std::atomic<int> asked_elsewhere{0};
  const std::thread::id caller = std::this_thread::get_id();
  // Answers true from the start, meaning cancelled. The scope must stay alive for the whole call
  // below.
  CancelScope scope([&] {
    if (std::this_thread::get_id() != caller) ++asked_elsewhere;
    return true;
  });
  // Eight items with a cap of eight.
  std::vector<int> items(8, 0);
  std::atomic<int> finished{0};
  EXPECT_THROW(parallel_for_chunks_capped(
                   items,
                   [&](std::size_t, int&) {
                     // Run to its end, an item sleeps for at least 0.1 s; the first check is
                     // expected to throw before any sleep.
                     for (int k = 0; k < 100'000; ++k) {
                       check_cancelled();
                       std::this_thread::sleep_for(std::chrono::microseconds(1));
                     }
                     // Reached only when no check threw, so the zero below means that every
                     // started item was cut short.
                     ++finished;
                   },
                   8),
               WorkCancelled);
  EXPECT_EQ(finished.load(), 0);
  EXPECT_GT(asked_elsewhere.load(), 0);
}

// The workers of a parallel map, like those of a chunked loop, ask the
// caller's question: a call cancelled while its items run on workers ends in
// WorkCancelled instead of running every item to its end.
TEST(ParallelMap, WorkersStopWithTheirCallersQuestion) {
  if (available_parallelism() < 2) GTEST_SKIP() << "one thread: items run on the caller";
  std::atomic<int> asked_elsewhere{0};
  const std::thread::id caller = std::this_thread::get_id();
  // Set on the calling thread before the map starts, so its workers can take the question over.
  CancelScope scope([&] {
    if (std::this_thread::get_id() != caller) ++asked_elsewhere;
    return true;
  });
  std::atomic<int> finished{0};
  EXPECT_THROW(parallel_map_capped(
                   iota_items(8),
                   [&](int) {
                     for (int k = 0; k < 100'000; ++k) {
                       check_cancelled();
                       std::this_thread::sleep_for(std::chrono::microseconds(1));
                     }
                     ++finished;
                     // A map needs a value for each item; the number itself is not used.
                     return 0;
                   },
                   8),
               WorkCancelled);
  EXPECT_EQ(finished.load(), 0);
  // Without this a cancellation noticed on the calling thread alone would also pass.
  EXPECT_GT(asked_elsewhere.load(), 0);
}

}  // namespace
}  // namespace carvolane
